// Bounce surfaces: block-pass triangles wholly inside the area around a
// segment, corners in their order, from objects whose surfaces reach it.
#include "Pelgin/surfaces/srfBounceSurfaces.h"

#include <gtest/gtest.h>

#include "common/testSurfaceWorld.h"

using Corvel::Point;
using Pelgin::FloatTriangle;

namespace {

class BounceSurfaces : public SurfaceWorldTest
{
protected:
  void SetUp() override
  {
    SurfaceWorldTest::SetUp();
    // A small sloped triangle at the object and a long one reaching 3000 out.
    AddSurfaces(Pelgin::stBlockPass, {Triangle({-100, -100, 0}, {100, -100, 0}, {100, 100, 50}),
                                      Triangle({-100, -100, 0}, {100, 100, 0}, {3000, 0, 0})});
    AddSurfaces(Pelgin::stWalk, {Triangle({-100, -100, 0}, {100, 100, 0}, {100, -100, 0})});
  }
};

} // namespace

TEST_F(BounceSurfaces, OnlyTrianglesWhollyInsideTheAreaAreCollectedInCornerOrder)
{
  Place("near", Point(4800, 4800, 1000));
  Place("aside", Point(4800, 8000, 1000));
  std::vector<FloatTriangle> out;
  Pelgin::CollectBounceSurfaces(Point(4000, 4800), Point(5600, 4800), out);
  ASSERT_EQ(out.size(), 1u) << "the long triangle reaches past the area, the other object lies beside it";
  EXPECT_EQ(out[0], (FloatTriangle{4700, 4700, 1000, 4900, 4700, 1000, 4900, 4900, 1050}));
  // A longer segment takes the long one too, after the first.
  out.clear();
  Pelgin::CollectBounceSurfaces(Point(4000, 4800), Point(7000, 4800), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1][6], 7800.0f);
}

TEST_F(BounceSurfaces, ObjectsWithoutEntityOrSurfacesAddNothing)
{
  Pelgin::GameObject* pObject = Place("bare", Point(4800, 4800, 1000));
  Pelgin::CMapAreaLine area(Point(4000, 4800), Point(5600, 4800), 1100);
  std::vector<FloatTriangle> out;
  Pelgin::EnumCollectBounceSurfaces collect(Pelgin::stBlockPass, &area, &out);
  m_pClass->m_pEntity = nullptr;
  EXPECT_EQ(collect.Visit(pObject), Pelgin::IMapEnum::kContinue);
  m_pClass->m_pEntity = &m_Entity;
  m_Entity.m_States[0].m_pSurfaces.reset();
  Pelgin::SurfacesCache::Reset();
  collect.Visit(pObject);
  EXPECT_TRUE(out.empty());
  Pelgin::SetCurrentRealm(nullptr);
  Pelgin::CollectBounceSurfaces(Point(4000, 4800), Point(5600, 4800), out);
  EXPECT_TRUE(out.empty());
}
