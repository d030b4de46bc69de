// Segments against one object: its box, collision geometry or walk
// surfaces, the terrain in front of it, and the scripts' TestRay.
#include "Pelgin/surfaces/srfRayObject.h"

#include <gtest/gtest.h>

#include "Pelgin/ge/geGameObject.h"
#include "common/testCollideWorld.h"

using Corvel::Point;

namespace {

class RayObject : public CollideWorldTest
{
protected:
  void SetUp() override
  {
    CollideWorldTest::SetUp();
    AddBox(Pelgin::stCollision, Point(-100, -100, 0), Point(100, 100, 200));
    m_pBox = Place("box", Point(4800, 4800, 1000), Pelgin::efCollision);
  }
  bool Ray(const Point& a, const Point& b, bool bWalk = false)
  {
    m_Hit = Point(0, 0, 0);
    return Pelgin::IntersectRayObject(m_pBox, a, b, m_Hit, bWalk);
  }
  Pelgin::GameObject* m_pBox = nullptr;
  Point m_Hit;
};

} // namespace

TEST_F(RayObject, TheNearestCollisionHitUnlessTheTerrainComesFirst)
{
  ASSERT_TRUE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 1080)));
  EXPECT_EQ(m_Hit, Point(4700, 4830, 1080));
  ASSERT_TRUE(Ray(Point(5600, 4830, 1080), Point(4000, 4830, 1080)));
  EXPECT_EQ(m_Hit, Point(4900, 4830, 1080));
  EXPECT_FALSE(Ray(Point(4000, 4830, 1080), Point(4600, 4830, 1080))) << "ends short of the box";
  EXPECT_FALSE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 500))) << "the ground is met first";
  EXPECT_FALSE(Ray(Point(4000, 4830, 1300), Point(5600, 4830, 1300))) << "above the box";
}

TEST_F(RayObject, WalkAndBlockPassOnlyStates)
{
  EXPECT_FALSE(Ray(Point(4800, 4800, 1050), Point(4800, 4800, 1250), true)) << "no walk surfaces";
  AddSurfaces(Pelgin::stWalk, {Triangle(Point(-100, -100, 150), Point(100, -100, 150), Point(0, 100, 150))});
  ASSERT_TRUE(Ray(Point(4800, 4800, 1050), Point(4800, 4800, 1250), true));
  EXPECT_EQ(m_Hit, Point(4800, 4800, 1150));
  // Only block-pass surfaces: the walk flag clear never hits.
  m_Entity.m_States[0].m_pSurfaces.reset();
  AddSurfaces(Pelgin::stBlockPass, {Triangle(Point(-100, -100, 0), Point(100, -100, 0), Point(0, 100, 200))});
  EXPECT_FALSE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 1080)));
  // Nothing but the box: the box answers.
  m_Entity.m_States[0].m_pSurfaces.reset();
  EXPECT_TRUE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 1080)));
  EXPECT_EQ(m_Hit, Point(4700, 4830, 1080));
}

TEST_F(RayObject, ATerrainLikeStateIsHitWhereTheTerrainIs)
{
  m_Entity.m_States[0].m_bTerrainDecal = true;
  ASSERT_TRUE(Ray(Point(4700, 4800, 1500), Point(4900, 4800, 500)));
  EXPECT_EQ(m_Hit.z, 1000);
  EXPECT_NEAR(m_Hit.x, 4800, 2);
  EXPECT_FALSE(Ray(Point(3700, 4800, 1500), Point(3900, 4800, 500))) << "the terrain hit lies beside the box";
}

TEST_F(RayObject, TestRayAndIsPointOverObjectAskTheObject)
{
  EXPECT_EQ(Eval("g_CObjectFuncs.TestRay(box, point(4000, 4830, 1080), point(5600, 4830, 1080)):x(), "
                 "g_CObjectFuncs.TestRay(box, point(4000, 4830, 1300), point(5600, 4830, 1300))"),
            "4700|false");
  EXPECT_EQ(Eval("g_CObjectFuncs.IsPointOverObject(box, point(4800, 4800, 1050))"), "false");
  AddSurfaces(Pelgin::stWalk, {Triangle(Point(-100, -100, 150), Point(100, -100, 150), Point(0, 100, 150))});
  EXPECT_EQ(Eval("g_CObjectFuncs.IsPointOverObject(box, point(4800, 4800, 1050))"), "true");
}

namespace {

// A drawn model whose world box is fixed.
class BoxRenderObj : public Corvel::CRefCounted, public Pelgin::IRenderObj
{
public:
  BoxRenderObj(const Point& lo, const Point& hi) : m_Lo(lo), m_Hi(hi) {}
  bool GetBBox(Point* pMin, Point* pMax) override
  {
    *pMin = m_Lo, *pMax = m_Hi;
    return true;
  }

private:
  Point m_Lo, m_Hi;
};

} // namespace

// The drawn model's box, when it covers what the entity's box covers, is met
// where the entity's box is: upright and turned, at whole-unit corners.
TEST_F(RayObject, ADrawnModelsBoxMeetsTheRayWhereTheEntityBoxDoes)
{
  m_Entity.m_States[0].m_pSurfaces.reset(); // the box alone answers either way
  const struct
  {
    int32_t nAngle;
    uint16_t uScale;
    Point lo, hi; // the entity box (-100..100, -100..100, 0..200) in the world
  } frames[] = {
      {0, 100, Point(4700, 4700, 1000), Point(4900, 4900, 1200)},
      {5400, 150, Point(4650, 4650, 1000), Point(4950, 4950, 1300)},
  };
  const Point rays[][2] = {
      {Point(4000, 4830, 1100), Point(5600, 4830, 1100)}, // across at mid-height from the west
      {Point(4830, 3000, 1100), Point(4830, 6000, 1100)}, // from the south
      {Point(5600, 4760, 1100), Point(4000, 4760, 1100)}, // from the east
      {Point(4500, 4500, 1500), Point(5100, 5100, 900)},  // down through a corner
  };
  for (const auto& f : frames) {
    m_pBox->SetAngle(f.nAngle, m_pBox->GetTime(), 0);
    m_pBox->m_scale = f.uScale;
    for (const auto& r : rays) {
      SCOPED_TRACE(testing::Message() << "angle " << f.nAngle << " ray from " << r[0].x << "," << r[0].y);
      ASSERT_TRUE(Ray(r[0], r[1])) << "the entity's box";
      const Point fromEntity = m_Hit;
      auto* pModel = new BoxRenderObj(f.lo, f.hi);
      pModel->AddRef(); // the object's reference
      ASSERT_TRUE(m_pBox->ExchangeRenderObj(nullptr, pModel));
      EXPECT_TRUE(Ray(r[0], r[1])) << "the model's box";
      EXPECT_NEAR(m_Hit.x, fromEntity.x, 1);
      EXPECT_NEAR(m_Hit.y, fromEntity.y, 1);
      EXPECT_NEAR(m_Hit.z, fromEntity.z, 1);
      EXPECT_FALSE(Ray(Point(r[0].x, r[0].y, r[0].z + 1000), Point(r[1].x, r[1].y, r[1].z + 1000)))
          << "a ray 1000 higher passes over the model";
      m_pBox->ReleaseRenderObj();
    }
  }
}
