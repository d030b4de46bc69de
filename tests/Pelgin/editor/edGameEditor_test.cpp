// The shell's editor in the game's set-up: made once, current, answering the
// picker's grass question, and offered the mouse after the scripts' terminal
// target, so that a press on a script panel never reaches the brush.
#include <gtest/gtest.h>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/app/appEditor.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appRegister.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovGrassQuestion.h"
#include "common/testFlatWorld.h"

namespace {

namespace C = Pelgin::Var::const_;
namespace V = Pelgin::Var::EditorState;
namespace T = Corvel::Terminal;

class GameEditorTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    // The script panel takes left presses while "panel" is set.
    Run("function ShowConsoleLog() end function DestroyConsole() end panel = true "
        "terminal = { MouseEvent = function(e) if panel and e == 'LButtonDown' then return 'break' end end }");
    T::ClearTargets();
    Pelgin::g_pGame = &m_Game;
    Pelgin::InitGame();
    OpenFlatWorld();
    Pelgin::OnEditorRealm(m_pRealm.get());
  }
  void TearDown() override
  {
    for (Pelgin::LuaInt* p : {&V::Active, &V::BrushType, &V::BrushSize, &V::BrushStrength, &V::BrushHeightChange,
                              &C::ebtTerrainChangeHeight})
      p->Set(0);
    V::BrushStrengthMultiplier.Set(0.0f);
    for (Pelgin::LuaStr* p : {&V::StatusText1, &V::StatusText2, &V::StatusText3, &V::StatusIcon1, &V::StatusIcon2})
      p->SetValue("");
    Pelgin::DoneGame();
    Pelgin::ClearTerrainTextures();  // the set-up read the (empty) table
    T::ClearTargets();
    Pelgin::g_pGame = nullptr;
    FlatWorldTest::TearDown();
  }

  // Brush type n (the script constant type takes it), on: 9 m across,
  // raising the ground 5 m a stamp.
  void SetBrush(Pelgin::LuaInt& type, int32_t n)
  {
    type.Set(n);
    V::BrushType.Set(n);
    V::BrushSize.Set(900);
    V::BrushStrength.Set(1);
    V::BrushHeightChange.Set(500);
    V::BrushStrengthMultiplier.Set(1.0f);
    V::Active.Set(1);
    EDIT::g_pEditor->Reload(false);
  }

  Pelgin::Game m_Game;
};

TEST_F(GameEditorTest, MadeOnceAndCurrent)
{
  ASSERT_NE(EDIT::g_pEditor, nullptr);
  EDIT::Editor* pFirst = EDIT::g_pEditor;
  Pelgin::CreateGameEditor();  // a second set-up keeps the one editor
  EXPECT_EQ(EDIT::g_pEditor, pFirst);
  EXPECT_FALSE(Vistra::PickingTakesGrassObjects());
  // Inactive, it passes every press on to the targets after it.
  Run("panel = false");
  EXPECT_EQ(T::DispatchMouse({T::LButtonDown, 0, 0, 0}), 1);
}

TEST_F(GameEditorTest, APressOnAScriptPanelLeavesTheGroundUnpainted)
{
  EDIT::GetEditorLinks().pfnCursor = [](Corvel::Point& p) {
    p = Corvel::Point(4800, 4800);
    return true;
  };
  SetBrush(C::ebtTerrainChangeHeight, 3);
  const uint16_t* pCentre = &Terrain().m_pHeightMap[16 * 33 + 16];
  const T::MouseEvent press{T::LButtonDown, 0, 0, 0}, release{T::LButtonUp, 0, 0, 0};

  EXPECT_EQ(T::DispatchMouse(press), 0);
  EXPECT_FALSE(EDIT::g_pEditor->IsStroke());
  EXPECT_EQ(*pCentre, 1000) << "the panel took the press";
  EXPECT_EQ(T::DispatchMouse(release), 1);

  Run("panel = false");
  EXPECT_EQ(T::DispatchMouse(press), 0);
  EXPECT_TRUE(EDIT::g_pEditor->IsStroke());
  EXPECT_EQ(*pCentre, 1500) << "beside the panel the brush paints";
  EXPECT_EQ(T::DispatchMouse(release), 0);
}

