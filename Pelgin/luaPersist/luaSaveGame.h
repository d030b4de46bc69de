// The script world inside a save game: a "LUA\0" block at the end of the
// session's persist stream holding the root that the scripts' own
// GetLuaSaveGameData returns, engine objects travelling as their object
// index in the same stream. Runs on the thread owning the script state, one
// save or load at a time. Results are null on success, else an error
// category with the thread's error text set.
#pragma once

#include <cstddef>

#include "Corvel/core/crError.h"

struct lua_State;

namespace Corvel {
class IPersistStream;
} // namespace Corvel

namespace Pelgin {

Corvel::ErrorCategory SaveScriptWorld(Corvel::IPersistStream* pStream);
// A stream without the block loads as success and calls no script.
Corvel::ErrorCategory LoadScriptWorld(Corvel::IPersistStream* pStream);
// Byte sink of the persister; after the first stream error it writes nothing.
int SaveStreamWriter(lua_State* L, const void* pData, size_t uSize, void* pStream);
// Byte source of the reader over a load context (stream and buffer).
const char* SaveStreamReader(lua_State* L, void* pContext, size_t* pSize);
// Registers the globals __indexSavePermanents and __indexLoadPermanents.
void RegisterSaveGamePermanents(lua_State* L);

} // namespace Pelgin
