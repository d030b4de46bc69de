# Static libraries of the script language and the two C libraries offered to
# scripts, compiled from the unpacked upstream sources in third_party/src.

set(VERDANO_DEPS_DIR "${CMAKE_SOURCE_DIR}/third_party/src" CACHE PATH "Unpacked third-party sources")
set(_lua_src "${VERDANO_DEPS_DIR}/lua-5.1.5/src")
set(_lua_gen "${CMAKE_BINARY_DIR}/lua-gen")
if(NOT EXISTS "${_lua_src}/lvm.c")
  message(FATAL_ERROR "Lua sources missing in ${_lua_src}: run scripts/setup.sh")
endif()

# The build's own luaconf.h replaces the upstream one; the headers are copied
# next to it so that nothing can pick up the upstream configuration. The
# internal headers come along: the script-world persister works on them.
file(MAKE_DIRECTORY "${_lua_gen}/include")
file(GLOB _lua_headers "${_lua_src}/*.h")
foreach(_h ${_lua_headers})
  get_filename_component(_hn "${_h}" NAME)
  if(NOT _hn STREQUAL "luaconf.h")
    configure_file("${_h}" "${_lua_gen}/include/${_hn}" COPYONLY)
  endif()
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/third_party/lua/luaconf.h" "${_lua_gen}/include/luaconf.h" COPYONLY)
configure_file("${CMAKE_SOURCE_DIR}/third_party/lua/lua.hpp" "${_lua_gen}/include/lua.hpp" COPYONLY)

