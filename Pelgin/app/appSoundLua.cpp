// The scripts' sound registration, the sound-lengths file and the reverb
// values among the current view's scene parameters.
#include "Pelgin/app/appSoundLua.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/snd/sndFacade.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/ge/geObjectOps.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/frame/frSceneParams.h"

namespace Pelgin {

namespace {

// The scripts' keys of the reverb values, in the order of g_ReverbParamNames.
const char* const s_ReverbKeys[kReverbParams] = {
    "DryLevel",        "Room",        "RoomHF",       "RoomRolloffFactor", "DecayTime",
    "DecayHFRatio",    "ReflectionsLevel", "ReflectionsDelay", "ReverbLevel", "ReverbDelay",
    "Diffusion",       "Density",     "HFReference",  "RoomLF",            "LFReference"};

// Both lengths leave out the terminating zero. "local/voice/English.qpk" has 23 characters, and 23
// - 12 - 4 leaves the 7 of "English".
constexpr size_t kVoiceFolderLength = 12; // "local/voice/"
constexpr size_t kPackExtensionLength = 4; // ".qpk"

// The clock for both reading and setting the reverb values, so that durations run on the time they
// are later read at. Without a session it stays at 0.
int32_t GameNow()
{
  const GameSession* pSession = g_pGameSession;
  return pSession ? pSession->GetClock().nGameTime : 0;
}

// Applied to the exclusions as well as to the paths compared with them, which makes that
// comparison ignore ASCII case.
std::string Lower(std::string text)
{
  for (char& c : text)
    c = Corvel::FS::LowerAscii(c);
  return text;
}

// The optional table's values, lower case; keys are ignored.
std::set<std::string> ReadExclusions(lua_State* L, int nIndex)
{
  std::set<std::string> out;
  if (lua_type(L, nIndex) != LUA_TTABLE)
    return out;
  // A nil key starts the walk. nIndex must be a positive index, because the keys and values pushed
  // here would shift what a negative one refers to.
  lua_pushnil(L);
  while (lua_next(L, nIndex)) {
    // Numbers are accepted since lua_tostring can turn them into text; values of other types are
    // skipped.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
      lua_pushvalue(L, -1); // tostring on a copy leaves the key alone
      out.insert(Lower(lua_tostring(L, -1)));
      lua_pop(L, 1);
    }
    // Removes the value only: lua_next needs the key on top to find the next entry.
    lua_pop(L, 1);
  }
  return out;
}

// Adds to the list without clearing it, so that one list can gather both patterns over several
// folders.
void ListSounds(std::vector<std::string>& out, const char* pFolder)
{
  Corvel::FS::FindFilesRecursive(out, pFolder, "*.wav");
  Corvel::FS::FindFilesRecursive(out, pFolder, "*.ogg");
}

// Each voice pack mounted under its language name, its sounds listed; the
// names mounted, to be unmounted after the lengths are taken.
std::vector<std::string> ListVoiceSounds(std::vector<std::string>& out)
{
  std::vector<std::string> packs, mounted;
  Corvel::FS::FindFilesRecursive(packs, "local/voice", "*.qpk");
  for (const std::string& path : packs) {
    // Skips a path with no language name, such as "local/voice/.qpk" with its 16 characters. It
    // also keeps the unsigned subtraction below from wrapping.
    if (path.size() <= kVoiceFolderLength + kPackExtensionLength)
      continue;
    Corvel::RCPtr<Corvel::IBlock> block;
    // A non-null result is an error. A pack that cannot be opened or mounted is passed over, and
    // the others are still listed.
    if (Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
      continue;
    std::string language =
        path.substr(kVoiceFolderLength, path.size() - kVoiceFolderLength - kPackExtensionLength);
    if (MountPack(language.c_str(), block, false, true))
      continue;
    // Noted only after the mount succeeded, so the caller unmounts just the packs mounted here.
    mounted.push_back(language);
    ListSounds(out, language.c_str());
  }
  return mounted;
}

} // namespace

bool WriteSoundLengths(const char* pPath, const std::map<std::string, int32_t>& lengths)
{
  std::string bytes;
  for (const auto& [name, nLength] : lengths) {
    bytes.append(name);
    bytes.push_back('\0');
    // Unsigned, so that the shifts pick out the bytes of a negative length too. A length of 1500
    // is 0x5DC and is written as DC 05 00 00.
    uint32_t u = uint32_t(nLength);
    for (int i = 0; i < 4; ++i)
      bytes.push_back(char(uint8_t(u >> (8 * i))));
  }
  Corvel::ErrorCategory err = Corvel::FS::SaveFileReplacing(pPath, [&](Corvel::RCPtr<Corvel::IBlock> file) {
    Corvel::ErrorCategory e = file->SetSize(uint32_t(bytes.size()));
    // Reads as (e || empty) ? e : Write. A failed SetSize is passed on, and an empty map leaves a
    // file of size 0 without a write.
    return e || bytes.empty() ? e : file->Write(0, bytes.data(), uint32_t(bytes.size()));
  });
  if (err)
    CR_PRINT(Corvel::g_chDebug, "CollectSoundLenghts: %s not written: %s", pPath, err);
  return !err;
}

std::map<std::string, int32_t> CollectSoundLengths(const std::set<std::string>& exclusions)
{
  std::vector<std::string> files;
  ListSounds(files, "music");
  ListSounds(files, "sounds");
  // The packs have to stay mounted until the loop below has measured their files, which are
  // reached under the language names.
  std::vector<std::string> mounted = ListVoiceSounds(files);
  std::map<std::string, int32_t> lengths;
  // Only the comparison uses lower case; the key keeps the path as it was found. A path listed
  // twice still gives one entry.
  for (const std::string& file : files)
    if (!exclusions.count(Lower(file)))
      lengths[file] = Corvel::GetSoundFileLength(file.c_str());
  for (const std::string& language : mounted)
    UnmountNamedPack(language.c_str());
  return lengths;
}

int l_RegisterSound(lua_State* L)
{
  int32_t nIndex = -1;
  // An unreadable argument and the index -1 both give false, without a script error.
  if (LuaReadArgs<int32_t>(L, &nIndex).pError || nIndex == -1)
    return LuaPushBool(L, false);
  // RegisterLuaSound returns null on success, hence the comparison.
  return LuaPushBool(L, Corvel::RegisterLuaSound(nIndex) == nullptr);
}

int l_LoadSoundSizes(lua_State* L)
{
  const char* pDurations = nullptr;
  const char* pSizes = nullptr;
  if (const char* pError = LuaReadArgs<const char*, const char*>(L, &pDurations, &pSizes).pError)
    return LuaFailNil(L, "Pelgin::l_LoadSoundSizes", pError);
  Corvel::LoadSoundSizes(pDurations, pSizes);
  return 0;
}

int l_CollectSoundLenghts(lua_State* L)
{
  const char* pOutput = nullptr;
  // LuaAny lets the second argument be of any type; ReadExclusions takes one that is not a table
  // as an empty list.
  const char* pError = lua_gettop(L) >= 2 ? LuaReadArgsAtLeast<1, const char*, LuaAny>(L, &pOutput).pError
                                          : LuaReadArgs<const char*>(L, &pOutput).pError;
  // The type is checked as well, so a number is refused as a path even if the reader would convert
  // it.
  if (pError || lua_type(L, 1) != LUA_TSTRING) {
    LuaReportError(L, 1, pError ? pError : "string expected");
    return 0;
  }
  std::string output = pOutput;
  // The script is not told the outcome; a failed write is only printed by WriteSoundLengths.
  WriteSoundLengths(output.c_str(), CollectSoundLengths(ReadExclusions(L, 2)));
  return 0;
}

int l_GetReverbParameters(lua_State* L)
{
  SceneParams::Locked set(-1);
  // Returns no value at all, which a script sees as nil when it assigns the result.
  if (!set)
    return 0;
  // Taken once, so that all the values belong to the same moment.
  int32_t nNow = GameNow();
  lua_createtable(L, 0, kReverbParams);
  for (int i = 0; i < kReverbParams; ++i) {
    lua_pushinteger(L, set->GetParam(g_ReverbParamNames[i], 0, nNow));
    lua_setfield(L, -2, s_ReverbKeys[i]);
  }
  return 1;
}

// (table of key = integer, duration in ms); a call without a usable
// duration sets nothing.
int l_SetReverbParameters(lua_State* L)
{
  if (lua_gettop(L) < 2 || lua_type(L, 2) != LUA_TNUMBER || lua_type(L, 1) != LUA_TTABLE)
    return 0;
  int32_t nDuration = int32_t(lua_tointeger(L, 2));
  int32_t nNow = GameNow();
  SceneParams::Locked set(-1);
  if (!set)
    return 0;
  for (int i = 0; i < kReverbParams; ++i) {
    lua_getfield(L, 1, s_ReverbKeys[i]);
    // A key absent from the table yields nil and is skipped, so a partial table changes only the
    // values it names. Numbers written as strings are skipped too.
    if (lua_type(L, -1) == LUA_TNUMBER)
      set->SetParam(g_ReverbParamNames[i], 0, int32_t(lua_tointeger(L, -1)), nNow, nDuration);
    // Needed whether or not the value was used, or the stack would grow with each key.
    lua_pop(L, 1);
  }
  return 0;
}

} // namespace Pelgin
