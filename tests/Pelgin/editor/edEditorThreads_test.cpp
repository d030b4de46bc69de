// The render side draws the editor while the script thread reloads its
// state under the game lock: the render side's early check must not race.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"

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

} // namespace