// The game's editor asks for the ground under the mouse at the event, not
// the frame's cursor record (a frame behind the mouse, and the map's edge
// over the sky): with no world drawn there is none, and where the record
// holds a ground point no brush paints, nor keeps an edit to undo or marks
// the map changed.
TEST_F(GameEditorTest, WithNoGroundUnderTheMouseNoBrushPaintsOrKeepsAnEdit)
{
  Pelgin::ViewsLayout views;
  Pelgin::g_pViewsLayout = &views;
  views.GetTerrainCursor().cursor = Corvel::Point(4800, 4800, 1000);
  const struct
  {
    const char* pName;
    Pelgin::LuaInt& type;
  } kBrushes[] = {
    {"TerrainType", C::ebtTerrainType},           {"TerrainSetHeight", C::ebtTerrainSetHeight},
    {"TerrainChangeHeight", C::ebtTerrainChangeHeight}, {"TerrainSmoothHeight", C::ebtTerrainSmoothHeight},
    {"AddWater", C::ebtAddWater},                 {"RemoveWater", C::ebtRemoveWater},
    {"TerrainMakePath", C::ebtTerrainMakePath},   {"TerrainRamp", C::ebtTerrainRamp},
    {"Passability", C::ebtPassability},           {"VertexPushHeight", C::ebtVertexPushHeight},
    {"EnrichTerrain", C::ebtEnrichTerrain},       {"PlaceObjects", C::ebtPlaceObjects},
    {"PlaceSingleObject", C::ebtPlaceSingleObject}, {"DeleteObjects", C::ebtDeleteObjects},
  };
  Run("panel = false");
  int32_t nType = 1;
  for (const auto& b : kBrushes) {
    SetBrush(b.type, nType++);
    EDIT::g_pEditor->GetUndo()->ClearDirtyFlag(0xFFFFFFFFu);
    T::DispatchMouse({T::LButtonDown, 0, 0, 0});
    T::DispatchMouse({T::MousePos, 10, 0, 0});
    T::DispatchMouse({T::LButtonUp, 10, 0, 0});
    EXPECT_EQ(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u) << b.pName;
    b.type.Set(0);
  }
  EXPECT_EQ(Terrain().m_pHeightMap[16 * 33 + 16], 1000) << "a brush painted the cursor record's point";
  Pelgin::g_pViewsLayout = nullptr;
}

// The max camera flies to and orbits what the editor has selected: the
// camera world asks the editor's selection while the editor is on, and the
// scripts' "GetSelection" once it is off.
TEST_F(GameEditorTest, TheMaxCameraFollowsTheEditorsSelection)
{
  Pelgin::RegisterCameraLua(L);
  Pelgin::GameObject* pObject = Pelgin::Test::ObjectPools::Make(m_pClass);
  pObject->m_pos = Corvel::Point(4800, 3000, 1000);
  Run("function GetSelection() return nil end");
  Vistra::ICameraWorld& world = Vistra::GetCameraWorld();
  Corvel::Vec3F centre{0.0f, 0.0f, 0.0f};
  float fRadius = -1.0f;
  V::Active.Set(1);
  EDIT::g_pEditor->Reload(false);
  ASSERT_TRUE(EDIT::g_pEditor->IsActive());
  EXPECT_FALSE(world.GetSelectionSphere(centre, fRadius)) << "nothing selected yet";
  EDIT::g_pEditor->GetSelection().Add(pObject->m_handle);
  ASSERT_TRUE(world.GetSelectionSphere(centre, fRadius));
  EXPECT_FLOAT_EQ(centre.x, 48.0f);
  EXPECT_FLOAT_EQ(centre.y, 30.0f);
  EXPECT_FLOAT_EQ(centre.z, 10.0f);
  EXPECT_GE(fRadius, 0.0f);
  V::Active.Set(0);
  EDIT::g_pEditor->Reload(false);
  EXPECT_FALSE(world.GetSelectionSphere(centre, fRadius)) << "the scripts' selection is empty";
}

} // namespace
