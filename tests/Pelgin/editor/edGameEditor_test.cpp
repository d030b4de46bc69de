// The shell's editor: made once, current, among the terminal's targets and
// answering the picker's grass question; gone again at the end.
#include <gtest/gtest.h>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/app/appEditor.h"
#include "Pelgin/editor/edEditor.h"
#include "Vistra/overlay/ovGrassQuestion.h"

namespace {

TEST(GameEditor, CreatedCurrentAndTakesMouseFirst)
{
  Corvel::Terminal::ClearTargets();
  Pelgin::CreateGameEditor();
  ASSERT_NE(EDIT::g_pEditor, nullptr);
  EDIT::Editor* pFirst = EDIT::g_pEditor;
  Pelgin::CreateGameEditor();  // a second set-up keeps the one editor
  EXPECT_EQ(EDIT::g_pEditor, pFirst);
  EXPECT_FALSE(Vistra::PickingTakesGrassObjects());
  // Inactive, it passes every event on to the targets after it.
  EXPECT_EQ(Corvel::Terminal::DispatchMouse({Corvel::Terminal::LButtonDown, 0, 0, 0}), 1);
  Pelgin::DestroyGameEditor();
  EXPECT_EQ(EDIT::g_pEditor, nullptr);
  Corvel::Terminal::ClearTargets();
}

} // namespace
