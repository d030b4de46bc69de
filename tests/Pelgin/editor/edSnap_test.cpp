// Snapping objects to their grids: the rounding of points and angles, the
// reference a group lines up by, and editor.SnapObjects from the scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edSnap.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "common/testObjectWorld.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace {

// Wall has both steps, Post a position step of 1 and no angle step. Rock has a position step but
// is not marked snappable in SetUp. Angles count 60 to the degree, so 5400 is a quarter turn.
constexpr char kSnapClasses[] = R"(
class("Wall", {"CObject"}, {editor_snap_pos_step = 100, editor_snap_angle_step = 5400})
class("Post", {"CObject"}, {editor_snap_pos_step = 1})
class("Rock", {"CObject"}, {editor_snap_pos_step = 100})
FinishObjectClasses()
)";

class SnapTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenWorld();
    // This assigns the flags and wipes what was there, so the snappable flag has to be added
    // afterwards, in the loop below.
    for (const char* pName : {"CObject", "Wall", "Post", "Rock"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    for (const char* pName : {"Wall", "Post"})
      Pelgin::Test::ObjectPools::Class(pName)->m_uClassFlags |= Pelgin::cfEditorSnappable;
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    RegisterObjectScripts(kSnapClasses);
    // Provides editor.SnapObjects, which the script test calls.
    EDIT::RegisterEditorLua(L);
  }
  void TearDown() override
  {
    // The group test leaves snapping switched off; without this, later tests would not snap.
    Pelgin::Var::EditorSnappingDisabled.Set(false);
    CloseWorld();
    GameWorldTest::TearDown();
  }
  GameObject* Make(const char* pClass, const Point& p, int32_t nAngle = 0)
  {
    Run((std::string("o = ") + pClass + ":new()").c_str());
    GameObject* pObject = Obj("o");
    pObject->SetPos(p, 0, 0);
    // Written straight to the field and narrowed to 16 bits.
    pObject->m_angle = int16_t(nAngle);
    return pObject;
  }
};

TEST_F(SnapTest, PointsRoundToTheTurnedGrid)
{
  GameObject* pWall = Make("Wall", Point(0, 0, 0));
  // Horizontal rows snap x and y and keep z; vertical rows snap only z and leave an invalid Z
  // alone. Halves go away from zero: -150 becomes -200, while 149 falls to 100.
  struct Case
  {
    Point p;
    bool bVertical;
    int32_t nAngle;
    Point expected;
    int32_t nSlack; // a coordinate may fall this far short after the turns
  } cases[] = {
      {Point(149, 151, 7), false, 0, Point(100, 200, 7), 0},
      {Point(-150, 0, 7), false, 0, Point(-200, 0, 7), 0},
      {Point(149, 151, 7), false, 5400, Point(100, 200, 7), 1},
      {Point(149, 151, 7), false, -30, Point(100, 200, 7), 0}, // under a degree: unturned
      {Point(5, 5, 149), true, 0, Point(5, 5, 100), 0},
      {Point(5, 5, 150), true, 0, Point(5, 5, 200), 0},
      {Point(5, 5, -150), true, 0, Point(5, 5, -200), 0},
      {Point(5, 5, InvalidZ), true, 0, Point(5, 5, InvalidZ), 0},
  };
  for (const Case& c : cases) {
    // No step is given, so the 100 from Wall's class table applies.
    Point q = EDIT::SnapPosition(pWall, c.p, c.bVertical, std::nullopt, c.nAngle);
    EXPECT_LE(std::abs(q.x - c.expected.x), c.nSlack) << c.p.x << "," << c.p.y << " at " << c.nAngle;
    EXPECT_LE(std::abs(q.y - c.expected.y), c.nSlack) << c.p.x << "," << c.p.y << " at " << c.nAngle;
    // The slack covers only x and y; z must match exactly.
    EXPECT_EQ(q.z, c.expected.z);
  }
  // A given step replaces the table's.
  EXPECT_EQ(EDIT::SnapPosition(pWall, Point(149, 151, 0), false, 1000, 0), Point(0, 0, 0));
  // A 45 degree grid: (100, 0) lies at u = 70, v = -70, which round to 100 and
  // -100 and turn back to (141, 0).
  EXPECT_EQ(EDIT::SnapPosition(pWall, Point(100, 0, 0), false, 100, 2700), Point(141, 0, 0));
}

