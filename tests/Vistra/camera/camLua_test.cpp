// The camera script tables over a views layout: field-of-view and angle
// units, the to-world rule, view arguments and their errors, strategy
// properties and zoom, third-person blends and the default view.
#include <gtest/gtest.h>

#include <cmath>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "common/testCameraWorld.h"
#include "common/testLuaRun.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

using Pelgin::Test::LuaRunText;

// Scripts reach the cameras through the global g_pViewsLayout, which points at this fixture's own
// layout. A test can therefore set a camera field in C++ and read it by script, or the reverse,
// without any update in between. Each test starts with two views.
class CameraLuaTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    RegisterCameraLua(L);
    layout.SetViewCount(2);
    Pelgin::g_pViewsLayout = &layout;
  }
  void TearDown() override
  {
    // The global outlives the fixture, and the layout is a member that dies with it, so the
    // pointer must be cleared here or it would dangle.
    Pelgin::g_pViewsLayout = nullptr;
    LuaStateTest::TearDown();
  }
  // Takes the eye first, while LookAt takes the target first; both are the same type, so a swap
  // would compile and turn the camera round.
  void Look(const Corvel::Vec3F& eye, const Corvel::Vec3F& target, int nView = 0)
  {
    layout.GetView(nView).transform.LookAt(target, eye, {0, 0, 1});
  }
  std::string Errors()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Console())
      text += line.text;
    return text;
  }

  // Declared before the layout, so it is constructed first and destroyed last.
  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
};

TEST_F(CameraLuaTest, AnglesAndFieldOfView)
{
  layout.GetCamera(0).m_fAspect = 16.0f / 9.0f;
  // The vertical angle is the one set, and the horizontal one follows from the aspect: 2 *
  // atan(16/9 * tan(45)) is 121.28 degrees, read as 121.
  EXPECT_EQ(LuaRunText(L, "camera.SetFovY(90) return camera.GetFovX(), camera.GetFovY()"), "121|90");
  struct Case
  {
    Corvel::Vec3F target;
    const char* pPitch;
    const char* pYaw;
  };
  // Pitch is in whole degrees, positive downwards, but yaw is in minutes of arc: 5400 / 60 = 90
  // degrees for +y and 10800 / 60 = 180 for -x. The 0.001 in the first target keeps the view from
  // being exactly parallel to the up vector and gives it a yaw of 0.
  const Case cases[] = {
    {{0.001f, 0, -10}, "90", "0"},
    {{0, 10, 5}, "0", "5400"},
    {{-10, 0, 5}, "0", "10800"},
  };
  for (const Case& c : cases) {
    Look({0, 0, 5}, c.target);
    EXPECT_EQ(LuaRunText(L, "return camera.GetPitch()"), c.pPitch);
    EXPECT_EQ(LuaRunText(L, "return camera.GetYaw()"), c.pYaw);
  }
  // Upward pitch wraps round from 360: a rise of 1 over 10 is 5.7 degrees, so about 354.
  Look({0, 0, 5}, {10, 0, 6});
  int nUp = std::stoi(LuaRunText(L, "return camera.GetPitch()"));
  EXPECT_GE(nUp, 271);
  EXPECT_LE(nUp, 359) << "looking slightly up";
  // The unit direction is scaled by 1024: 10 / sqrt(101) gives 1018.9 and 1 / sqrt(101) gives
  // 101.9, which rounding would turn into 1019 and 102.
  EXPECT_EQ(LuaRunText(L, "return camera.GetDirection()"), "(1018, 0, 101)") << "each component truncated";
}

TEST_F(CameraLuaTest, PositionsUseTheToWorldRule)
{
  Look({-12.34f, 12.34f, 0.5f}, {0, 20, 0});
  // One unit is 100 in scripts. The results fit adding a half and then cutting towards zero: -1234
  // + 0.5 = -1233.5 becomes -1233, while 1234.5 becomes 1234. Negative coordinates therefore come
  // out one higher than plain scaling gives.
  EXPECT_EQ(LuaRunText(L, "local p = camera.GetPos() return p:x(), p:y(), p:z()"), "-1233|1234|50");
}

TEST_F(CameraLuaTest, ViewArguments)
{
  EXPECT_EQ(LuaRunText(L, "camera.SetViewCount(7) local a = camera.GetViewCount() "
                          "camera.SetViewCount(0) return a, camera.GetViewCount()"),
            "2|1");
  // The script above left one view; two are needed for the number 5 to be clamped to the last
  // view, index 1.
  layout.SetViewCount(2);
  EXPECT_EQ(LuaRunText(L, "camera3p.SetDefaultView(5)"), "");
  EXPECT_EQ(layout.GetCurrentView(), 1);
  LuaRunText(L, "camera3p.SetDefaultView(0)");
  EXPECT_EQ(layout.GetCurrentView(), 0);
  Console();
  EXPECT_EQ(LuaRunText(L, "return camera3p.GetZoom('one')"), "") << "a getter returns nothing";
  EXPECT_NE(Errors().find("number"), std::string::npos) << "the reader's message is reported";
  EXPECT_EQ(LuaRunText(L, "return camera.GetYaw('one')"), "0") << "the camera table's getters return the default";
  LuaRunText(L, "camera3p.SetDefaultView(-2147483648)");
  EXPECT_EQ(layout.GetCurrentView(), 0) << "the smallest view number reads as view 0";
  EXPECT_EQ(LuaRunText(L, "return camera3p.SetDefaultView()"), "nil");
  EXPECT_NE(Errors().find("Vistra::l_SetDefaultView: "), std::string::npos);
}

