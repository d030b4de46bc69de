// editor.BegOperation and editor.EndOperation: a script's own change of
// objects made one undo step (the objects before it deleted, those after
// it placed).
#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "lua.hpp"

using Pelgin::GameObject;

namespace EDIT {

namespace {

bool ReadObjects(lua_State* L, const char* pName, Pelgin::ObjList& out)
{
  std::vector<GameObject*> objects;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<std::vector<GameObject*>>(L, &objects); r.pError) {
    Pelgin::LuaReportFuncError(L, pName, r.pError);
    lua_pushnumber(L, 0);
    return false;
  }
  for (GameObject* pObject : objects)
    if (pObject)
      out.Add(pObject->m_handle);
  return true;
}

int l_EditorBegOperation(lua_State* L)
{
  Pelgin::ObjList before;
  if (!ReadObjects(L, "EDIT::l_EditorBegOperation", before))
    return 1;
  if (g_pEditor && g_pEditor->IsActive())
    g_pEditor->SetPendingOp(CreateDeleteObjectsEditOp(&before));
  return 0;
}

// The pending delete goes with this composite: a second EndOperation must
// not bring the "before" objects back twice.
int l_EditorEndOperation(lua_State* L)
{
  Pelgin::ObjList after;
  if (!ReadObjects(L, "EDIT::l_EditorEndOperation", after))
    return 1;
  if (!g_pEditor || !g_pEditor->IsActive())
    return 0;
  EditOpPtr place = CreatePlaceObjectsEditOp(&after);
  EditOpPtr op = CreateTupleEditOp(g_pEditor->TakePendingOp(), place);
  if (IUndoQueue* pQueue = g_pEditor->GetUndo())
    pQueue->Push(op);
  return 0;
}

} // namespace

void RegisterObjectOpsLua(lua_State* L)
{
  static const luaL_Reg s_Functions[] = {
      {"BegOperation", l_EditorBegOperation}, {"EndOperation", l_EditorEndOperation}, {}};
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
