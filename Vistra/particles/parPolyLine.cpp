// The polyline displacer: points from the carrier's script table or its
// dynamic values, adopted and transformed with each SetTransform, and
// births spread along the emitting stretch of the line's length.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Pelgin/game/gameRenderThread.h"
#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"
#include "Vistra/particles/parShapes.h"

namespace Vistra::Particles {

namespace {

// Guards the point lists and flags of every polyline displacer. Recursive:
// a birth holds it while it rebuilds the points.
std::recursive_mutex s_csPolyline;

} // namespace

DisplacerPolyLine::DisplacerPolyLine()
{
  m_EmitEnd.Set(1.0f);
}

void DisplacerPolyLine::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const DisplacerPolyLine* pSrc = dynamic_cast<const DisplacerPolyLine*>(&src);
  if (!pSrc)
    return;
  m_EmitStart = pSrc->m_EmitStart;
  m_EmitEnd = pSrc->m_EmitEnd;
}

void DisplacerPolyLine::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadDynamic(key, "emit_start", m_EmitStart);
  Script::ReadDynamic(key, "emit_end", m_EmitEnd);
}

// Always false, so that the instance keeps being validated and the
// carrier's points keep being read.
bool DisplacerPolyLine::ValidateParams()
{
  Behavior::ValidateParams();
  if (const IParamSource* pSource = GetParamSource()) {
    m_EmitStart.Refresh(pSource);
    m_EmitEnd.Refresh(pSource);
  }
  RebuildPoints(true);
  return false;
}

void DisplacerPolyLine::AddPoint(std::vector<PointRecord>& list, const Corvel::Vec3F& metres) const
{
  PointRecord record;
  (m_bWorldSpace ? record.world : record.local) = metres;
  if (!list.empty()) {
    const PointRecord& last = list.back();
    Corvel::Vec3F from = m_bWorldSpace ? last.world : last.local;
    record.fLength = last.fLength + Corvel::Vec3Length(Corvel::Vec3Sub(metres, from));
  }
  list.push_back(record);
}

void DisplacerPolyLine::RebuildPoints(bool bScript)
{
  const IParamSource* pSource = GetParamSource();
  if (!pSource || pSource->IsWaitingForDestruction())
    return;
  int32_t nCount = pSource->GetDynamicValue(0);
  if (nCount == 0) {
    if (bScript && !Pelgin::IsRenderLoopThread())
      ReadScriptPoints(*pSource);
  } else if (nCount > 0) {
    BuildPolygon(*pSource, std::min(nCount, kMaxDynamicPoints));
  }
}

// The script's points wait as pending until the next SetTransform.
void DisplacerPolyLine::ReadScriptPoints(const IParamSource& source)
{
  std::vector<Corvel::Point> points;
  source.GetScriptPoints("polyline", points);
  if (points.empty())
    return;
  std::lock_guard<std::recursive_mutex> lock(s_csPolyline);
  m_Pending.clear();
  for (const Corvel::Point& pt : points)
    AddPoint(m_Pending, ToMetres(pt));
  m_bPending = true;
}

// A closed polygon from values 1, 2 (first x, y), 3, 4 and so on.
void DisplacerPolyLine::BuildPolygon(const IParamSource& source, int32_t nCount)
{
  std::vector<PointRecord> list;
  list.reserve(size_t(nCount) + 1);
  for (int32_t i = 0; i <= nCount; ++i) {
    int32_t k = i == nCount ? 0 : i;
    Corvel::Vec3F metres{float(ReadDynamicValue(&source, 2 * k + 1)) * 0.01f,
                         float(ReadDynamicValue(&source, 2 * k + 2)) * 0.01f, 0.0f};
    AddPoint(list, metres);
  }
  std::lock_guard<std::recursive_mutex> lock(s_csPolyline);
  m_Current.swap(list);
  m_bReady = true;
}

void DisplacerPolyLine::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                                     const Corvel::Mat4F&)
{
  std::lock_guard<std::recursive_mutex> lock(s_csPolyline);
  if (m_bPending) {
    m_Current.swap(m_Pending);
    m_Pending.clear();
    m_bPending = false;
  }
  for (PointRecord& record : m_Current) {
    if (m_bWorldSpace)
      record.local = TransformPoint(record.world, worldInverse);
    else
      record.world = TransformPoint(record.local, world);
  }
  m_bTransformed = true;
  if (!m_Current.empty())
    m_bReady = true;
}

// A point of the emitting stretch, chosen uniformly along the length.
Corvel::Vec3F DisplacerPolyLine::PlaceOnLine(bool bWorld) const
{
  float fStart = std::clamp(m_EmitStart.Get(), 0.0f, 1.0f);
  float fEnd = fStart > m_EmitEnd.Get() ? fStart : std::min(m_EmitEnd.Get(), 1.0f);
  float s = (RandomUnit() * (fEnd - fStart) + fStart) * m_Current.back().fLength;
  size_t i = 1;
  while (i + 1 < m_Current.size() && m_Current[i].fLength < s)
    ++i;
  const PointRecord& a = m_Current[i - 1];
  const PointRecord& b = m_Current[i];
  float fSpan = b.fLength - a.fLength;
  float t = fSpan > 0.0001f ? (s - a.fLength) / fSpan : 0.0f;
  const Corvel::Vec3F& from = bWorld ? a.world : a.local;
  const Corvel::Vec3F& to = bWorld ? b.world : b.local;
  return Corvel::Vec3Add(from, Corvel::Vec3Scale(Corvel::Vec3Sub(to, from), t));
}

// Without points, or before they were transformed, the particle dies at
// the next step rather than showing at the origin.
void DisplacerPolyLine::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  std::lock_guard<std::recursive_mutex> lock(s_csPolyline);
  if (!m_bReady)
    RebuildPoints(false);
  if (!m_bReady || !m_bTransformed || m_Current.empty()) {
    p.nLifetime = 1;
    p.nAge = 1;
    return;
  }
  if (m_Current.size() < 2)
    p.position = p.bWorldSpace ? m_Current[0].world : m_Current[0].local;
  else
    p.position = PlaceOnLine(p.bWorldSpace);
}

std::vector<DisplacerPolyLine::PointRecord> DisplacerPolyLine::GetPoints() const
{
  std::lock_guard<std::recursive_mutex> lock(s_csPolyline);
  return m_Current;
}

bool DisplacerPolyLine::IsTransformed() const
{
  std::lock_guard<std::recursive_mutex> lock(s_csPolyline);
  return m_bTransformed;
}

} // namespace Vistra::Particles
