// Creating the map editor for the game and connecting it to the session's
// pause flag and the render hook.
#include "Pelgin/app/appEditor.h"

#include <memory>
#include <mutex>
#include <vector>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camSelection.h"
#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/overlay/ovGrassQuestion.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/ui/inpPicking.h"

namespace Pelgin {

namespace {

constexpr int32_t kEditorStage = 8;  // the final pass, over the scene

// The terrain cursor and the picked object's sphere, when scripts ask for
// them; the pick walks the object map, so under the game lock.
void DrawCursorMarks()
{
  ViewsLayout* pViews = g_pViewsLayout.load();
  if (!pViews || Var::vistra::RenderTerrainCursor == 0)
    return;
  std::lock_guard<std::recursive_mutex> lock(g_GameLock);
  const Corvel::Point mouse = Corvel::Terminal::GetMousePos();
  Vistra::DrawCursorMarks(pViews->GetTerrainCursor(), mouse.x, mouse.y);
}

// The scene frame's final pass raises stage 8 on the render thread.
class EditorRenderHook final : public Vistra::IRenderHook
{
public:
  void OnRenderStage(int32_t nStage) override
  {
    if (nStage != kEditorStage)
      return;
    DrawCursorMarks();
    if (EDIT::g_pEditor)
      EDIT::g_pEditor->Draw();
  }
};

Corvel::RCPtr<EDIT::IEditor> s_pEditor;
std::unique_ptr<EditorRenderHook> s_pHook;

// A stroke holds the current view's camera still until the button is let go.
void LockViewCamera(bool bLock)
{
  ViewsLayout* pViews = g_pViewsLayout.load();
  if (!pViews)
    return;
  if (bLock)
    pViews->LockCamera();
  else
    pViews->UnlockCamera();
}

bool IsSessionPaused() { return g_pGameSession && g_pGameSession->GetClock().bGamePaused; }

void SetSessionPaused(bool bPaused)
{
  if (g_pGameSession)
    g_pGameSession->SetGamePaused(bPaused);
}

// The max camera orbits and flies to the editor's selection; the camera
// asks under the game lock, and stale entries are cleared on the way.
void EditorSelectionHandles(std::vector<uint32_t>& handles)
{
  if (!EDIT::g_pEditor)
    return;
  ObjList& list = EDIT::g_pEditor->GetSelection();
  for (size_t i = list.FirstValid(0); i < list.GetCount(); i = list.NextValid(i))
    handles.push_back(uint32_t(list.GetAt(i)));
}

} // namespace

void CreateGameEditor()
{
  std::lock_guard<std::recursive_mutex> lock(g_GameLock);
  if (s_pEditor)
    return;
  EDIT::EditorLinks& links = EDIT::GetEditorLinks();
  // The brushes take the ground under the mouse at the event itself: the
  // frame's cursor record lags a frame behind (a press right after a move
  // would start the stroke where the pointer was) and holds the map's edge
  // over the sky, which no stroke may paint.
  links.pfnCursor = Vistra::GroundUnderMouse;
  links.pfnIsGamePaused = IsSessionPaused;
  links.pfnSetGamePaused = SetSessionPaused;
  links.pfnLockCamera = LockViewCamera;
  links.pfnRebuildGrass = [](const Corvel::Box& box) { Vistra::Grass::Get().UpdateArea(&box, false); };
  links.pfnIsQuitInProcess = [] { return g_bQuitRequested.load(); };
  links.pfnUpdateGrass = [](const Corvel::Box& box, bool bUnpack) { Vistra::Grass::Get().UpdateArea(&box, bUnpack); };
  s_pEditor = EDIT::CreateEditor();
  if (!s_pEditor)
    return;
  s_pEditor->Activate();
  Corvel::Terminal::AddTarget(s_pEditor.Get());
  Vistra::SetGrassQuestion(EDIT::SelFilterTakesGrassObjects);
  Vistra::SetEditorSelectionSource(&EditorSelectionHandles);
  s_pHook = std::make_unique<EditorRenderHook>();
}

void DestroyGameEditor()
{
  std::lock_guard<std::recursive_mutex> lock(g_GameLock);
  s_pHook.reset();
  Vistra::SetGrassQuestion(nullptr);
  Vistra::SetEditorSelectionSource(nullptr);
  if (s_pEditor) {
    s_pEditor->Deactivate();
    Corvel::Terminal::RemoveTarget(s_pEditor.Get());
  }
  s_pEditor.Reset();
  EDIT::GetEditorLinks() = EDIT::EditorLinks();
}

void OnEditorRealm(Realm* pRealm)
{
  std::lock_guard<std::recursive_mutex> lock(g_GameLock);
  if (!EDIT::g_pEditor || !pRealm)
    return;
  EDIT::g_pEditor->SetRealm(pRealm);
  EDIT::g_pEditor->Reload(true);
}

} // namespace Pelgin
