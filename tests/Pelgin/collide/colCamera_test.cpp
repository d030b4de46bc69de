// Camera collision: the ground clearance, the nine probes and when they
// pull the camera in, and the one-shot debug publication.
#include "Pelgin/collide/colCamera.h"

#include <gtest/gtest.h>

#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "common/testCollideWorld.h"

using Corvel::Point;

namespace {

// Two walls of one cube entity scaled apart, between a camera at x 5500 and
// its look-at point at x 2500 (y 3000, z 1500): the first stands in every
// probe's way below y 3010, the second below a height given by its scale.
class CameraCollision : public CollideWorldTest
{
protected:
  void SetUp() override
  {
    CollideWorldTest::SetUp();
    AddBox(Pelgin::stCollision, Point(-100, -100, 0), Point(100, 100, 200));
    Pelgin::GameObject* pHigh = Place("high", Point(4000, 2505, 1000), Pelgin::efCollision);
    pHigh->SetScale(505);
    m_pLow = Place("low", Point(4000, 3000, 1000), Pelgin::efCollision);
    m_pLow->SetScale(245);
  }
  Pelgin::GameObject* m_pLow = nullptr;
  const Point m_LookAt{2500, 3000, 1500};
};

} // namespace

TEST_F(CameraCollision, ACameraUnderTheClearanceIsLifted)
{
  Point cam(1000, 1000, 1010);
  EXPECT_TRUE(Pelgin::CameraCollide(cam, Point(2000, 1000, 1100), 10, 0, 30));
  EXPECT_EQ(cam, Point(1000, 1000, 1030));
  cam = Point(1000, 1000, 1100);
  EXPECT_FALSE(Pelgin::CameraCollide(cam, Point(2000, 1000, 1100), 10, 0, 30));
  EXPECT_EQ(cam, Point(1000, 1000, 1100));
}

TEST_F(CameraCollision, SevenProbesOfNineDoNotPullTheCameraInEightDo)
{
  Point cam(5500, 3000, 1500);
  EXPECT_FALSE(Pelgin::CameraCollide(cam, m_LookAt, 10, 0, 30));
  EXPECT_EQ(cam, Point(5500, 3000, 1500));
  std::vector<Point> segments, hits;
  Pelgin::GetCameraProbes(segments, hits);
  ASSERT_EQ(segments.size(), 18u);
  ASSERT_EQ(hits.size(), 9u);
  EXPECT_EQ(std::count(hits.begin(), hits.end(), Pelgin::kNoHit), 2);

  m_pLow->SetScale(255); // now reaching 1510: the eighth probe hits
  EXPECT_TRUE(Pelgin::CameraCollide(cam, m_LookAt, 10, 0, 30));
  EXPECT_NEAR(cam.x, 3495, 1) << "in front of the nearer wall";
  EXPECT_EQ(cam.y, 3000);
  cam = Point(5500, 3000, 1500);
  EXPECT_TRUE(Pelgin::CameraCollide(cam, m_LookAt, 10, 200, 30));
  EXPECT_NEAR(cam.x, 3295, 1) << "the obstacle distance kept";
  cam = Point(5500, 3000, 1500);
  EXPECT_TRUE(Pelgin::CameraCollide(cam, m_LookAt, 2000, 0, 30));
  EXPECT_EQ(cam, Point(4500, 3000, 1500)) << "never nearer than the least look-at distance";
}

TEST_F(CameraCollision, TheDebugSwitchPublishesOnceWithKeysFromZero)
{
  m_pLow->SetScale(255);
  Pelgin::Var::const_::CameraDebugCollision.Set(1);
  Point cam(5500, 3000, 1500);
  Pelgin::CameraCollide(cam, m_LookAt);
  EXPECT_EQ(int32_t(Pelgin::Var::const_::CameraDebugCollision), 0);
  EXPECT_EQ(Eval("CameraDebugSegments[0]:x(), CameraDebugSegments[17] ~= nil, CameraDebugSegments[18], "
                 "CameraDebugPoints[0]:x() < 4000, CameraDebugPoints[9]"),
            "2486|true|nil|true|nil");
  // A call without a hit clears the switch without publishing.
  Run("CameraDebugSegments = nil");
  Pelgin::Var::const_::CameraDebugCollision.Set(1);
  cam = Point(1000, 1000, 1100);
  Pelgin::CameraCollide(cam, Point(2000, 1000, 1100));
  EXPECT_EQ(int32_t(Pelgin::Var::const_::CameraDebugCollision), 0);
  EXPECT_EQ(Eval("CameraDebugSegments"), "nil");
}
