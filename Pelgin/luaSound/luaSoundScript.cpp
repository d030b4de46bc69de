// The reader of the sound description. Fields are read with the converting
// readers of the configuration variables; a field that is missing or does
// not convert keeps its default.
#include "Pelgin/luaSound/luaSoundScript.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsSound.h"

namespace Pelgin {

namespace {

namespace Cfg = Var::sound::config;

// Pushes global[pTable][pField] when both are tables and returns true; the
// stack is left as it was otherwise.
bool PushArray(lua_State* L, const char* pTable, const char* pField)
{
  int nTop = lua_gettop(L);
  lua_getglobal(L, pTable);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, pField);
    if (lua_istable(L, -1)) {
      lua_remove(L, -2);
      return true;
    }
  }
  lua_settop(L, nTop);
  return false;
}

int32_t ArrayLength(const char* pTable, const char* pField)
{
  lua_State* L = g_pLuaState;
  if (!L || !PushArray(L, pTable, pField))
    return 0;
  int32_t nLength = int32_t(lua_objlen(L, -1));
  lua_pop(L, 1);
  return nLength;
}

// Pushes entry i of the array when it is a table.
bool PushEntry(lua_State* L, const char* pTable, const char* pField, int32_t i)
{
  if (!PushArray(L, pTable, pField))
    return false;
  lua_rawgeti(L, -1, i);
  lua_remove(L, -2);
  if (lua_istable(L, -1))
    return true;
  lua_pop(L, 1);
  return false;
}

void ReadInt(lua_State* L, const char* pKey, int32_t* pOut)
{
  lua_getfield(L, -1, pKey);
  if (!lua_isnil(L, -1))
    LuaToInt(L, -1, pOut);
  lua_pop(L, 1);
}

void ReadBool(lua_State* L, const char* pKey, bool* pOut)
{
  lua_getfield(L, -1, pKey);
  if (!lua_isnil(L, -1))
    LuaToBool(L, -1, pOut);
  lua_pop(L, 1);
}

void ReadString(lua_State* L, const char* pKey, std::string* pOut)
{
  lua_getfield(L, -1, pKey);
  LuaToString(L, -1, pOut);
  lua_pop(L, 1);
}

// The file entries [1], [2], ... of the entity table on top; a file without
// a usable frequency takes the one read before it (0 for the first).
void ReadFiles(lua_State* L, Corvel::SoundEntityDesc& out)
{
  int32_t nFrequency = 0;
  int32_t nCount = int32_t(lua_objlen(L, -1));
  for (int32_t j = 1; j <= nCount; ++j) {
    lua_rawgeti(L, -1, j);
    Corvel::SoundFileDesc file;
    if (lua_istable(L, -1)) {
      ReadInt(L, "frequency", &nFrequency);
      ReadString(L, "file", &file.file);
    }
    file.nFrequency = nFrequency;
    out.files.push_back(std::move(file));
    lua_pop(L, 1);
  }
}

} // namespace

void CLuaSoundScript::Run(const char* pPath)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaRunFile(pPath, true);
  lua_settop(L, nTop);
}

Corvel::SoundSettings CLuaSoundScript::ReadSettings()
{
  Corvel::SoundSettings settings;
  settings.bEnable = Cfg::enable;
  settings.nMaxChannels = Cfg::max_channels;
  settings.fRolloff = Cfg::rolloff_factor;
  settings.afCompressor[0] = Cfg::threshold;
  settings.afCompressor[1] = Cfg::attack;
  settings.afCompressor[2] = Cfg::release;
  settings.afCompressor[3] = Cfg::gainMakeup;
  return settings;
}

int32_t CLuaSoundScript::GetTypeCount()
{
  return ArrayLength("sound", "types");
}

bool CLuaSoundScript::ReadType(int32_t i, Corvel::SoundTypeDesc& out)
{
  lua_State* L = g_pLuaState;
  if (!L || !PushEntry(L, "sound", "types", i))
    return false;
  ReadString(L, "id", &out.id);
  ReadInt(L, "channels", &out.nChannels);
  ReadInt(L, "volume", &out.nVolume);
  ReadInt(L, "mindistance", &out.nMinDistance);
  ReadBool(L, "enable", &out.bEnable);
  ReadBool(L, "replace", &out.bReplace);
  ReadBool(L, "positional", &out.bPositional);
  ReadBool(L, "stereo", &out.bStereo);
  ReadBool(L, "reverb", &out.bReverb);
  ReadBool(L, "compressor", &out.bCompressor);
  ReadInt(L, "pause_flags", &out.nPauseFlags);
  lua_pop(L, 1);
  return !out.id.empty();
}

int32_t CLuaSoundScript::GetEntityCount()
{
  return ArrayLength("DataInstances", "Sound");
}

bool CLuaSoundScript::ReadEntity(int32_t i, Corvel::SoundEntityDesc& out)
{
  lua_State* L = g_pLuaState;
  if (!L || !PushEntry(L, "DataInstances", "Sound", i))
    return false;
  ReadString(L, "name", &out.name);
  ReadString(L, "type", &out.type);
  ReadInt(L, "offset", &out.nOffset);
  ReadBool(L, "looping", &out.bLooping);
  ReadInt(L, "volume", &out.nVolume);
  ReadInt(L, "mindistance", &out.nMinDistance);
  ReadFiles(L, out);
  ReadInt(L, "silence_frequency", &out.nSilenceFrequency);
  lua_pop(L, 1);
  return true;
}

void CLuaSoundScript::Finish()
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, "Sound_ClearAllSoundInstances");
  LuaProtectedCall(L, 0, 0, "Sound_ClearAllSoundInstances");
  lua_settop(L, nTop);
}

} // namespace Pelgin
