// The scripts' view of an object's two flag words, of its extension record's
// cookie and born time, of collections and the one collection lock, and the
// map text's re-applying of the per-object flag differences.
#include <atomic>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

// Gives scripts masked reads of the flag words, set and clear operations, and the collection
// functions. Reads go through GetMasked and writes through ApplyBits, so each Lua function
// supplies only its name and a member pointer. Row i of the table below gives the game flag and
// the enumeration flag that bit i of a difference mask stands for, so moving rows changes what
// stored masks mean. The two globals work on the last placed object and must run after it is
// placed. Collection members are found by a visitor sent over the whole map.
const PersistentFlag g_PersistentFlags[kPersistentFlags] = {
    {gofOccludes, efWalkable},
    {gofMirrored, efBlockPass},
    {gofNoShadowCast, efCollision},
    {gofNoSunShadow, efVisibleInRefl},
};

namespace {

// The editor keeps one locked collection for the whole run; 0 = none.
std::atomic<int32_t> s_nLockedCollection{0};
// Each hook is tested on its own. Installing only one would have reads and writes of the lock go
// to different places.
CollectionLockHooks s_LockHooks; // set and read under g_GameLock

// Returns the count of pushed values, so a Lua function can end with return PushInt(...).
int PushInt(lua_State* L, int32_t n)
{
  lua_pushinteger(L, n);
  return 1;
}

// (object [, mask]): the word AND the mask, -1 without one.
int GetMasked(lua_State* L, const char* pName, FlagWord GameObject::*pWord)
{
  GameObject* pObject = nullptr;
  uint32_t uMask = 0xffffffffu;
  bool bRead = lua_gettop(L) == 2 ? ReadMethodArgs<uint32_t>(L, pName, &pObject, &uMask)
                                  : ReadMethodArgs<>(L, pName, &pObject);
  // A failed read looks the same to the script as a word with none of the asked bits set.
  if (!bRead)
    return PushInt(L, 0);
  // PushInt takes a signed number and would turn a word with bit 31 set into a negative one, hence
  // the unsigned push.
  return LuaPushUInt(L, (pObject->*pWord).Load() & uMask);
}

// (object, bits): one flag operation, nil after a failed read.
int ApplyBits(lua_State* L, const char* pName, void (GameObject::*pfn)(uint32_t))
{
  GameObject* pObject = nullptr;
  uint32_t uBits = 0;
  if (!ReadMethodArgs<uint32_t>(L, pName, &pObject, &uBits)) {
    lua_pushnil(L);
    return 1;
  }
  (pObject->*pfn)(uBits);
  return 0;
}

int l_GetFlags(lua_State* L) { return GetMasked(L, "Pelgin::l_GetFlags", &GameObject::m_gameFlags); }
int l_GetEnumFlags(lua_State* L) { return GetMasked(L, "Pelgin::l_GetEnumFlags", &GameObject::m_enumFlags); }
int l_SetFlags(lua_State* L) { return ApplyBits(L, "Pelgin::l_SetFlags", &GameObject::SetFlags); }
int l_ClearFlags(lua_State* L) { return ApplyBits(L, "Pelgin::l_ClearFlags", &GameObject::ClearFlags); }
int l_SetEnumFlags(lua_State* L) { return ApplyBits(L, "Pelgin::l_SetEnumFlags", &GameObject::SetEnumFlags); }
int l_ClearEnumFlags(lua_State* L) { return ApplyBits(L, "Pelgin::l_ClearEnumFlags", &GameObject::ClearEnumFlags); }

// The hierarchy forms differ from the plain ones only in the member function handed to ApplyBits.
int l_SetHierarchyFlags(lua_State* L)
{
  return ApplyBits(L, "Pelgin::l_SetHierarchyFlags", &GameObject::SetHierarchyFlags);
}

int l_ClearHierarchyFlags(lua_State* L)
{
  return ApplyBits(L, "Pelgin::l_ClearHierarchyFlags", &GameObject::ClearHierarchyFlags);
}

int l_SetHierarchyEnumFlags(lua_State* L)
{
  return ApplyBits(L, "Pelgin::l_SetHierarchyEnumFlags", &GameObject::SetHierarchyEnumFlags);
}

int l_ClearHierarchyEnumFlags(lua_State* L)
{
  return ApplyBits(L, "Pelgin::l_ClearHierarchyEnumFlags", &GameObject::ClearHierarchyEnumFlags);
}

int l_GetCookie(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetCookie", &pObject)) {
    lua_pushnil(L);
    return 1;
  }
  // A failed read above gives nil, so it cannot be mistaken for a cookie of 0.
  return PushInt(L, pObject->Ex().m_cookie);
}

int l_GetBornTime(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetBornTime", &pObject))
    return PushInt(L, 0);
  return PushInt(L, pObject->Ex().m_tBorn);
}

