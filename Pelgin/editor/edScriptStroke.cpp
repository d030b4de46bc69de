// Strokes that scripts make without the mouse: editor.Stroke(points) drives
// the current brush exactly as a press, drags and a release would.
#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "lua.hpp"

namespace T = Corvel::Terminal;

namespace EDIT {

bool Editor::ScriptStroke(const std::vector<Corvel::Point>& points)
{
  // The refusals come before the cursor is touched. A stroke already under way is refused too,
  // since the release below would end it.
  if (points.empty() || !m_pState->Active || !m_pBrush || m_pState->Mode != 0 || m_bStroke)
    return false;
  Corvel::Point saved = m_Cursor;
  for (size_t i = 0; i < points.size(); ++i) {
    m_Cursor = Corvel::Point(points[i].x, points[i].y, Corvel::InvalidZ);
    HandleMouse({i == 0 ? T::LButtonDown : T::MousePos, 0, 0, 0});
    // A press that started no stroke sends no moves or release, yet the call still returns true.
    if (i == 0 && !m_bStroke)
      break;
  }
  // The release falls on the last point, which m_Cursor still holds; a single point gives a press
  // and a release with no move between.
  if (m_bStroke)
    HandleMouse({T::LButtonUp, 0, 0, 0});
  m_Cursor = saved;
  return true;
}

namespace {

int l_Stroke(lua_State* L)
{
  std::vector<Corvel::Point> points;
  if (auto r = Pelgin::LuaReadArgs<std::vector<Corvel::Point>>(L, &points); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_Stroke", r.pError);
  lua_pushboolean(L, g_pEditor && g_pEditor->ScriptStroke(points));
  return 1;
}

const luaL_Reg s_StrokeFunctions[] = {{"Stroke", l_Stroke}, {nullptr, nullptr}};

} // namespace

void RegisterScriptStrokeLua(lua_State* L) { AddEditorFunctions(L, s_StrokeFunctions); }

} // namespace EDIT
