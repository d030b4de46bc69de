// Forced into the stock io library built for the line-reading benchmark: the
// engine's script configuration offers no popen, so io.popen refuses.
#pragma once

#include <cstdio>

#define lua_popen(L, c, m) ((void)(c), (void)(m), luaL_error(L, "'popen' not supported"), (FILE*)0)
#define lua_pclose(L, file) ((void)(L), (void)(file), 0)
