// The scripts' attachments: putting an object on a spot of another, taking
// it off, and listing what an object carries (of a class, when asked).
#include <mutex>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::StrID;

// Puts the attachment functions in reach of scripts as object methods. Each one reads its
// arguments with ReadMethodArgs, acts on the object and returns the number of values it pushed; a
// failed read gives nil, 0 or false depending on the function. The listing functions share
// ReadChildren, which copies the matching children into a vector under g_AttachLock, so the Lua
// table is built from the copy after the lock is released.
int l_Attach(lua_State* L)
{
  const char* pName = "Pelgin::l_AttachObject";
  GameObject* pParent = nullptr;
  GameObject* pChild = nullptr;
  int32_t nSpot = -1;
  if (!ReadMethodArgs<GameObject*, int32_t>(L, pName, &pParent, &pChild, &nSpot))
    return LuaPushNil(L);
  // A loop of parents would have every walk over the hierarchy run forever.
  if (pChild && pParent->IsSelfOrAncestor(pChild)) {
    LuaReportFuncError(L, pName, "an object cannot carry itself or one of its ancestors");
    return LuaPushNil(L);
  }
  pParent->Attach(pChild, nSpot);
  return 0;
}

int l_Detach(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_DetachObject", &pObject))
    return LuaPushNil(L);
  pObject->DetachFromParent();
  return 0;
}

int l_GetParent(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetParent", &pObject))
    return LuaPushNil(L);
  return LuaPushGameObject(L, pObject->Ex().m_pParent);
}

int l_GetNumAttaches(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetNumAttaches", &pObject))
    return LuaPushInt(L, 0);
  // The child list is shared, so even its size is read under the lock. The count can be out of
  // date as soon as the function returns.
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  return LuaPushInt(L, int32_t(pObject->Ex().m_attaches.size()));
}

int l_GetAttach(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetAttach", &pObject, &nIndex))
    return LuaPushNil(L);
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  // Scripts count from 1 and the list from 0: index 1 reads child 0, index 3 reads child 2. Zero
  // and negative indices become a null object here without a call to GetAttachedChild.
  return LuaPushGameObject(L, nIndex >= 1 ? pObject->GetAttachedChild(nIndex - 1) : nullptr);
}

// The children of the class (all without one), in list order; false after a report.
bool ReadChildren(lua_State* L, const char* pName, std::vector<GameObject*>& out)
{
  GameObject* pObject = nullptr;
  StrID cls;
  // With the object alone, cls keeps its empty start value and the loop below takes every child.
  bool bRead = lua_gettop(L) == 1 ? ReadMethodArgs<>(L, pName, &pObject)
                                  : ReadMethodArgs<StrID>(L, pName, &pObject, &cls);
  if (!bRead)
    return false;
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  // A child that has no class passes when no class was asked for, but is left out of a filtered
  // list.
  for (GameObject* pChild : pObject->Ex().m_attaches)
    if (cls.IsEmpty() || (pChild->m_pClass && IsKindOf(pChild->m_pClass->m_Name, cls)))
      out.push_back(pChild);
  return true;
}

int l_GetFirstAttach(lua_State* L)
{
  std::vector<GameObject*> children;
  if (!ReadChildren(L, "Pelgin::l_GetFirstAttach", children))
    return LuaPushBool(L, false);
  // No match returns no value at all, while a failed read returns false.
  return children.empty() ? 0 : LuaPushGameObject(L, children.front());
}

int l_GetAttaches(lua_State* L)
{
  std::vector<GameObject*> children;
  if (!ReadChildren(L, "Pelgin::l_GetAttaches", children))
    return LuaPushBool(L, false);
  LuaPushObjList(L, children);
  return 1;
}

} // namespace

// The table carries no count: the pair of nulls marks its end, so new entries go before it.
const ObjectFunction g_AttachMethods[] = {{"Attach", &l_Attach},
                                          {"Detach", &l_Detach},
                                          {"GetParent", &l_GetParent},
                                          {"GetNumAttaches", &l_GetNumAttaches},
                                          {"GetAttach", &l_GetAttach},
                                          {"GetFirstAttach", &l_GetFirstAttach},
                                          {"GetAttaches", &l_GetAttaches},
                                          {nullptr, nullptr}};

} // namespace Pelgin
