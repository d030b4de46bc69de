// The engine's "io" and "os" script libraries over the engine file system:
// the file-handle type, the error codes scripts see for file-system failures
// and the opener of both libraries. Only the thread owning the global game
// lock calls in here.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Pelgin/game/gameErrorCodes.h"

struct lua_State;

namespace Corvel {
class IBlock;
}

namespace Pelgin {

// Name of the handle metatable in the script registry.
inline constexpr const char kFileHandleMeta[] = "TFileHandle";

// An open file of the "io" library: a full userdata. While pBlock is set the
// handle holds one reference on it.
struct TLineWindow;

struct TFileHandle
{
  Corvel::IBlock* pBlock = nullptr;
  uint32_t uPosition = 0;        // next read or write; may lie beyond the end
  TLineWindow* pWindow = nullptr; // line reading's bytes and line ends found ahead; owned
};

// Pushes nil, the error text and its code; returns 3.
int LuaPushFSError(lua_State* L, Corvel::ErrorCategory pError);
// Pushes true for success, else the three failure results; returns the count.
int LuaPushFSResult(lua_State* L, Corvel::ErrorCategory pError);

// The handle at the index when it is a TFileHandle, else null (no error).
TFileHandle* LuaToFileHandle(lua_State* L, int nIndex);
// An open handle, else Lua's argument error ("bad file" or "attempt to use a
// closed file").
TFileHandle* LuaCheckOpenFile(lua_State* L, int nIndex);
// Pushes a new handle over the block (taking a reference; null gives a
// closed handle).
TFileHandle* LuaPushFileHandle(lua_State* L, Corvel::IBlock* pBlock, uint32_t uPosition);
// The engine file system's open bits for a script open mode ("r", "w+", "~r"...).
uint32_t LuaOpenModeBits(const char* pMode);

// Opens "os" and "io" as globals (the state's library opener).
int LuaOpenOsIo(lua_State* L);
// Registers the "os" table on the stack's top (left there).
void LuaRegisterOs(lua_State* L);
// Creates the "TFileHandle" metatable and leaves it on the stack.
void LuaCreateFileMeta(lua_State* L);

// Installs the engine's io/os, table and base extras as the script host's
// library openers, and the script translator of bracketed texts. Call once at
// boot before the state is created.
void LuaInstallEngineLibraries();

} // namespace Pelgin
