// The editor's events and per-frame drawing: strokes from the left button,
// the wheel for brushes that want it, the cursor of the current brush.
#include <algorithm>
#include <mutex>
#include <string>

#include "Pelgin/editor/edDraw.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frViewsLayout.h"
#include "lua.hpp"

using Corvel::Point;
namespace T = Corvel::Terminal;

namespace EDIT {

namespace {

// Turns mouse and key events into brush strokes and calls into the script table "editor". A left
// press starts a stroke, moves extend it, and the release ends it, hands the brush's finished
// operation to the undo queue and tells the script. m_Cursor is refreshed before HandleMouse runs,
// and m_bStroke decides whether a move or release belongs to a stroke. Handlers return 0 for an
// event they used and 1 to pass it on.
constexpr int32_t kVkShift = 0x10, kVkSpace = 0x20;

void LockCamera(bool bLock)
{
  if (GetEditorLinks().pfnLockCamera)
    GetEditorLinks().pfnLockCamera(bLock);
}

} // namespace

void CallEditorFunction(const char* pName, const Point* pArg)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L)
    return;
  // The stack height is restored at the end, so a missing table, a field that is no function or an
  // error message leaves nothing behind.
  int nTop = lua_gettop(L);
  lua_getglobal(L, "editor");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, pName);
    if (lua_isfunction(L, -1)) {
      if (pArg)
        *Pelgin::LuaPushPoint(L) = *pArg;
      if (lua_pcall(L, pArg ? 1 : 0, 0, 0) != 0) {
        // An error value need not be a string; its type name is logged then. The text is copied
        // before the stack is cut back.
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        Pelgin::ConsoleLog(text.c_str());
      }
    }
  }
  lua_settop(L, nTop);
}

void CallOnStopDrawing() { CallEditorFunction("OnStopDrawing"); }

int Editor::OnKeyboard(const T::KeyboardEvent& event)
{
  // Ctrl pressed while the rotate gizmo turns: the orbit starts from where
  // the objects are now. Every key event passes on.
  if (event.kind == T::KbdKeyDown && m_pState->Active && T::IsKeyDown(0x11)) {
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
    if (IGizmoBrush* p = GetCurrentGizmo(kGizmoRotate))
      static_cast<GizmoRotateBrush*>(p)->OnCtrlDown();
  }
  return 1;
}

Point Editor::CursorPoint()
{
  Point p(kNoTerrainX, 0);
  if (GetEditorLinks().pfnCursor) {
    if (!GetEditorLinks().pfnCursor(p))
      p = Point(kNoTerrainX, 0);
  } else if (Pelgin::ViewsLayout* pViews = Pelgin::g_pViewsLayout.load()) {
    p = pViews->GetTerrainCursor().cursor;
  }
  // The source's height is dropped, so the cursor carries x and y only; without a source x stays
  // kNoTerrainX.
  return Point(p.x, p.y, Corvel::InvalidZ);
}

int Editor::OnMouse(const T::MouseEvent& event)
{
  if (!m_pState->Active || !m_pBrush || m_pState->Mode != 0)
    return 1;
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  m_Cursor = CursorPoint();
  return HandleMouse(event);
}

int Editor::HandleMouse(const T::MouseEvent& event)
{
  switch (event.kind) {
  case T::LButtonDown:
    if (T::IsKeyDown(kVkSpace))
      return 1;
    T::SetMouseCapture(this);
    m_PressPoint = m_Cursor;
    m_bStroke = true;
    m_bStrokeOnGround = m_Cursor.x != kNoTerrainX;
    LockCamera(true);
    m_pBrush->OnMouseDown(m_Cursor);
    return 0;
  case T::MousePos:
    if (!m_bStroke)
      return 1;
    // Once true it stays true: a press off the terrain followed by a drag onto it can still earn
    // an undo entry.
    m_bStrokeOnGround = m_bStrokeOnGround || m_Cursor.x != kNoTerrainX;
    m_pBrush->OnMouseDrag(m_Cursor);
    return 0;
  case T::LButtonUp:
    if (!m_bStroke)
      return 1;
    EndStroke();
    return 0;
  case T::MouseWheel:
    // OnWheel runs only with Shift held; a brush that declines lets the event pass on.
    return T::IsKeyDown(kVkShift) && m_pBrush->OnWheel(event.delta) ? 0 : 1;
  default: return 1;
  }
}

void Editor::EndStroke()
{
  T::SetMouseCapture(nullptr);
  EditOpPtr op;
  m_pBrush->OnMouseUp(m_Cursor, op);
  if (op && m_pUndo && m_bStrokeOnGround)
    m_pUndo->Push(op);
  m_PressPoint = Point(-1, -1, Corvel::InvalidZ);
  m_bStroke = false;
  CallOnStopDrawing();
  LockCamera(false);
}

} // namespace EDIT
