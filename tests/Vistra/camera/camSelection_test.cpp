// The max camera's selection sphere (merging in list order, the scripts'
// GetSelection and its failures) and the world point under the cursor
// through a view its controller has just moved.
#include "Vistra/camera/camSelection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"
#include "common/testPickWorld.h"

namespace Vistra {
namespace {

TEST(SelectionSphere, MergesInListOrder)
{
  const struct
  {
    const char* pCase;
    std::vector<CameraSphere> in;
    CameraSphere out;
  } kCases[] = {
      {"one sphere", {{{1, 2, 3}, 4}}, {{1, 2, 3}, 4}},
      {"the second inside the first", {{{0, 0, 0}, 5}, {{1, 0, 0}, 2}}, {{0, 0, 0}, 5}},
      {"the first inside the second", {{{1, 0, 0}, 2}, {{0, 0, 0}, 5}}, {{0, 0, 0}, 5}},
      {"equal centres", {{{3, 3, 0}, 1}, {{3, 3, 0}, 2}}, {{3, 3, 0}, 2}},
      {"apart", {{{0, 0, 0}, 1}, {{4, 0, 0}, 1}}, {{2, 0, 0}, 3}},
      {"apart, unequal", {{{0, 0, 0}, 2}, {{0, 6, 0}, 1}}, {{0, 2.5f, 0}, 4.5f}},
      {"three", {{{0, 0, 0}, 1}, {{4, 0, 0}, 1}, {{2, 0, 0}, 0.5f}}, {{2, 0, 0}, 3}},
  };
  for (const auto& k : kCases) {
    CameraSphere s;
    ASSERT_TRUE(MergeSelectionSpheres(k.in, s)) << k.pCase;
    EXPECT_NEAR(s.centre.x, k.out.centre.x, 1e-5f) << k.pCase;
    EXPECT_NEAR(s.centre.y, k.out.centre.y, 1e-5f) << k.pCase;
    EXPECT_NEAR(s.centre.z, k.out.centre.z, 1e-5f) << k.pCase;
    EXPECT_NEAR(s.fRadius, k.out.fRadius, 1e-5f) << k.pCase;
  }
  CameraSphere untouched{{7, 7, 7}, 7};
  EXPECT_FALSE(MergeSelectionSpheres({}, untouched));
  EXPECT_EQ(untouched.fRadius, 7.0f);
}

// The strategy camera's relative zoom asks for the point under the cursor
// right after it moved the view, before the frame's camera has caught up:
// the answer must come through the moved view, not the stale camera.
TEST(CursorWorldPoint, GoesThroughTheViewAsItsControllerLeftIt)
{
  TestPick::World world;
  Pelgin::ViewsLayout layout;
  layout.SetViewCount(1);
  Pelgin::LayoutView& view = layout.GetView(0);
  Camera& camera = view.camera;
  camera.Init();
  camera.m_fAspect = 800.0f / 600.0f;
  camera.SetHorizontalFov(1.5707964f);
  camera.m_Transform.position = {10, 10, 20};
  camera.m_Transform.LookAt({10, 30, 0}, {10, 10, 20}, {0, 0, 1});
  view.transform.position = {50, 40, 20};
  view.transform.LookAt({50, 60, 0}, {50, 40, 20}, {0, 0, 1});
  Corvel::Point p;
  ASSERT_TRUE(CursorWorldPointInView(view, Corvel::Point(400, 300), 800, 600, p));
  EXPECT_NEAR(p.x, 5000, 1);
  EXPECT_NEAR(p.y, 6000, 1);
  EXPECT_EQ(p.z, 0);

  EXPECT_FALSE(CursorWorldPointInView(view, Corvel::Point(400, 300), 0, 600, p));
  view.transform.position.x = std::nanf("");
  EXPECT_FALSE(CursorWorldPointInView(view, Corvel::Point(400, 300), 800, 600, p)) << "an unplaced view";
}

// The max camera asks every frame: a game without GetSelection is told
// nothing, a failing or wrong one gives no selection and a report, and the
// stack is left as it was.
class ScriptSelectionTest : public LuaStateTest
{
protected:
  std::string Reports()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Console())
      text += line.text;
    return text;
  }
};

TEST_F(ScriptSelectionTest, MissingFailingOrWrongResultsGiveNoSelection)
{
  const struct
  {
    const char* pScript;
    const char* pReport; // null: nothing reported
  } kCases[] = {
      {"GetSelection = nil", nullptr},
      {"function GetSelection() return nil end", nullptr},
      {"function GetSelection() return 5 end", "objlist"},
      {"function GetSelection() error('no selection today') end", "no selection today"},
      {"function GetSelection() return { userdatatype__ = 'objlist' } end", nullptr},
  };
  for (const auto& k : kCases) {
    Reports();
    ASSERT_EQ(luaL_dostring(L, k.pScript), 0) << k.pScript;
    const int nTop = lua_gettop(L);
    std::vector<Pelgin::GameObject*> objects(1, nullptr);
    ScriptSelection(L, objects);
    EXPECT_TRUE(objects.empty()) << k.pScript;
    EXPECT_EQ(lua_gettop(L), nTop) << k.pScript;
    const std::string reports = Reports();
    if (k.pReport) {
      EXPECT_NE(reports.find(k.pReport), std::string::npos) << k.pScript << ": " << reports;
    } else {
      EXPECT_EQ(reports, "") << k.pScript;
    }
  }
}

} // namespace
} // namespace Vistra
