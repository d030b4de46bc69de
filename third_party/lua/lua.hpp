// The script language's headers for C++ code. The API already has C linkage
// through the build's luaconf.h.
#pragma once
#include "lua.h"
#include "lualib.h"
#include "lauxlib.h"