# Copies a Lua source into the build tree as C++ with some of its code
# replaced; each named change has its texts in _<change>_old and
# _<change>_new, and the old text must be found where it was expected.
function(verdano_patch_lua name)
  file(READ "${_lua_src}/${name}.c" _text)
  foreach(_what ${ARGN})
    string(FIND "${_text}" "${_${_what}_old}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "${name}.c: the ${_what} code is not where it was expected")
    endif()
    string(REPLACE "${_${_what}_old}" "${_${_what}_new}" _text "${_text}")
  endforeach()
  file(WRITE "${_lua_gen}/${name}.c.new" "${_text}")
  configure_file("${_lua_gen}/${name}.c.new" "${_lua_gen}/${name}.cpp" COPYONLY)
endfunction()

# Numeric for loops over 32-bit integers: the loop enters only when the first
# index is within the limit and stops before its index would wrap around, so a
# loop up to 2147483647 ends.
set(_forloop_old "if (luai_numlt(0, step) ? luai_numle(idx, limit)\n                                : luai_numle(limit, idx)) {")
set(_forloop_new "if (luai_forcontinue(nvalue(ra), step, limit)) {")
set(_forprep_old "setnvalue(ra, luai_numsub(nvalue(ra), nvalue(pstep)));\n        dojump(L, pc, GETARG_sBx(i));")
set(_forprep_new "if (luai_forenter(nvalue(ra), nvalue(pstep), nvalue(plimit))) {\n          setnvalue(ra+3, nvalue(ra));\n        }\n        else dojump(L, pc, GETARG_sBx(i) + 1);")
verdano_patch_lua(lvm forloop forprep)

# tonumber with a base reads 32-bit patterns: a magnitude beyond 0xFFFFFFFF is
# no number (luaconf.h holds the reader).
set(_based_old "n = strtoul(s1, &s2, base);")
set(_based_new "n = luai_str2bits(s1, &s2, base, 0);")
verdano_patch_lua(lbaselib based)

# A decimal literal beyond 2147483647 does not compile, except 2147483648
# right after a minus sign: read as -2147483648, it gives the same 32-bit
# result for "-2147483648" and for "x -2147483648".
set(_numeral_old "  if (!luaO_str2d(luaZ_buffer(ls->buff), &seminfo->r))  /* format error? */")
set(_numeral_new "  if (ls->t.token == '-' && strcmp(luaZ_buffer(ls->buff), \"2147483648\") == 0)\n    seminfo->r = -2147483647 - 1;\n  else if (!luaO_str2d(luaZ_buffer(ls->buff), &seminfo->r))")
verdano_patch_lua(llex numeral)

# The string table's resize allocates its new bucket array between two calls
# of the host's hook (luaconf.h), the second one also when the allocation
# raises an error: an allocator the host installed may need to know.
set(_buckethead_old "#include <string.h>")
set(_buckethead_new "#include <atomic>\n#include <string.h>")
set(_buckethook_old "void luaS_resize (lua_State *L, int newsize) {")
set(_buckethook_new "static std::atomic<lua_BucketHook> luai_buckethook(0);
LUA_API void lua_setbuckethook (lua_BucketHook hook) { luai_buckethook.store(hook); }
/* Both calls go to the hook read at the first: an error unwinds through the destructor. */
struct luai_BucketHookScope {
  lua_BucketHook hook;
  luai_BucketHookScope () : hook(luai_buckethook.load()) { if (hook) hook(1); }
  ~luai_BucketHookScope () { if (hook) hook(0); }
};
void luaS_resize (lua_State *L, int newsize) {")
set(_bucketalloc_old "  newhash = luaM_newvector(L, newsize, GCObject *);")
set(_bucketalloc_new "  {\n    luai_BucketHookScope hook;\n    newhash = luaM_newvector(L, newsize, GCObject *);\n  }")
verdano_patch_lua(lstring buckethead buckethook bucketalloc)

set(_lua_core lapi lcode ldebug ldo ldump lfunc lgc lmem lobject lopcodes
    lparser lstate ltable ltm lundump lzio lauxlib ldblib
    lstrlib ltablib loadlib)
set(_lua_files "${_lua_gen}/lvm.cpp" "${_lua_gen}/lbaselib.cpp" "${_lua_gen}/llex.cpp"
    "${_lua_gen}/lstring.cpp")
foreach(_f ${_lua_core})
  configure_file("${_lua_src}/${_f}.c" "${_lua_gen}/${_f}.cpp" COPYONLY)
  list(APPEND _lua_files "${_lua_gen}/${_f}.cpp")
endforeach()
add_library(lua51 STATIC ${_lua_files})
target_include_directories(lua51 SYSTEM PUBLIC "${_lua_gen}/include")
# Signed overflow wraps in the core too (table keys, string lengths).
target_compile_options(lua51 PRIVATE -w -fwrapv)
verdano_third_party_flags(lua51)

# LuaSocket without its select.c: the engine's select module
# (third_party/luasocket) takes its place, waiting with poll() on up to 8192
# sockets per set. SOCKET_POLL keeps the single-socket waits of usocket.c on
# poll() as well (select() ends at descriptor 1023).
set(_socket_src "${VERDANO_DEPS_DIR}/luasocket-3.1.0/src")
add_library(luasocket_select OBJECT "${CMAKE_SOURCE_DIR}/third_party/luasocket/luaSelect.cpp")
target_include_directories(luasocket_select PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_options(luasocket_select PRIVATE -Wall -Wextra)
target_link_libraries(luasocket_select PRIVATE lua51)
add_library(luasocket STATIC
  ${_socket_src}/luasocket.c ${_socket_src}/timeout.c ${_socket_src}/buffer.c
  ${_socket_src}/io.c ${_socket_src}/auxiliar.c ${_socket_src}/compat.c
  ${_socket_src}/options.c ${_socket_src}/inet.c ${_socket_src}/except.c
  ${_socket_src}/tcp.c ${_socket_src}/udp.c ${_socket_src}/usocket.c
  $<TARGET_OBJECTS:luasocket_select>)
target_include_directories(luasocket SYSTEM PUBLIC "${_socket_src}")
target_compile_definitions(luasocket PRIVATE LUASOCKET_API= SOCKET_POLL)
target_compile_options(luasocket PRIVATE -w -fexceptions)
verdano_third_party_flags(luasocket)
# Corvel gives the select module its descriptor wait (Corvel/os).
target_link_libraries(luasocket PUBLIC lua51 Corvel)

set(_lfs_src "${VERDANO_DEPS_DIR}/lua-filesystem-1.8.0/src")
add_library(lfs STATIC ${_lfs_src}/lfs.c)
target_include_directories(lfs SYSTEM PUBLIC "${_lfs_src}")
target_compile_options(lfs PRIVATE -w -fexceptions)
verdano_third_party_flags(lfs)
target_link_libraries(lfs PUBLIC lua51)
