// The selection's functions of the script table "editor": reading and
// changing the selection, its filter and lock. Functions that change the
// selection tell the scripts through editor.EditorSelChangedHook.
#include <string>
#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edGizmo.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "lua.hpp"

using Pelgin::GameObject;

namespace EDIT {

namespace {

// Gives scripts access to the selection brush through C functions that RegisterSelectionLua adds
// to the editor's functions. Those with arguments read them first and leave through ArgError if
// that fails, before anything has changed. The brush is looked up anew on each call, and without
// one the selection stays as it is. Functions that call the hook do so last, so the script sees
// the finished change; they call it even when a lock or a missing brush kept the selection the
// same. Filter text and inversion go to the gizmos as well as to the brush.
void CallSelChangedHook(lua_State* L) { Pelgin::LuaCallGlobal(L, "editor", "EditorSelChangedHook"); }

// Leaves nil as the single result, and its return value of 1 is the result count Lua expects.
// Callers return it directly, so a failed call never reaches the hook.
int ArgError(lua_State* L, const char* pName, const char* pMessage)
{
  Pelgin::LuaReportFuncError(L, pName, pMessage);
  lua_pushnil(L);
  return 1;
}

std::vector<GameObject*> LiveObjects(Pelgin::ObjList& list)
{
  std::vector<GameObject*> out;
  for (size_t i = list.FirstValid(0); i < list.GetCount(); i = list.NextValid(i))
    if (GameObject* pObject = list.ResolveAt(i))
      out.push_back(pObject);
  return out;
}

// Reads the editor's own list rather than the brush's pointer, so it also works while the brush is
// unbound. Without an editor an empty vector is pushed.
int l_GetSel(lua_State* L)
{
  std::vector<GameObject*> objects;
  if (g_pEditor)
    objects = LiveObjects(g_pEditor->GetSelection());
  Pelgin::LuaPushObjList(L, objects);
  return 1;
}

int l_GetDraggingObjects(lua_State* L)
{
  std::vector<GameObject*> objects;
  // A brush that was found implies an editor, so g_pEditor needs no test of its own.
  if (SelectObjectsBrush* pBrush = GetSelectionBrush(); pBrush && pBrush->IsBound())
    objects = LiveObjects(g_pEditor->GetDragging());
  Pelgin::LuaPushObjList(L, objects);
  return 1;
}

int l_ClearSel(lua_State* L)
{
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->ClearSelection();
  CallSelChangedHook(L);
  return 0;
}

int l_AddToEditSel(lua_State* L)
{
  std::vector<GameObject*> objects;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<std::vector<GameObject*>>(L, &objects); r.pError)
    return ArgError(L, "EDIT::l_AddToEditSel", r.pError);
  // SelectObject ignores null entries and may bring in a whole collection for one object. No undo
  // step is pushed on this path.
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    for (GameObject* pObject : objects)
      pBrush->SelectObject(pObject);
  CallSelChangedHook(L);
  return 0;
}

// A selection holding a collection member asks the scripts' dialog instead;
// an error of the dialog reaches the caller, and the hook is not called.
int l_DelSelWithUndoRedo(lua_State* L)
{
  if (SelectObjectsBrush* pBrush = GetSelectionBrush()) {
    // The dialog is asked only while group selection is on. With DisableGroupSelection set,
    // collection members are deleted directly like other objects.
    if (pBrush->HasCollectionMember() && int32_t(Pelgin::Var::vistra::DisableGroupSelection) == 0) {
      lua_getglobal(L, "OpenDlgDeleteGroup");
      // The call takes the function off the stack and leaves one result, which the pop discards,
      // so the stack is as it was before. Nothing is deleted by this branch itself.
      lua_call(L, 0, 1);
      lua_pop(L, 1);
    } else {
      pBrush->DeleteSelection();
    }
  }
  CallSelChangedHook(L);
  return 0;
}

// Unlike l_DelSelWithUndoRedo it neither asks about collections nor calls the hook.
int l_DeleteSelectionWithUndoRedo(lua_State*)
{
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->DeleteSelection();
  return 0;
}

int l_DeleteSelectionWithUndoRedoExceptCollections(lua_State*)
{
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->DeleteSelectionExceptCollections();
  return 0;
}

int l_ClearEditSelUndoRedo(lua_State* L)
{
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->ClearSelectionUndoable();
  CallSelChangedHook(L);
  return 0;
}

int l_ChangeEditSelUndoRedo(lua_State* L)
{
  std::vector<GameObject*> objects;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<std::vector<GameObject*>>(L, &objects); r.pError)
    return ArgError(L, "EDIT::l_ChangeEditSelUndoRedo", r.pError);
  std::vector<GameObject*> present;
  for (GameObject* pObject : objects)
    if (pObject)
      present.push_back(pObject);
  // An empty list is a valid request: ChangeSelection then records an empty selection as the new
  // state and clears the old one unless it is locked.
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->ChangeSelection(present);
  CallSelChangedHook(L);
  return 0;
}

