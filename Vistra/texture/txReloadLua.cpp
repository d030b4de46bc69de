// The scripts' reload globals.
#include "Vistra/texture/txReloadLua.h"

#include <cstring>
#include <mutex>

#include "Corvel/core/crText.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Vistra/texture/txTextureManager.h"
#include "lua.hpp"

namespace Vistra {

namespace {

// Lets scripts drop loaded data for a path they pass in, by calling hooks in one shared context or
// by releasing a texture through the manager. The handlers read their argument first, then clear
// the frames where entity data is to go, and only then ask for the release. A hook that is not set
// is skipped, so the context may be filled in part, before or after registration. An argument
// error hands nil to the script; otherwise the handlers return no values.
constexpr char kAppData[] = "appdata/";
// The array's size counts the terminating zero; without the minus one, strncmp would compare that
// zero too and no longer match a mere prefix. The length is 8.
constexpr size_t kAppDataLength = sizeof kAppData - 1;

ReloadLuaContext& Ctx() { return GetReloadLuaContext(); }

// The path argument of the reload functions (a second text may follow, unused).
bool ReadPath(lua_State* L, const char* pName, const char** ppPath)
{
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgsMin<const char*>(L, 1, ppPath);
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, pName, r.pError);
    // This nil is what the caller hands to the script with its return 1.
    lua_pushnil(L);
  }
  return !r.pError;
}

void ReleaseTextureNamed(const std::string& name)
{
  TextureManager* p = Ctx().pTextures;
  if (!p || name.empty())
    return;
  // Held across both the lookup and the release, so the handle still belongs to the name when it
  // is released.
  std::lock_guard<std::recursive_mutex> lock(p->Lock());
  int32_t h = p->FindTexture(name.c_str());
  if (h != -1)
    p->ReleaseTexture(h);
}

bool EndsWithReload(const char* pRest)
{
  // Only the text after the last dot counts, and case matters: "house.ent.xml.reload" passes,
  // "house.ent.xml" does not.
  const char* pDot = std::strrchr(pRest, '.');
  return pDot && std::strcmp(pDot + 1, "reload") == 0;
}

int l_ReloadEntity(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Vistra::l_ReloadEntity", &pPath))
    return 1;
  if (std::strncmp(pPath, kAppData, kAppDataLength) != 0 || !EndsWithReload(pPath + kAppDataLength))
    return 0;
  if (Ctx().clearFrames)
    Ctx().clearFrames();
  // "house.ent.xml.reload": the entity name is what precedes ".ent.xml" and ".reload".
  std::string name = Corvel::GetFileNamePart(pPath);
  // ".ent.xml.reload" is 15 characters; a shorter name would make the unsigned subtraction below
  // wrap. "house.ent.xml.reload" has 20, so n is 5 and "house" is compared.
  if (name.size() < 15 || !Ctx().entityNames || !Ctx().releaseEntity)
    return 0;
  size_t n = name.size() - 15;
  for (const std::string& entity : Ctx().entityNames()) {
    // A match on the first n characters is enough, so "house" also releases an entity named
    // "House_old".
    if (entity.size() >= n && Corvel::CompareNoCase(entity.c_str(), name.c_str(), n) == 0)
      Ctx().releaseEntity(entity);
  }
  return 0;
}

int l_ReloadEntityComponent(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Vistra::l_ReloadEntityComponent", &pPath))
    return 1;
  if (std::strncmp(pPath, kAppData, kAppDataLength) != 0 || !Ctx().releaseComponent)
    return 0;
  if (Ctx().clearFrames)
    Ctx().clearFrames();
  // The component goes on without its prefix: "appdata/models/a.xml" becomes "models/a.xml".
  Ctx().releaseComponent(pPath + kAppDataLength);
  return 0;
}

int l_ReloadTexture(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Vistra::l_ReloadTexture", &pPath))
    return 1;
  std::string name = Corvel::FS::FromWinPath(pPath);
  if (Ctx().uiReloadTexture)
    Ctx().uiReloadTexture(name);
  ReleaseTextureNamed(name);
  return 0;
}

int l_UnloadTexture(lua_State* L)
{
  const char* pName = nullptr;
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<const char*>(L, &pName);
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, "Vistra::l_UnloadTexture", r.pError);
    lua_pushnil(L);
    return 1;
  }
  // Unlike ReloadTexture, this passes the name on without path conversion and does not tell the
  // UI.
  ReleaseTextureNamed(pName);
  return 0;
}

int l_ReloadGrannyFile(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Vistra::l_ReloadGrannyFile", &pPath))
    return 1;
  // The states drawing the model let go of it, so that it is read again.
  if (Ctx().clearFrames)
    Ctx().clearFrames();
  std::string name = Corvel::FS::FromWinPath(pPath);
  // The states are released before the model is queued, and no "appdata/" prefix is asked for
  // here.
  if (Ctx().releaseComponent)
    Ctx().releaseComponent(name);
  if (Ctx().queueModelReload)
    Ctx().queueModelReload(name);
  return 0;
}

} // namespace

ReloadLuaContext& GetReloadLuaContext()
{
  // Built on the first call and kept until the program ends, so references to it stay valid.
  static ReloadLuaContext s_Context;
  return s_Context;
}

void RegisterReloadFunctions(lua_State* L)
{
  const luaL_Reg functions[] = {{"ReloadEntity", &l_ReloadEntity},
                                {"ReloadGrannyFile", &l_ReloadGrannyFile},
                                {"ReloadTexture", &l_ReloadTexture},
                                {"ReloadEntityComponent", &l_ReloadEntityComponent},
                                {"UnloadTexture", &l_UnloadTexture}};
  // Lua keeps the function pointer and its own copy of the name, so the table may be local. A
  // global already using one of these names is replaced.
  for (const luaL_Reg& f : functions)
    lua_register(L, f.name, f.func);
}

} // namespace Vistra
