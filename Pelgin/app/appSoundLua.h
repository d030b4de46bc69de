// The scripts' sound registration (RegisterSound), the sound-lengths file
// (CollectSoundLenghts, LoadSoundSizes) and the reverb values of the current
// view (GetReverbParameters, SetReverbParameters). Script thread, under the
// global game lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct lua_State;

namespace Pelgin {

// The length (ms) of every sound file below "music", "sounds" and the voice
// packs of "local/voice", by path, leaving out the paths whose lower-case
// form is listed.
std::map<std::string, int32_t> CollectSoundLengths(const std::set<std::string>& exclusions);
// The lengths file: per entry, in map order, the path, a 0 byte and the
// length as 4 bytes little-endian; written beside and renamed over. False
// (after a report) when it cannot be written; the old file then stays.
bool WriteSoundLengths(const char* pPath, const std::map<std::string, int32_t>& lengths);

int l_RegisterSound(lua_State* L);
int l_LoadSoundSizes(lua_State* L);
int l_CollectSoundLenghts(lua_State* L);
int l_GetReverbParameters(lua_State* L);
int l_SetReverbParameters(lua_State* L);

} // namespace Pelgin
