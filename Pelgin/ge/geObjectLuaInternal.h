// Shared by the files of the game-object script interface: the function
// tables each file contributes, and the readers and reports they share.
#pragma once

#include <cstdint>

#include "lua.hpp"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

class GameObject;

struct ObjectFunction
{
  const char* pName;
  lua_CFunction pfn;
};

// Each table ends with {nullptr, nullptr}.
extern const ObjectFunction g_PlaceGlobals[];
extern const ObjectFunction g_PlaceMethods[];
extern const ObjectFunction g_GroupGlobals[];
extern const ObjectFunction g_GroupMethods[];
extern const ObjectFunction g_StateGlobals[];
extern const ObjectFunction g_StateShared[];
extern const ObjectFunction g_StateMethods[];
extern const ObjectFunction g_PosMethods[];
extern const ObjectFunction g_MotionMethods[];
extern const ObjectFunction g_AttachMethods[];
extern const ObjectFunction g_GeometryMethods[];
extern const ObjectFunction g_SpotGlobals[];
extern const ObjectFunction g_SpotShared[];
extern const ObjectFunction g_SpotMethods[];
extern const ObjectFunction g_FlagGlobals[];
extern const ObjectFunction g_FlagMethods[];
extern const ObjectFunction g_CollectionMethods[];
extern const ObjectFunction g_UserDataMethods[];
extern const ObjectFunction g_FadeGlobals[];
extern const ObjectFunction g_DumpGlobals[];
extern const ObjectFunction g_SightShared[];
extern const ObjectFunction g_SightMethods[];
extern const ObjectFunction g_AnimShared[];
extern const ObjectFunction g_AnimMethods[];
extern const ObjectFunction g_MomentGlobals[];
extern const ObjectFunction g_MomentShared[];
extern const ObjectFunction g_MomentMethods[];
extern const ObjectFunction g_VisualMethods[];
extern const ObjectFunction g_LookatMethods[];
extern const ObjectFunction g_SoundMethods[];

// The persistent flags: entry i is bit i of the map text's flag masks.
struct PersistentFlag
{
  uint32_t uGame;
  uint32_t uEnum;
};
constexpr int kPersistentFlags = 4;
extern const PersistentFlag g_PersistentFlags[kPersistentFlags];

// Reports "<name>: <error>" and returns false when the reader failed or
// gave no object.
bool CheckObjectRead(lua_State* L, const char* pName, const char* pError, GameObject* pObject);

// Reads (object, kinds...) exactly, with CheckObjectRead's report.
template <class... Ks, class... Outs>
bool ReadMethodArgs(lua_State* L, const char* pName, GameObject** ppObject, Outs*... outs)
{
  *ppObject = nullptr;
  const char* pError = LuaReadArgs<GameObject*, Ks...>(L, ppObject, outs...).pError;
  return CheckObjectRead(L, pName, pError, *ppObject);
}

// Reads (object, n) or (object, n, m), by the count; m keeps its value in the short form.
bool ReadObjectIntAndOptionalInt(lua_State* L, const char* pName, GameObject** ppObject, int32_t* pFirst,
                                 int32_t* pSecond);

// The game clock's game time; 0 without a clock.
int32_t GameTimeNow();

// A number or numeric string as an integer, else the default.
int32_t LuaIntOr(lua_State* L, int nIndex, int32_t nDefault);

} // namespace Pelgin
