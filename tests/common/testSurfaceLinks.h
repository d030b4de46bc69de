// Shared test helper of the world: an entity state standing on one triangle
// of a surface kind, and realm links that give every object a 100-unit box
// of surfaces and collect the boxes the realm reports as walkable changes.
#pragma once

#include <memory>
#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"

namespace Pelgin::Test {

// Where the links put the reported boxes; a test points it at its list.
inline std::vector<Corvel::Box>* g_pReportedBoxes = nullptr;

// Gives the entity a first state whose surfaces are one triangle of the kind.
inline void AddTriangleState(Entity& entity, int nKind)
{
  entity.m_States.emplace_back();
  auto& pSurfaces = entity.m_States.back().m_pSurfaces;
  pSurfaces = std::make_unique<Entity::State::Surfaces>();
  Entity::Surface triangle;
  triangle.m_Corners[0] = Corvel::Point(-300, -300, 0);
  triangle.m_Corners[1] = Corvel::Point(300, -300, 0);
  triangle.m_Corners[2] = Corvel::Point(300, 300, 0);
  pSurfaces->m_Lists[nKind].push_back(triangle);
  for (const Corvel::Point& p : triangle.m_Corners)
    pSurfaces->m_Box.AddPoint(p);
  pSurfaces->UpdateTypeMask();
  pSurfaces->UpdateExtent();
  entity.m_uSurfaceTypes |= 1u << nKind;
}

inline void ReportSurfaceBoxes()
{
  RealmLinks& links = GetRealmLinks();
  links.pfnObjectSurfacesBox = [](GameObject* pObject, Corvel::Box& out) {
    out = Corvel::Box(pObject->m_pos - Corvel::Point(50, 50, 0), pObject->m_pos + Corvel::Point(50, 50, 0));
    return true;
  };
  links.pfnMarkWalkableDirty = [](const Corvel::Box& box) { g_pReportedBoxes->push_back(box); };
}

} // namespace Pelgin::Test