// Toggles flag i of the table (game or enumeration flags) for each bit i of
// the mask, against the word as it was before the first toggle; true when
// some bit was handled.
bool TogglePersistent(GameObject* pObject, uint32_t uMask, bool bEnum)
{
  // One copy of the word decides all the toggles, so a change made for one row cannot turn the
  // choice for a later row.
  const uint32_t uBefore = bEnum ? pObject->m_enumFlags : pObject->m_gameFlags;
  void (GameObject::*pfnSet)(uint32_t) = bEnum ? &GameObject::SetEnumFlags : &GameObject::SetFlags;
  void (GameObject::*pfnClear)(uint32_t) = bEnum ? &GameObject::ClearEnumFlags : &GameObject::ClearFlags;
  bool bHandled = false;
  // Mask 5 picks rows 0 and 2, which for game flags are gofOccludes and gofNoShadowCast. If the
  // word holds only the first, that one is cleared and the second is set. Bits at or above
  // kPersistentFlags are ignored and do not make the result true.
  for (int i = 0; i < kPersistentFlags; ++i) {
    if (!(uMask & (1u << i)))
      continue;
    uint32_t uFlag = bEnum ? g_PersistentFlags[i].uEnum : g_PersistentFlags[i].uGame;
    (pObject->*((uBefore & uFlag) ? pfnClear : pfnSet))(uFlag);
    bHandled = true;
  }
  return bHandled;
}

// The passability of the object's surfaces changed with its flags.
void NotifySurfaceFlags(GameObject* pObject, uint32_t uEnumMask)
{
  Realm* pRealm = GetRealm();
  Corvel::Box box;
  // An object without surfaces, off the map or without a surfaces box has nothing to announce.
  // GetSurfacesBox comes last because it fills box, which is used only when every test has passed.
  if (!pRealm || !(pObject->m_enumFlags & efSurfaces) || pObject->m_pos == InvalidPos ||
      !pObject->GetSurfacesBox(box))
    return;
  // The mask holds row numbers of g_PersistentFlags, not enumeration flags. 5 covers rows 0 and 2,
  // efWalkable and efCollision, and either of them adds esBlockPass. Mask 4 thus goes on as 4 with
  // esBlockPass, while mask 2 goes on as it is.
  uint32_t uSurfaces = uEnumMask | ((uEnumMask & 5) ? esBlockPass : 0);
  pRealm->OnBoxChanged(box, uSurfaces);
}

int l_OverridePersistentFlags(lua_State* L)
{
  // The script passes only the two masks; the object is whichever was placed last, and without one
  // the call does nothing.
  GameObject* pObject = GetLastPlacedObject();
  if (!pObject)
    return 0;
  // A missing mask counts as 0 and toggles nothing. The masks are differences and not values, so a
  // second call with the same masks would flip the same flags back.
  uint32_t uGameMask = uint32_t(LuaIntOr(L, 1, 0)), uEnumMask = uint32_t(LuaIntOr(L, 2, 0));
  TogglePersistent(pObject, uGameMask, false);
  // Only handled enumeration bits lead to a surface notice, and it must follow the toggles because
  // it tests the object's current flags.
  if (TogglePersistent(pObject, uEnumMask, true))
    NotifySurfaceFlags(pObject, uEnumMask);
  return 0;
}

// Collections.

// The collection object's "_Index"; 0 when missing or not a number.
int32_t CollectionIndexOf(lua_State* L, GameObject* pCollection)
{
  int nTop = lua_gettop(L);
  pCollection->PushLuaField(L, "_Index");
  // The field counts as found only when at least two values were pushed, the field being the top
  // one. With nTop 1, a top of 3 is read and a top of 2 gives 0.
  int32_t nIndex = lua_gettop(L) > nTop + 1 ? LuaIntOr(L, -1, 0) : 0;
  // Drops whatever was pushed in either case, so the caller's arguments are again all there is on
  // the stack.
  lua_settop(L, nTop);
  return nIndex;
}

// Members of one collection; the map passes only objects in some collection.
class CollectionEnum : public IMapEnum
{
public:
  explicit CollectionEnum(int32_t nIndex, std::vector<GameObject*>* pOut) : m_nIndex(nIndex), m_pOut(pOut) {}

  // Returns kContinue for members and others alike, since members can be anywhere in the map and
  // the walk has to reach its end.
  int32_t Visit(GameObject* pObject) override
  {
    if (pObject->GetCollectionIndex() != m_nIndex)
      return kContinue;
    // Counted whether or not a list was given, so the same visitor serves both counting and
    // listing.
    ++m_nCount;
    if (m_pOut)
      m_pOut->push_back(pObject);
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return efInCollection; }

  // Starts as 0 in the callers below; VisitCollection writes the real index before the walk.
  int32_t m_nIndex;
  int32_t m_nCount = 0;
  std::vector<GameObject*>* m_pOut; // null: count only
};

// Reads the collection argument and visits its members; false after a report.
bool VisitCollection(lua_State* L, const char* pName, CollectionEnum& visitor)
{
  GameObject* pCollection = nullptr;
  if (!ReadMethodArgs<>(L, pName, &pCollection))
    return false;
  // Must be set before the walk, because Visit compares each object with it.
  visitor.m_nIndex = CollectionIndexOf(L, pCollection);
  // Without a realm map nothing is visited and the result is still true: the script gets an empty
  // list or a count of 0, not nil.
  if (IMap* pMap = GetRealmMap())
    pMap->EnumAllObjects(visitor);
  return true;
}

