// The render side draws the editor while the script thread reloads its
// state under the game lock: the render side's early check must not race.
// The rotate gizmo's update on the render side beside the script thread's
// toggles and scripted turns.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "common/testGrRecorder.h"

namespace {

TEST(EditorThreads, DrawBesideReloads)
{
  Corvel::RCPtr<EDIT::IEditor> pEditor = EDIT::CreateEditor();
  ASSERT_TRUE(pEditor);
  pEditor->Activate();
  std::atomic<bool> bStop{false};
  std::thread render([&] {
    while (!bStop.load())
      pEditor->Draw();
  });
  for (int i = 0; i < 200; ++i) {
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
    Pelgin::Var::EditorState::Active.Set(i % 2);
    EDIT::g_pEditor->Reload(i % 10 == 0);
  }
  bStop.store(true);
  render.join();
  Pelgin::Var::EditorState::Active.Set(0);
  pEditor->Deactivate();
}

TEST(EditorThreads, RotateGizmoDrawnBesideScriptTurns)
{
  Corvel::RCPtr<EDIT::IEditor> pEditor = EDIT::CreateEditor();
  ASSERT_TRUE(pEditor);
  pEditor->Activate();
  TestGr::GrRecorder sink;  // the render thread is its only user
  {
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
    Pelgin::Var::EditorState::Active.Set(1);
    Pelgin::Var::const_::ebtGizmoRotate.Set(14);
    Pelgin::Var::EditorState::BrushType.Set(14);
    EDIT::g_pEditor->Reload(true);
  }
  auto* pGizmo = static_cast<EDIT::GizmoRotateBrush*>(EDIT::GetCurrentGizmo(EDIT::kGizmoRotate));
  ASSERT_NE(pGizmo, nullptr);
  std::atomic<bool> bStop{false};
  std::atomic<int> nDraws{0};
  std::thread render([&] {
    while (!bStop.load()) {
      pEditor->Draw();
      if (!sink.prims.empty())
        ++nDraws;
      sink.prims.clear();
    }
  });
  for (int i = 0; i < 200 || (nDraws.load() < 3 && i < 200000); ++i) {
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
    pGizmo->ToggleLocal();
    pGizmo->ToggleWorldDirections();
    pGizmo->ScriptRotate(Corvel::Point(0, 0, 100), i);
  }
  bStop.store(true);
  render.join();
  EXPECT_GE(nDraws.load(), 3) << "frames drawn with the gizmo";
  Pelgin::Var::EditorState::BrushType.Set(0);
  Pelgin::Var::const_::ebtGizmoRotate.Set(0);
  Pelgin::Var::EditorState::Active.Set(0);
  pEditor->Deactivate();
}

} // namespace
