// Shared test helper of the object collision code: the surface world of
// testSurfaceWorld.h (flat ground at 1000, class "Shaper" with one entity
// state) with box-shaped surfaces and a bounding sphere for that state, and
// the object collision functions registered.
#pragma once

#include <string>
#include <vector>

#include "Pelgin/collide/colCollideLua.h"
#include "common/testSurfaceWorld.h"

class CollideWorldTest : public SurfaceWorldTest
{
protected:
  void SetUp() override
  {
    SurfaceWorldTest::SetUp();
    Pelgin::RegisterObjectCollisionLua(L);
  }

  // The twelve triangles of the box's faces, added as the kind; the
  // state's box and bounding sphere follow.
  void AddBox(int32_t nKind, const Corvel::Point& lo, const Corvel::Point& hi)
  {
    auto c = [&](int i) {
      return Corvel::Point(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    };
    // Faces as corner quads: -x, +x, -y, +y, -z, +z.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<Pelgin::Entity::Surface> list;
    for (const auto& f : faces) {
      list.push_back(Triangle(c(f[0]), c(f[1]), c(f[2])));
      list.push_back(Triangle(c(f[0]), c(f[2]), c(f[3])));
    }
    AddSurfaces(nKind, list);
    Pelgin::Entity::State& state = m_Entity.m_States[0];
    state.m_BoxMin = lo;
    state.m_BoxMax = hi;
    state.m_BSphereCentre = (lo + hi) / 2;
    state.m_nBSphereRadius = (hi - lo).Len() / 2 + 1;
  }

  void SetSphere(const Corvel::Point& centre, int32_t nRadius)
  {
    m_Entity.m_States[0].m_BSphereCentre = centre;
    m_Entity.m_States[0].m_nBSphereRadius = nRadius;
  }
};
