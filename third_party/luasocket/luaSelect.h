// The engine's select module of LuaSocket: waits for up to 8192 sockets to
// read and 8192 to write (the descriptors may exceed 1023), with select's
// timeout given as the text of a number of seconds and select_ms's in
// milliseconds, plus two persistent socket lists. Script thread only.
#pragma once

#include <cstdint>

struct lua_State;

// LuaSocket's opener of the select functions: installs them into the
// namespace table on the stack top.
extern "C" int select_open(lua_State* L);

namespace Pelgin {

constexpr int32_t kSocketSetSize = 8192;

// A list of socket descriptors; adding to a full list does nothing.
struct SocketList
{
  int32_t nCount = 0;
  int32_t aFds[kSocketSetSize];
};

// The persistent lists that add_read/add_write fill.
const SocketList& GetSelectReadList();
const SocketList& GetSelectWriteList();

} // namespace Pelgin
