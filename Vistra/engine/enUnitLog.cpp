/*
 * Keeps a ring of positions per object, keyed by the object's address, and turns it into line
 * segments. The first Log of an address claims a free record through Bind. Release must come
 * before the address serves another object, or the new one continues the old trail. Bind takes no
 * lock itself and relies on Log holding the mutex.
 */
#include "Vistra/engine/enUnitLog.h"

#include <algorithm>

namespace Vistra {

namespace {

Corvel::Point LiftedBy(Corvel::Point p, int32_t nHeight)
{
  p.x += nHeight;
  p.y += nHeight;
  if (p.HasZ())
    p.z += nHeight;
  return p;
}

} // namespace

UnitLog::UnitLog() : m_Records(kRecords) {}

UnitLog::Record* UnitLog::Bind(const void* pObject)
{
  auto it = m_Bound.find(pObject);
  if (it != m_Bound.end())
    return &m_Records[size_t(it->second)];
  for (int32_t i = 0; i < kRecords; ++i) {
    Record& r = m_Records[size_t(i)];
    if (r.bInUse)
      continue;
    // Release leaves the old samples in place, so the previous owner's trail is dropped here.
    r.nWrite = r.nCount = 0;
    r.bInUse = true;
    r.samples.fill(UnitLogSample{Corvel::Point(0, 0), 0, 0});
    m_Bound[pObject] = i;
    return &r;
  }
  return nullptr;
}

bool UnitLog::Log(const void* pObject, const Corvel::Point& pos, uint32_t uColor, int32_t nTime)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  Record* r = Bind(pObject);
  if (!r)
    return false;
  if (r->nWrite > 0) {
    const UnitLogSample& last = r->samples[size_t(r->nWrite - 1)];
    int64_t dx = int64_t(pos.x) - last.pos.x, dy = int64_t(pos.y) - last.pos.y;
    // Squared distance in x and y only, in 64 bits against overflow: dx 600 and dy 700 give
    // 850000, so the sample is dropped if less than 5000 ms has passed. Dropping still answers
    // true.
    if (dx * dx + dy * dy < 1000000 && nTime - last.nTime < 5000)
      return true;
  }
  r->samples[size_t(r->nWrite)] = {pos, uColor, nTime};
  r->nWrite = (r->nWrite + 1) % kSamples;
  r->nCount = std::max(r->nCount, r->nWrite);
  return true;
}

void UnitLog::Draw(const void* pObject, int32_t nHeight, const VectorFn& fn) const
{
  // Held while fn runs, so fn must not call back into this log: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Bound.find(pObject);
  if (it == m_Bound.end())
    return;
  const Record& r = m_Records[size_t(it->second)];
  // nCount stops at 199, so after a wrap the trail starts one past the write slot: nWrite 5 runs 6
  // to 199, then 0 to 4. The write slot itself is left out, which makes 199 samples the most a
  // trail shows.
  int32_t i = r.nCount > r.nWrite ? (r.nWrite + 1) % kSamples : 0;
  const UnitLogSample* pPrev = nullptr;
  for (; i != r.nWrite; i = (i + 1) % kSamples) {
    const UnitLogSample& s = r.samples[size_t(i)];
    if (pPrev)
      fn(LiftedBy(pPrev->pos, nHeight), s.pos - pPrev->pos, s.uColor);
    pPrev = &s;
  }
}

void UnitLog::Release(const void* pObject)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Bound.find(pObject);
  if (it == m_Bound.end())
    return;
  m_Records[size_t(it->second)].bInUse = false;
  m_Bound.erase(it);
}

int32_t UnitLog::SampleCount(const void* pObject) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Bound.find(pObject);
  if (it == m_Bound.end())
    return 0;
  const Record& r = m_Records[size_t(it->second)];
  return r.nCount > r.nWrite ? kSamples - 1 : r.nWrite;
}

UnitLog& GetUnitLog()
{
  static UnitLog s_Log;
  return s_Log;
}

} // namespace Vistra