TEST_F(SnapTest, AnglesAndUnsnappableClasses)
{
  GameObject* pWall = Make("Wall", Point(0, 0, 0));
  GameObject* pRock = Make("Rock", Point(0, 0, 0));
  GameObject* pPost = Make("Post", Point(0, 0, 0));
  // Nearest step, halves away from zero.
  struct Case
  {
    int32_t nAngle, nExpected;
  } cases[] = {{8000, 5400}, {-8000, -5400}, {8200, 10800}, {-8200, -10800}, {2699, 0}, {2700, 5400}, {-2700, -5400}};
  // With a step of 5400, 8000 is about 1.48 steps and rounds to one, 8200 is about 1.52 and rounds
  // to two, and 2700 is exactly half and goes up to 5400.
  for (const Case& c : cases)
    EXPECT_EQ(EDIT::SnapAngle(pWall, c.nAngle), c.nExpected) << c.nAngle;
  // Rock lacks the snappable flag, so its angle is returned as it came.
  EXPECT_EQ(EDIT::SnapAngle(pRock, 8000), 8000);
  EXPECT_EQ(EDIT::SnapAngle(pPost, 8000), 8000) << "no angle step";
  // Even an explicit step does not move an unsnappable class. Post is snappable, but its step of 1
  // leaves whole coordinates where they are.
  EXPECT_EQ(EDIT::SnapPosition(pRock, Point(149, 151, 0), false, 100, 0), Point(149, 151, 0));
  EXPECT_EQ(EDIT::SnapPosition(pPost, Point(149, 151, 0), false, std::nullopt, 0), Point(149, 151, 0));
}

TEST_F(SnapTest, GroupsMoveByTheirReference)
{
  GameObject* pA = Make("Wall", Point(1030, 2040, InvalidZ));
  GameObject* pB = Make("Wall", Point(1530, 2040, InvalidZ));
  // The leading 0 is an empty handle. The returned index is a position in this list, so pA is
  // found at 1, not 0.
  std::vector<Pelgin::Handle> list{0, pA->m_handle, pB->m_handle};
  auto [nIndex, pRef] = EDIT::FindSnapReference(list, false, std::nullopt);
  EXPECT_EQ(nIndex, 1) << "the empty entry counts";
  EXPECT_EQ(pRef, pA);
  // The reference pA moves by (-30, -40), and pB is shifted by the same amount.
  EDIT::SnapGroup(list, nullptr, false, std::nullopt);
  EXPECT_EQ(pA->m_pos, Point(1000, 2000, InvalidZ));
  EXPECT_EQ(pB->m_pos, Point(1500, 2000, InvalidZ)) << "the group keeps its shape";

  // One member already on its grid holds the whole group.
  pA->SetPos(Point(1000, 2000, InvalidZ), 0, 0);
  pB->SetPos(Point(1533, 2040, InvalidZ), 0, 0);
  // pA lies on the grid but comes second, so the hold does not depend on the first entry. pB is 33
  // and 40 off the grid and still stays.
  std::vector<Pelgin::Handle> held{pB->m_handle, pA->m_handle};
  EDIT::SnapGroup(held, nullptr, false, std::nullopt);
  EXPECT_EQ(pB->m_pos, Point(1533, 2040, InvalidZ));

  // Switched off as a whole.
  pA->SetPos(Point(1030, 2040, InvalidZ), 0, 0);
  // pA stands again at the point from which the first call moved it, so only the switch can keep
  // it there now.
  Pelgin::Var::EditorSnappingDisabled.Set(true);
  EDIT::SnapGroup(list, nullptr, false, std::nullopt);
  EXPECT_EQ(pA->m_pos, Point(1030, 2040, InvalidZ));
}

TEST_F(SnapTest, SnapObjectsFromTheScripts)
{
  // b is 20 further in y than a, which lets the last row tell a common shift from separate
  // rounding.
  Run("a, b, r = Wall:new(), Wall:new(), Rock:new() "
      "a:SetPos(point(1030, 2040)) b:SetPos(point(1530, 2060)) r:SetPos(point(3030, 40))");
  auto Positions = [&] {
    return Results("return a:GetPos():x(), a:GetPos():y(), b:GetPos():x(), b:GetPos():y(), r:GetPos():x()");
  };
  // The rows share the same objects, and the first four must change nothing. Rock keeps a in place
  // too when it leads the list. In the last row a moves by (-30, -40) and b follows to (1500,
  // 2020); rounded alone to 1000, b would land on (2000, 2000).
  struct Case
  {
    const char* pCall;
    const char* pAfter;
  } cases[] = {
      {"editor.SnapObjects({a, b, userdatatype__ = 'objlist'}, 1, false)", "1030|2040|1530|2060|3030"},
      {"editor.SnapObjects({a, b, userdatatype__ = 'objlist'}, 0, false)", "1030|2040|1530|2060|3030"},
      {"editor.SnapObjects({r, userdatatype__ = 'objlist'}, 1000, false)", "1030|2040|1530|2060|3030"},
      {"editor.SnapObjects({r, a, userdatatype__ = 'objlist'}, 1000, false)", "1030|2040|1530|2060|3030"},
      {"editor.SnapObjects({a, b, userdatatype__ = 'objlist'}, 1000, false)", "1000|2000|1500|2020|3030"},
  };
  for (const Case& c : cases) {
    Run(c.pCall);
    EXPECT_EQ(Positions(), c.pAfter) << c.pCall;
  }
  // A call without the third argument is refused: it returns nil and reports the count to the
  // console.
  EXPECT_EQ(Results("return editor.SnapObjects({a, userdatatype__ = 'objlist'}, 100)"), "nil");
  EXPECT_NE(ConsoleText().find("EDIT::l_EditorSnapObjects: Invalid number of arguments - 3 expected, got 2"),
            std::string::npos);
}

} // namespace
