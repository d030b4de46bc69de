// Typed value readers: each turns the script value at a stack index into an
// engine value. A reader returns null on success (out written) or a failure text
// naming what was expected and what was found (out, as a rule, untouched).
// No reader raises a script error. Failure texts live in process-wide
// buffers overwritten by the next failure: only the thread holding the game
// lock reads script values, and callers use or copy the text at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace Corvel {
struct Point;
struct Box;
class StrID;
} // namespace Corvel

namespace Pelgin {

class GameObject;
class Entity;
class CXMGrid;

// Registry keys of the metatables of the point and box values.
constexpr int kLuaPointMetaKey = static_cast<int>(0xb8000001u);
constexpr int kLuaBoxMetaKey = static_cast<int>(0xb8000002u);

// An entity state by number or by name (names through "EntityStates").
struct EntityStateIdx
{
  int32_t nIndex = 0;
};
// As EntityStateIdx; a name that is not found gives -1 instead of failing.
struct EntityStateIdxUnchecked
{
  int32_t nIndex = 0;
};
// An entity spot by number or by name (names through "EntitySpots").
struct EntitySpotIdx
{
  int32_t nIndex = 0;
  uint8_t bAllowMissing = 0; // set by the caller: an unknown name succeeds
  uint8_t bValid = 0;        // set by the reader
};
// The caller's array of spline control points, filled from argument 1.
struct SplineControlPoints
{
  Corvel::Point* pPoints = nullptr;
  int32_t nCapacity = 0;
};

// A position that is counted but never read.
struct LuaAny
{
};

// "\narg %d - '%s' expected, got '%s'." in the shared argument-error buffer
// ("expected '%s', got '%s'." while control-point elements are read).
const char* LuaTypeError(int nIndex, lua_State* L, const char* pExpected);
// Formats into the shared argument-error buffer and returns it.
const char* LuaArgError(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
// The shared argument-error buffer (4,096 characters).
char* LuaArgErrorBuffer();
constexpr size_t kLuaArgErrorSize = 4096;

const char* LuaGetInt(lua_State* L, int nIndex, int32_t* pOut);
const char* LuaGetUInt(lua_State* L, int nIndex, uint32_t* pOut);
const char* LuaGetNumberAtTop(lua_State* L, int32_t* pOut);
const char* LuaGetFloat(lua_State* L, int nIndex, float* pOut);
const char* LuaGetBool(lua_State* L, int nIndex, bool* pOut);
// Strings only: numbers are not converted. The pointer stays valid while
// the value is on the stack.
const char* LuaGetString(lua_State* L, int nIndex, const char** pOut);
const char* LuaGetStrID(lua_State* L, int nIndex, Corvel::StrID* pOut);

const char* LuaGetPoint(lua_State* L, int nIndex, Corvel::Point* pOut);
// Points into the script value: valid while the value is on the stack.
const char* LuaGetPointPtr(lua_State* L, int nIndex, const Corvel::Point** pOut);
const char* LuaGetBoxPtr(lua_State* L, int nIndex, const Corvel::Box** pOut);

// A game-object table (its raw field `true` holds the pointer), or false for
// no object.
const char* LuaGetGameObject(lua_State* L, int nIndex, GameObject** pOut);
bool LuaReadObjList(lua_State* L, int nIndex, std::vector<GameObject*>* pOut);
const char* LuaGetObjList(lua_State* L, int nIndex, std::vector<GameObject*>* pOut);
bool LuaReadPointVector(lua_State* L, int nIndex, std::vector<Corvel::Point>* pOut);
const char* LuaGetPointVector(lua_State* L, int nIndex, std::vector<Corvel::Point>* pOut);
bool LuaReadNumberVector(lua_State* L, int nIndex, std::vector<int>* pOut);
const char* LuaGetNumberVector(lua_State* L, int nIndex, std::vector<int>* pOut);
bool LuaReadStringMap(lua_State* L, int nIndex, std::map<std::string, std::string>* pOut);
const char* LuaGetStringMap(lua_State* L, int nIndex, std::map<std::string, std::string>* pOut);
bool LuaReadStringIntMap(lua_State* L, int nIndex, std::map<std::string, int>* pOut);
bool LuaReadIntMap(lua_State* L, int nIndex, std::map<int, int>* pOut);
const char* LuaGetIntMap(lua_State* L, int nIndex, std::map<int, int>* pOut);
// Always reads argument 1.
const char* LuaGetSplineControlPoints(lua_State* L, SplineControlPoints* pOut);
// Always reads argument 1: an entity name or a game object.
const char* LuaGetEntity(lua_State* L, Entity** pOut);
const char* LuaGetEntityState(lua_State* L, int nIndex, EntityStateIdx* pOut);
const char* LuaGetEntityStateUnchecked(lua_State* L, int nIndex, EntityStateIdxUnchecked* pOut);
const char* LuaGetEntitySpot(lua_State* L, int nIndex, EntitySpotIdx* pOut);

// The userdata's payload when its metatable is the registry entry under the
// key (or name), else null. The stack is left as it was.
void* LuaCheckTypedUserdata(int nIndex, lua_State* L, int nKey);
void* LuaCheckNamedUserdata(int nIndex, lua_State* L, const char* pName);
// Pushes the global table and its field, or only nil when the global is no
// table; returns the stack top from before the call.
int LuaGetTableField(lua_State* L, const char* pTable, const char* pField);

} // namespace Pelgin
