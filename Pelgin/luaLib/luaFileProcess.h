// Script functions over files, processes and the file system's statistics,
// and the player profile, packed data and digests. They are entries of the
// utility globals and report reader failures without raising script errors.
#pragma once

#include <cstddef>
#include <string>

#include "Corvel/core/crError.h"

struct lua_State;

namespace Corvel {
class IBlock;
} // namespace Corvel

namespace Pelgin {

// Runs a command line; the text (standard error, else standard output, else a
// failure text) goes into the buffer, ended by a zero byte and cut to fit.
// True only when the program wrote standard output and nothing to standard error.
bool RunProcessToBuffer(const char* pCommand, const char* pParameters, char* pBuffer, size_t uSize);
// The buffer's text and result for a finished run, as above: the runner's
// failure, else standard error, else standard output. A failure text carries
// the script error code of the step that failed.
bool FillProcessBuffer(Corvel::ErrorCategory runError, Corvel::IBlock* pOutput, Corvel::IBlock* pErrors, char* pBuffer,
                       size_t uSize);
// The key text that starts every AuthenticateFile digest: the registry
// record's "FileDigestKey" when set, else the program's own.
std::string GetFileDigestKey();

// Entries of the utility globals (registered with them).
int l_MD5File(lua_State* L);
int l_WaitProcess(lua_State* L);
int l_FileAgeOlderThanDays(lua_State* L);
int l_SaveLoadOrder(lua_State* L);
int l_DumpFsLog(lua_State* L);
int l_GetFsStats(lua_State* L);
int l_SaveAllocStats(lua_State* L);
int l_ResetAllocStats(lua_State* L);
int l_WritePlayerProfile(lua_State* L);
int l_ReadPlayerProfile(lua_State* L);
int l_Obfuscate(lua_State* L);
int l_Unobfuscate(lua_State* L);
int l_ObfuscateData(lua_State* L);
int l_UnobfuscateData(lua_State* L);
int l_AuthenticateFile(lua_State* L);
int l_GetUserUpdateString(lua_State* L);

} // namespace Pelgin
