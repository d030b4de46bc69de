// The script-world persister: writes a graph of script values (tables,
// functions with shared upvalues, coroutines, userdata) into one byte stream
// and rebuilds it. Values listed in a permanents table travel as their keys.
// Both directions run on the thread owning the state and raise script errors
// on failure: callers outside scripts run them in a protected call. The
// reader treats its bytes as hostile: every count, index and code block is
// checked and bad data raises "Persisted data is damaged: ...".
#pragma once

#include <cstddef>

#include "lua.hpp"

namespace Pelgin {

// Byte source of the reader: on entry *pSize is the count still wanted; returns
// a block and its length in *pSize (may be shorter or longer), or null / 0 at
// the end of the data.
using PlutoReader = const char* (*)(lua_State* L, void* pContext, size_t* pSize);

// Deepest nesting of records either direction accepts.
constexpr int kPlutoMaxDepth = 1500;

// Writes the value on top of the stack with the permanents table at 1 (the
// stack holds exactly these two) through pfnWrite; leaves the stack as found.
void pluto_persist_value(lua_State* L, lua_Writer pfnWrite, void* pContext);
// Reads one root with the inverse permanents table at 1 (the only value on the
// stack); leaves permanents table and root.
void pluto_unpersist_value(lua_State* L, PlutoReader pfnRead, void* pContext);
// Registers the global table "pluto" with persist, unpersist and getparams.
int luaopen_pluto(lua_State* L);

} // namespace Pelgin
