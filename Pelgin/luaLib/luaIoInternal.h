// Pieces shared by the source files of the "io" and "os" libraries.
#pragma once

#include <cstdint>

struct lua_State;

namespace Pelgin::IoLib {

// The file functions (luaIo_rw.cpp).
int l_read(lua_State* L);
int l_file_read(lua_State* L);
int l_write(lua_State* L);
int l_file_write(lua_State* L);
int l_lines(lua_State* L);
int l_file_lines(lua_State* L);
int l_flush(lua_State* L);
int l_file_seek(lua_State* L);

// The file-system queries (luaIoQuery.cpp).
int l_gettmpfilename(lua_State* L);
int l_listfiles(lua_State* L);
int l_exists(lua_State* L);
int l_createpath(lua_State* L);
int l_getmetadata(lua_State* L);
int l_getsize(lua_State* L);

// Releases the handle's block and its line window; the handle is closed after.
void ReleaseFileHandle(struct TFileHandle* h);
// Forgets the bytes kept for line reading (the file was written).
void DropLineWindow(struct TFileHandle* h);

// The default input or output ("_input"/"_output" of the handle metatable,
// the io functions' upvalue), validated as argument nArg.
struct TFileHandle* CheckDefaultFile(lua_State* L, const char* pKey, int nArg);

// The "os" functions' registration table (luaOs.cpp).
void RegisterOs(lua_State* L);

} // namespace Pelgin::IoLib
