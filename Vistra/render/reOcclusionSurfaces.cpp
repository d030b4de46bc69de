/*
 * Keeps two lists of occluders behind one lock. Add fills in missing heights, converts to metres
 * and appends to the pending list; Visit copies that list over the active one after the sink has
 * seen the old one.
 */
#include "Vistra/render/reOcclusionSurfaces.h"

#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra {

namespace {

OcclusionSurface ToMetres(const Corvel::Point& a, const Corvel::Point& b)
{
  // An integer coordinate of 250 becomes 2.5 metres.
  return {{float(a.x) * 0.01f, float(a.y) * 0.01f, float(a.z) * 0.01f},
          {float(b.x) * 0.01f, float(b.y) * 0.01f, float(b.z) * 0.01f}};
}

} // namespace

void OcclusionSurfaces::SetHeightSource(HeightFn fn)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Height = std::move(fn);
}

void OcclusionSurfaces::Clear()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Pending.clear();
  m_Active.clear();
  m_bChanged = false;
}

void OcclusionSurfaces::Add(Corvel::Point a, Corvel::Point b)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // The height source runs with the non-recursive lock held, so it must not call back into this
  // object.
  for (Corvel::Point* p : {&a, &b})
    if (!p->HasZ())
      p->z = m_Height ? m_Height(p->x, p->y) : 0;
  m_Pending.push_back(ToMetres(a, b));
  m_bChanged = true;
}

void OcclusionSurfaces::Visit(IOcclusionSink& sink)
{
  if (int32_t(Pelgin::Var::vistra::UseOcclusionMarkers) == 0)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  for (const OcclusionSurface& s : m_Active)
    sink.AddOcclusionSurface(s.a, s.b);
  if (m_bChanged) {
    // A copy, not a move: the pending list must stay complete for later Adds.
    m_Active = m_Pending;
    m_bChanged = false;
  }
}

size_t OcclusionSurfaces::ActiveCount()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Active.size();
}

OcclusionSurfaces& GetOcclusionSurfaces()
{
  static OcclusionSurfaces s_Surfaces;
  return s_Surfaces;
}

} // namespace Vistra