TEST_F(CameraLuaTest, MaxCameraPlacementByView)
{
  layout.SetControllerByKind(0, kMaxCamKind);
  layout.SetControllerByKind(1, kMaxCamKind);
  // Makes the current view differ from view 0, so that the script's view number 0 can be told
  // apart from index 0.
  layout.SetCurrentView(1);
  LuaRunText(L, "cameraMax.SetCameraEx(3, point(0, 0, 1000), point(1000, 0, 1000))");
  EXPECT_TRUE(std::isnan(layout.GetView(0).transform.position.x));
  EXPECT_TRUE(std::isnan(layout.GetView(1).transform.position.x)) << "view 3 of two does nothing";
  LuaRunText(L, "cameraMax.SetCameraEx(0, point(0, 0, 1000), point(1000, 0, 1000))");
  EXPECT_FLOAT_EQ(layout.GetView(1).transform.position.z, 10.0f) << "0 selects the current view";
  // The look-at comes back as x 500, not the 1000 passed in: it is a point 5 units ahead of the
  // eye in the viewing direction, and the distance given is not kept.
  EXPECT_EQ(LuaRunText(L, "local e, l = cameraMax.GetPosLookAt() return e:z(), l:x()"), "1000|500");
  EXPECT_EQ(LuaRunText(L, "return cameraMax.IsActive(), cameraRTS.IsActive()"), "true|false");
}

TEST_F(CameraLuaTest, StrategyProperties)
{
  RtsCam& cam = layout.GetView(0).rtsCam;
  LuaRunText(L, "cameraRTS.SetProperties({MinHeight = 5})");
  EXPECT_EQ(cam.m_fMinHeight, 20.0f) << "MinHeight alone changes nothing";
  LuaRunText(L, "cameraRTS.SetProperties({InvertX = 1})");
  EXPECT_FALSE(cam.m_bInvertX) << "InvertX without InvertY changes nothing";
  // Limits are taken in pairs, and a numeric string counts as a number. Heights go in unscaled,
  // unlike the zoom, which scripts give in thousandths.
  LuaRunText(L, "cameraRTS.SetProperties({MinHeight = '12.5', MaxHeight = 50, MinZoom = 500, MaxZoom = 2000})");
  EXPECT_EQ(cam.m_fMinHeight, 12.5f);
  EXPECT_EQ(cam.m_fMaxHeight, 50.0f);
  EXPECT_EQ(LuaRunText(L, "return cameraRTS.GetZoomLimits()"), "500|2000");
  // Eye and look-at share x and y, so there is no horizontal direction to scale to the new
  // distance.
  cam.m_Eye = {0, 0, 30};
  cam.m_LookAt = {0, 0, 0};
  LuaRunText(L, "cameraRTS.SetProperties({LookatDist = 25})");
  EXPECT_FLOAT_EQ(cam.m_Eye.y, -25.0f) << "straight above: a fixed direction, no division by 0";
  EXPECT_FALSE(std::isnan(cam.m_Eye.x));
  LuaRunText(L, "cameraRTS.SetProperties(1)");
  EXPECT_NE(Errors().find("'CameraRTS.SetProperties' - table expected as parameter"), std::string::npos);
}

TEST_F(CameraLuaTest, StrategyZoomAndYaw)
{
  RtsCam& cam = layout.GetView(0).rtsCam;
  LuaRunText(L, "cameraRTS.SetZoom(1200)");
  EXPECT_FLOAT_EQ(cam.m_fZoom, 1.2f) << "without a time the zoom is set at once";
  // Times are in milliseconds and stored in seconds. A timed zoom only sets the target and the
  // duration; the current 1.2 stays until the camera is updated.
  LuaRunText(L, "cameraRTS.SetZoom(800, 500)");
  EXPECT_FLOAT_EQ(cam.m_fZoom, 1.2f);
  EXPECT_FLOAT_EQ(cam.m_fZoomTarget, 0.8f);
  EXPECT_FLOAT_EQ(cam.m_fZoomTime, 0.5f);
  // Looking along +y is yaw 0 for this table, whereas camera.GetYaw calls the same direction 5400.
  cam.m_Eye = {10, 10, 30};
  cam.m_LookAt = {10, 50, 0};
  EXPECT_EQ(LuaRunText(L, "return cameraRTS.GetYaw(), cameraRTS.GetHeight()"), "0|3000");
}

TEST_F(CameraLuaTest, ThirdPersonBlendsOnTheGameClock)
{
  EXPECT_EQ(LuaRunText(L, "camera3p.SetZoom(150, 2000) return camera3p.GetZoom()"), "100");
  // No update runs between these calls: GetZoom works out the blend from the game clock when
  // asked. Halfway through, 100 + 50 * 1000 / 2000 = 125.
  world.nGameTime = 1000;
  EXPECT_EQ(LuaRunText(L, "return camera3p.GetZoom()"), "125");
  world.nGameTime = 2000;
  EXPECT_EQ(LuaRunText(L, "return camera3p.GetZoom()"), "150");
  EXPECT_EQ(LuaRunText(L, "return camera3p.DistanceAtPitch(-900)"), "1400");
  EXPECT_EQ(LuaRunText(L, "camera3p.Activate(5) return camera3p.IsActive()"), "false") << "an invalid view does nothing";
  EXPECT_EQ(LuaRunText(L, "camera3p.Activate() return camera3p.IsActive()"), "true");
}

} // namespace
} // namespace Vistra
