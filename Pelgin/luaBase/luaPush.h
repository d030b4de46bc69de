// Result pushers: how engine values are handed back to scripts. The "return"
// forms push one value and return 1 so that a binding can end with them; the
// "value" forms push and return nothing. Numbers are 32-bit integers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"

struct lua_State;

namespace Corvel {
struct Box;
} // namespace Corvel

namespace Pelgin {

class GameObject;

// One result of a road query.
struct LuaRoadHit
{
  GameObject* pObject = nullptr;
  Corvel::Point closest; // the closest point on the road
  int32_t nDist = 0;     // world units
};

int LuaPushInt(lua_State* L, int32_t nValue);
// The same 32 bits as a signed number.
int LuaPushUInt(lua_State* L, uint32_t uValue);
// Truncated toward zero.
int LuaPushFloatAsInt(lua_State* L, float fValue);
int LuaPushBool(lua_State* L, uint8_t bValue);
int LuaPushNil(lua_State* L);
// A new table with the strings at 1 to n.
void LuaPushStringVector(lua_State* L, const std::vector<std::string>& strings);
int LuaReturnPoint(lua_State* L, const Corvel::Point& pt);
int LuaReturnBox(lua_State* L, const Corvel::Box& box);
void LuaPushBoxValue(lua_State* L, const Corvel::Box& box);
// A new table of point values at 1 to n (empty for a count below 1).
int LuaPushPointArray(lua_State* L, const Corvel::Point* pPoints, int nCount);
// Containers as new 1-based array tables; each returns 1 and an empty input
// gives an empty table.
int LuaPushPointVector(lua_State* L, const std::vector<Corvel::Point>& points);
int LuaPushIntArray(lua_State* L, const int32_t* pValues, int nCount);
int LuaPushIntVector(lua_State* L, const std::vector<int>& values);
// Every string whole, zero bytes included.
int LuaPushStringArray(lua_State* L, const std::vector<std::string>& strings);
// A null entry leaves its index nil.
int LuaPushCStringArray(lua_State* L, const char* const* ppTexts, int nCount);
// Pushes the two integers, first then second; returns 2.
int LuaReturnIntPair(lua_State* L, const int32_t* pFirst, const int32_t* pSecond);
// A new table {obj, closest_pt, dist}; "obj" is absent without an object.
void LuaPushRoadHit(lua_State* L, const LuaRoadHit& hit);
// A new point value (its metatable from the registry), no return count.
void LuaPushPointValue(lua_State* L, const Corvel::Point& pt);
// A new point (box) value left on the stack top; the caller fills the
// returned block before any script sees it.
Corvel::Point* LuaPushPoint(lua_State* L);
Corvel::Box* LuaPushBox(lua_State* L);
// The object's script table, or nil for null.
int LuaPushGameObject(lua_State* L, GameObject* pObject);
void LuaPushGameObjectValue(lua_State* L, GameObject* pObject);
// A new "objlist" of the non-null objects, in order; nil when the script
// class can't make one (the failure goes to the "Debug" channel).
void LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects);
// Pushes the coroutine on the target state's stack.
int LuaPushThreadTo(lua_State* pThread, lua_State* pTarget);
// Stores the integer under the key in the named global table, creating it.
void LuaSetConst(lua_State* L, const char* pTable, const char* pKey, int32_t nValue);

} // namespace Pelgin
