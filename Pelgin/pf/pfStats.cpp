// Request counts of a wrapped pathfinder and their report on "PFStats".
#include "Pelgin/pf/pfStats.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/game/gameErrorCodes.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::Point;

const Corvel::PersistRegistration<StatsPathfinder> s_StatsRegistration;

// Distances are 32-bit, so no histogram needs more buckets than this.
constexpr uint32_t kMaxBuckets = 32;

ErrorCategory StatsCorrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "statistics pathfinder: %s", pWhat);
}

uint32_t BucketLow(uint32_t i) { return i == 0 ? 0 : uint32_t(10ull << (i - 1)); }
uint32_t BucketHigh(uint32_t i) { return uint32_t(10ull << i); }

} // namespace

StatsPathfinder::~StatsPathfinder()
{
  m_pInner.reset();
  if (m_Histogram.empty())
    return;
  uint64_t uTotal = 0;
  for (uint32_t i = 0; i < m_Histogram.size(); ++i) {
    if (m_Histogram[i] == 0)
      continue;
    uTotal += m_Histogram[i];
    CR_PRINT(Corvel::g_chPFStats, "%d pathfinding requests in range [%d,%d)", int32_t(m_Histogram[i]),
             int32_t(BucketLow(i)), int32_t(BucketHigh(i)));
  }
  CR_PRINT(Corvel::g_chPFStats, "TOTAL pathfinding requests: %d", int32_t(uTotal));
}

uint32_t StatsPathfinder::BucketOf(uint32_t uDistance)
{
  if (uDistance < 10)
    return 0;
  uint32_t uBucket = 1;
  for (uint32_t q = uDistance / 10; q > 1; q >>= 1)
    ++uBucket;
  return uBucket;
}

void StatsPathfinder::Record(const Point& start, const Point* pTarget)
{
  if (!pTarget)
    return;
  uint32_t uBucket = BucketOf(uint32_t(Corvel::ISqrt64(start.Dist2(*pTarget))));
  if (uBucket >= m_Histogram.size())
    m_Histogram.resize(uBucket + 1, 0);
  ++m_Histogram[uBucket];
}

IPath* StatsPathfinder::FindPath(GameObject* pObject, const Point& start, const Point& target, int32_t nMaxRange,
                                 int32_t nMinRange)
{
  Record(start, &target);
  return m_pInner ? m_pInner->FindPath(pObject, start, target, nMaxRange, nMinRange) : nullptr;
}

IPath* StatsPathfinder::FindPath(GameObject* pObject, const Point& start, const Point* pFirst, const Point* pEnd)
{
  Record(start, pFirst != pEnd ? pFirst : nullptr);
  return m_pInner ? m_pInner->FindPath(pObject, start, pFirst, pEnd) : nullptr;
}

IPath* StatsPathfinder::FindPath(const Point& start, const Point* pFirst, const Point* pEnd, int32_t nRadius,
                                 int32_t nProfile)
{
  Record(start, pFirst != pEnd ? pFirst : nullptr);
  return m_pInner ? m_pInner->FindPath(start, pFirst, pEnd, nRadius, nProfile) : nullptr;
}

IPath* StatsPathfinder::FindPath(const Point& start, const Point& target, int32_t nRadius, int32_t nProfile,
                                 int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff)
{
  Record(start, &target);
  return m_pInner ? m_pInner->FindPath(start, target, nRadius, nProfile, nMaxRange, nMinRange, nMaxHeightDiff)
                  : nullptr;
}

void StatsPathfinder::OnBoxChanged(const Corvel::Box& box)
{
  if (m_pInner)
    m_pInner->OnBoxChanged(box);
}

Realm* StatsPathfinder::GetRealm() const
{
  return m_pInner ? m_pInner->GetRealm() : nullptr;
}

// The inner pathfinder, then the histogram as a count and its values. The
// count is read against the largest histogram there can be.
ErrorCategory StatsPathfinder::Persist(Corvel::IPersistStream* pStream)
{
  pStream->Checkpoint("StatsPathfinder");
  bool bWriting = pStream->IsWriting() != 0;
  Corvel::IPersistent* pObject = m_pInner.get();
  if (bWriting) {
    if (ErrorCategory err = pStream->PersistObject(pObject))
      return err;
  } else {
    bool bNew = false;
    ErrorCategory err = Corvel::ReadOwnedObject(pStream, pObject, bNew);
    IPathfinder* pInner = dynamic_cast<IPathfinder*>(pObject);
    if (!err && pObject && (!pInner || !bNew))
      err = StatsCorrupt("the inner pathfinder is of another kind or owner");
    if (err) {
      if (bNew)
        delete pObject;
      return err;
    }
    m_pInner.reset(pInner);
  }
  uint32_t uCount = uint32_t(m_Histogram.size());
  if (ErrorCategory err = pStream->PersistUInt(uCount))
    return err;
  if (!bWriting) {
    if (uCount > kMaxBuckets)
      return StatsCorrupt("histogram longer than any distance needs");
    m_Histogram.assign(uCount, 0);
  }
  for (uint32_t& u : m_Histogram)
    if (ErrorCategory err = pStream->PersistUInt(u))
      return err;
  return nullptr;
}

} // namespace Pelgin
