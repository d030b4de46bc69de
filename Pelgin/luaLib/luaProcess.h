// Process execution and sleeping for scripts ("os.exec", "os.sleep").
#pragma once

struct lua_State;

namespace Pelgin {

// os.exec(command or options table): runs a program; see luaProcess.cpp.
int LuaExec(lua_State* L);
// os.sleep(milliseconds): suspends the calling thread.
int LuaSleep(lua_State* L);

} // namespace Pelgin