int l_SetSelFilter(lua_State* L)
{
  const char* pText = nullptr;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<const char*>(L, &pText); r.pError)
    return ArgError(L, "EDIT::l_SetSelFilter", r.pError);
  // Null and empty text both turn into "CObject", and the brush and the gizmos get the same
  // result. The gizmos are set even when there is no brush.
  std::string text = pText && *pText ? pText : "CObject";
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->SetFilter(text.c_str());
  SetGizmoFilters(text.c_str());
  return 0;
}

int l_GetSelectionFilter(lua_State* L)
{
  std::vector<Corvel::StrID> filter;
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    filter = pBrush->GetFilter();
  // Covers both a missing brush and a filter that holds no names, so the script gets at least one
  // entry.
  if (filter.empty())
    filter.push_back(Corvel::StrID("CObject"));
  lua_createtable(L, int(filter.size()), 0);
  for (size_t i = 0; i < filter.size(); ++i) {
    if (const char* pName = filter[i].c_str())
      lua_pushstring(L, pName);
    else
      lua_pushnil(L);
    // The name is on top of the stack and the table just below it, hence -2; the call also pops
    // the name. Lua counts from 1, so filter[0] lands at index 1.
    lua_rawseti(L, -2, int(i + 1));
  }
  return 1;
}

int l_SetInvertSelFilter(lua_State* L)
{
  bool bInverted = false;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<bool>(L, &bInverted); r.pError)
    return ArgError(L, "EDIT::l_SetInvertSelFilter", r.pError);
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->SetInverted(bInverted);
  SetGizmoFiltersInverted(bInverted);
  return 0;
}

int l_IsSelectionFilterInverted(lua_State* L)
{
  SelectObjectsBrush* pBrush = GetSelectionBrush();
  lua_pushboolean(L, pBrush && pBrush->IsInverted());
  return 1;
}

int l_ToggleSelectionLock(lua_State* L)
{
  SelectObjectsBrush* pBrush = GetSelectionBrush();
  // The lock can be toggled only while the selection brush is the current one. Otherwise false is
  // returned and the lock keeps its state, so false does not prove that the selection is unlocked.
  if (!pBrush || g_pEditor->GetBrush() != static_cast<IEditBrush*>(pBrush)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  pBrush->SetLocked(!pBrush->IsLocked());
  lua_pushboolean(L, pBrush->IsLocked());
  return 1;
}

int l_SelFilterAccepted(lua_State* L)
{
  const char* pName = nullptr;
  if (Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<const char*>(L, &pName); r.pError)
    return ArgError(L, "EDIT::l_SelFilterAccepted", r.pError);
  SelectObjectsBrush* pBrush = GetSelectionBrush();
  // Inversion plays no part here: a class of a listed kind gives true even when the filter is
  // inverted.
  lua_pushboolean(L, pBrush && pBrush->AcceptsClass(Corvel::StrID(pName ? pName : "")));
  return 1;
}

} // namespace

void RegisterSelectionLua(lua_State* L)
{
  // The empty last entry ends the table, so new functions go before it. The script names differ
  // from the C names in places, as with "AddToSel" and l_AddToEditSel.
  static const luaL_Reg s_Functions[] = {{"GetSel", l_GetSel},
                                         {"GetDraggingObjects", l_GetDraggingObjects},
                                         {"ClearSel", l_ClearSel},
                                         {"AddToSel", l_AddToEditSel},
                                         {"DelSelWithUndoRedo", l_DelSelWithUndoRedo},
                                         {"ClearSelWithUndoRedo", l_ClearEditSelUndoRedo},
                                         {"ChangeSelWithUndoRedo", l_ChangeEditSelUndoRedo},
                                         {"SetSelectionFilter", l_SetSelFilter},
                                         {"GetSelectionFilter", l_GetSelectionFilter},
                                         {"SetInvertSelectionFilter", l_SetInvertSelFilter},
                                         {"IsSelectionFilterInverted", l_IsSelectionFilterInverted},
                                         {"ToggleSelectionLock", l_ToggleSelectionLock},
                                         {"AcceptedBySelectionFilter", l_SelFilterAccepted},
                                         {"DeleteSelectionWithUndoRedo", l_DeleteSelectionWithUndoRedo},
                                         {"DeleteSelectionWithUndoRedoExceptCollections",
                                          l_DeleteSelectionWithUndoRedoExceptCollections},
                                         {}};
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