int l_GetCollectionObjects(lua_State* L)
{
  std::vector<GameObject*> members;
  // The visitor only borrows members, which is declared first and so outlives it.
  CollectionEnum visitor(0, &members);
  if (!VisitCollection(L, "Pelgin::l_GetCollectionObjects", visitor)) {
    lua_pushnil(L);
    return 1;
  }
  LuaPushObjList(L, members);
  return 1;
}

int l_CountCollectionObjects(lua_State* L)
{
  CollectionEnum visitor(0, nullptr);
  if (!VisitCollection(L, "Pelgin::l_CountCollectionObjects", visitor)) {
    lua_pushnil(L);
    return 1;
  }
  return PushInt(L, visitor.m_nCount);
}

int l_LockCollection(lua_State* L)
{
  GameObject* pCollection = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_LockCollection", &pCollection))
    return PushInt(L, 0);
  int32_t nIndex = CollectionIndexOf(L, pCollection);
  // Locking works as a switch. With 3 locked, asking for 3 gives 0 and unlocks, while asking for 5
  // moves the lock to 5. The script gets the new state back.
  int32_t nLock = GetLockedCollection() == nIndex ? 0 : nIndex;
  SetLockedCollection(nLock);
  return PushInt(L, nLock);
}

int l_GetLockedCollectionIndex(lua_State* L)
{
  int32_t nLock = GetLockedCollection();
  // In Lua 0 counts as true, so no lock is returned as nil and a script can test the result
  // directly.
  if (nLock == 0)
    lua_pushnil(L);
  else
    lua_pushinteger(L, nLock);
  return 1;
}

int l_UnlockAllCollections(lua_State*)
{
  SetLockedCollection(0);
  return 0;
}

int l_GetCollectionIndex(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetCollectionIndex", &pObject))
    return PushInt(L, 0);
  return PushInt(L, pObject->GetCollectionIndex());
}

int l_SetCollectionIndex(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetCollectionIndex", &pObject, &nIndex))
    return PushInt(L, 0);
  // Success returns no value; the 0 above is pushed only after a failed read.
  pObject->SetCollectionIndex(nIndex);
  return 0;
}

int l_SetSavedCollection(lua_State* L)
{
  // Like the flag masks, this applies to the last placed object, and a missing argument sets index
  // 0.
  if (GameObject* pObject = GetLastPlacedObject())
    pObject->SetCollectionIndex(LuaIntOr(L, 1, 0));
  return 0;
}

} // namespace

// Once pfnGet is installed the atomic value is no longer consulted. Code in this file asks for the
// lock through this function, so it sees the same answer as outside callers.
int32_t GetLockedCollection()
{
  return s_LockHooks.pfnGet ? s_LockHooks.pfnGet() : s_nLockedCollection.load();
}

void SetLockedCollection(int32_t nIndex)
{
  if (s_LockHooks.pfnSet)
    s_LockHooks.pfnSet(nIndex);
  else
    s_nLockedCollection.store(nIndex);
}

// Replaces both hooks together. The locked index held so far is not handed over to the new hooks.
void SetCollectionLockHooks(const CollectionLockHooks& hooks) { s_LockHooks = hooks; }

// These take no object argument, which is why they are globals and not methods.
const ObjectFunction g_FlagGlobals[] = {{"OverridePersistentFlags", &l_OverridePersistentFlags},
                                        {"SetSavedCollection", &l_SetSavedCollection},
                                        {nullptr, nullptr}};

const ObjectFunction g_FlagMethods[] = {{"GetFlags", &l_GetFlags},
                                        {"SetFlags", &l_SetFlags},
                                        {"ClearFlags", &l_ClearFlags},
                                        {"SetHierarchyFlags", &l_SetHierarchyFlags},
                                        {"ClearHierarchyFlags", &l_ClearHierarchyFlags},
                                        {"GetEnumFlags", &l_GetEnumFlags},
                                        {"SetEnumFlags", &l_SetEnumFlags},
                                        {"ClearEnumFlags", &l_ClearEnumFlags},
                                        {"SetHierarchyEnumFlags", &l_SetHierarchyEnumFlags},
                                        {"ClearHierarchyEnumFlags", &l_ClearHierarchyEnumFlags},
                                        {"GetCookie", &l_GetCookie},
                                        {"GetBornTime", &l_GetBornTime},
                                        {"GetCollectionIndex", &l_GetCollectionIndex},
                                        {"_SetCollectionIndex", &l_SetCollectionIndex},
                                        {nullptr, nullptr}};

// GetLockedCollectionIndex and UnlockAllCollections ignore the collection they are called on, as
// there is a single lock.
const ObjectFunction g_CollectionMethods[] = {{"GetObjects", &l_GetCollectionObjects},
                                              {"CountObjects", &l_CountCollectionObjects},
                                              {"_LockInternal", &l_LockCollection},
                                              {"GetLockedCollectionIndex", &l_GetLockedCollectionIndex},
                                              {"UnlockAllCollections", &l_UnlockAllCollections},
                                              {nullptr, nullptr}};

} // namespace Pelgin
