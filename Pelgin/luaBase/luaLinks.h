// Registration points through which the script host reaches services of
// subsystems that sit above it (dialogs, the console, game objects, entities,
// value grids, the engine's own script libraries). Each owner fills its entry
// once at boot, before the script state is used from more than one thread;
// an empty entry gives the documented fallback.
#pragma once

#include <atomic>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace Pelgin {

class GameObject;
class Entity;
class CXMGrid;

struct LuaLinks
{
  // Library openers of the state, each run once by LuaCreateState in its
  // place of the opening order. Empty: "profiler", "os" and "io" become empty
  // tables, the table extras add nothing and the base extras only create an
  // empty "utf8" table.
  lua_CFunction pfnOpenProfiler = nullptr;
  lua_CFunction pfnOpenOsIo = nullptr;
  lua_CFunction pfnOpenTableExtras = nullptr;
  lua_CFunction pfnOpenBaseExtras = nullptr;

  // The assertion dialog; true when the user chose to debug. Empty: no dialog.
  bool (*pfnErrorDialog)(const char* pMessage, const char* pDetails) = nullptr;
  // Hands the queued console lines and prompts to the console. Empty: nothing.
  void (*pfnConsoleAddPrompt)() = nullptr;

  // Pushes the object's script table (never null), creating it through the
  // object's class when it has none. Empty: the entry of "__cobjectToCObject"
  // under the pointer, else a new table {[true] = pointer} registered there.
  void (*pfnPushGameObject)(lua_State* L, GameObject* pObject) = nullptr;
  // The entity definition of that name (never empty), or null. Empty: null.
  Entity* (*pfnFindEntityByName)(const char* pName) = nullptr;
  // The entity the object currently uses, or null. Empty: null.
  Entity* (*pfnGetObjectEntity)(GameObject* pObject) = nullptr;
  // The value-grid argument check: the grid at the index, or null with an
  // error text. Empty: every grid argument fails as "'grid' expected ".
  CXMGrid* (*pfnCheckGridArg)(lua_State* L, int nIndex, const char** ppError) = nullptr;
  // Called before the state closes: what calls into it (the UI's script
  // renderers) lets go of it. Empty: nothing.
  void (*pfnStateClosing)(lua_State* L) = nullptr;
};

// The process-wide registration points.
LuaLinks& GetLuaLinks();

// Mirror of config.LuaDebugger (its change callback stores here): errors
// start the script debugger when set.
extern std::atomic<bool> g_bLuaDebugger;

} // namespace Pelgin
