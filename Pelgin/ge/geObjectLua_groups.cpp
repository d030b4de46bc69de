// The scripts' group functions over the process-wide group registry.
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// The handles of a script object list, or a report and false.
bool ReadHandleList(lua_State* L, const char* pName, ObjList& list)
{
  std::vector<GameObject*> objects;
  // The read hands back its error text instead of reporting it, so the report is made here under
  // the Lua function's own name.
  if (const char* pError = LuaReadArgs<std::vector<GameObject*>>(L, &objects).pError) {
    LuaReportFuncError(L, pName, pError);
    return false;
  }
  // Null entries are skipped, so a list with gaps still works for the objects it does hold. The
  // list keeps handles, not the pointers that were read.
  for (GameObject* pObject : objects)
    if (pObject)
      list.Add(pObject->m_handle);
  return true;
}

// Used after a failed read, which leaves nil as the mark of failure; functions that only act
// return no value on success.
int ReturnNil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

int l_Group(lua_State* L)
{
  ObjList list;
  if (!ReadHandleList(L, "Pelgin::l_Group", list))
    return ReturnNil(L);
  GroupObjects(list);
  return 0;
}

int l_Ungroup(lua_State* L)
{
  ObjList list;
  if (!ReadHandleList(L, "Pelgin::l_Ungroup", list))
    return ReturnNil(L);
  UngroupObjects(list);
  return 0;
}

// Takes no arguments and works on the whole registry, as does the cleanup below.
int l_GenerateGroupIDs(lua_State*)
{
  GenerateGroupIDs();
  return 0;
}

int l_CleanupGroupIDs(lua_State*)
{
  CleanupGroupIDs();
  return 0;
}

int l_SetGroupID(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nID = -1;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetGroupID", &pObject, &nID))
    return ReturnNil(L);
  SetGroupID(pObject, nID);
  return 0;
}

int l_GetGroupID(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetGroupID", &pObject))
    return ReturnNil(L);
  lua_pushinteger(L, GetGroupID(pObject));
  return 1;
}

int l_IsGrouped(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_IsGrouped", &pObject))
    return ReturnNil(L);
  // A failed read returns nil, which a plain Lua test treats like false; only a comparison with
  // nil tells the two apart.
  lua_pushboolean(L, IsGrouped(pObject));
  return 1;
}

int l_GetObjectsInGroup(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetObjectsInGroup", &pObject))
    return ReturnNil(L);
  LuaPushObjList(L, GetObjectsInGroup(pObject));
  return 1;
}

} // namespace

// Functions that take a list or nothing are globals; those that start from one object are in the
// method table below.
const ObjectFunction g_GroupGlobals[] = {{"Group", &l_Group},
                                         {"Ungroup", &l_Ungroup},
                                         {"GenerateGroupIDs", &l_GenerateGroupIDs},
                                         {"CleanupGroupIDs", &l_CleanupGroupIDs},
                                         {nullptr, nullptr}};

const ObjectFunction g_GroupMethods[] = {{"IsGrouped", &l_IsGrouped},
                                         {"GetGroupID", &l_GetGroupID},
                                         {"SetGroupID", &l_SetGroupID},
                                         {"GetObjectsInGroup", &l_GetObjectsInGroup},
                                         {nullptr, nullptr}};

} // namespace Pelgin
