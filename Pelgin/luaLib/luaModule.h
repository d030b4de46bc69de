// Script files and modules read through the engine file system: loading,
// the module searcher of "require", and the engine's base and table extras.
#pragma once

struct lua_State;

namespace Pelgin {

// Compiles a script file of the engine file system under the chunk name "@"
// plus the lower-cased path; leaves the chunk or a message on the stack and
// returns Lua's load status (LUA_ERRFILE when the file can't be read).
int LuaLoadFileFS(lua_State* L, const char* pPath);
// The engine's "loadfile" and "dofile" (exactly one path argument; a wrong
// call is reported and gives nil).
int LuaLoadFile(lua_State* L);
int LuaDoFile(lua_State* L);
// The searcher that replaces the second entry of "package.loaders"; its
// environment must be the "package" table.
int LuaModuleSearcher(lua_State* L);
// Registers "table.foreachv", "table.sortby_field" and "table.sortby_field_descending".
int LuaOpenTableExtras(lua_State* L);
// Registers the engine's base globals, the module searcher and "utf8".
int LuaOpenBaseExtras(lua_State* L);
// Sorts t[1..#t] of the table at index 1 in place by the field under the key
// at index 2 (descending when bDescending), with Lua's own quicksort.
void LuaSortTable(lua_State* L, bool bDescending);

} // namespace Pelgin
