// Script functions over files, processes and the file system's statistics:
// MD5File, WaitProcess, FileAgeOlderThanDays, SaveLoadOrder, DumpFsLog,
// GetFsStats, SaveAllocStats, ResetAllocStats; and the player profile, packed
// data and digests: WritePlayerProfile, ReadPlayerProfile, Obfuscate,
// Unobfuscate, ObfuscateData, UnobfuscateData, AuthenticateFile,
// GetUserUpdateString. Entries of the utility globals.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

namespace Pelgin {

// Runs a command line; the text (standard error, else standard output, else a
// failure text) goes into the buffer, ended by a zero byte and cut to fit.
// True only when the program wrote standard output and nothing to standard error.
bool RunProcessToBuffer(const char* pCommand, const char* pParameters, char* pBuffer, size_t uSize);
// The key text that starts every AuthenticateFile digest: the registry
// record's "FileDigestKey" when set, else the program's own.
std::string GetFileDigestKey();

void RegisterFileProcessFunctions(lua_State* L);
void RegisterPlayerProfileFunctions(lua_State* L);

} // namespace Pelgin
