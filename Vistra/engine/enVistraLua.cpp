/*
 * Gives scripts the "vistra" table of reload, video mode and hardware functions, and carries
 * changed settings over to the renderer. Script calls that alter rendering mostly leave a request
 * behind: a flag, a touched variable, a shader cache request or a video mode request.
 * ApplyRenderConfig later takes the reload flag and the changed flags, starts the terrain work and
 * publishes the results in atomics, which the getters at the end read. The hardware queries answer
 * at once, through a briefly held adapter reference.
 */
#include "Vistra/engine/enVistraLua.h"

#include <atomic>
#include <cstdint>

#include "lua.hpp"

#include "Corvel/core/crCPUInfo.h"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdConfig.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/engine/enVideoMode.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

namespace {

namespace ConfigVars = Pelgin::Var::vistra;


// Used only when the render device has no adapter of its own. It must hand over a counted
// reference, because the callers release what they get.
std::function<vd3d::IDirect3D9*()> g_AdapterMaker;
std::atomic<bool> g_bReloadRequest{false};
// These hold until the first ApplyRenderConfig; 3 is also the value it stores when wireframe is
// off.
std::atomic<int32_t> g_nFillMode{3};
std::atomic<int32_t> g_nShadowmap{0}, g_nWaterReflection{1}, g_nWaterRefraction{1};

// A counted reference to an adapter; null when none can be made.
vd3d::IDirect3D9* AcquireAdapter()
{
  // The device keeps its own reference, so one is added here and callers can release the result
  // the same way whichever path made it.
  if (vd3d::IDirect3D9* pD3D = RenderDevice::GetD3D()) {
    pD3D->AddRef();
    return pD3D;
  }
  return g_AdapterMaker ? g_AdapterMaker() : vd3d::Direct3DCreate9GL(vd3d::DeviceConfig());
}

// Expects the table on top of the stack. Once key and value are pushed it sits at -3, and
// lua_settable pops both, leaving the table on top again.
void SetTableInt(lua_State* L, const char* pKey, int32_t nValue)
{
  lua_pushstring(L, pKey);
  lua_pushnumber(L, nValue);
  lua_settable(L, -3);
}

void SetTableString(lua_State* L, const char* pKey, const char* pValue)
{
  // Lua copies the string, so a pointer into a temporary, as with the CPU name below, is enough.
  lua_pushstring(L, pKey);
  lua_pushstring(L, pValue);
  lua_settable(L, -3);
}

void WarnShaderReloading()
{
  // Only a warning: the callers pass their request to the cache either way.
  if (int32_t(ConfigVars::EnableShaderReloading) == 0)
    CR_PRINT(Corvel::g_chDebug, "Shader reloading disabled - set vistra.EnableShaderReloading to non-zero!\n");
}

int l_Reload(lua_State*)
{
  // Stays set until ApplyRenderConfig has run its steps, so several calls before that make one
  // reload.
  g_bReloadRequest.store(true);
  return 0;
}

int l_ReloadShader(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<const char*>(L, &pName).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_ReloadShader", pError);
  WarnShaderReloading();
  if (IShaderCache* pCache = GetShaderCache())
    pCache->RequestReload(pName);
  return 0;
}

int l_ReloadShaders(lua_State*)
{
  WarnShaderReloading();
  if (IShaderCache* pCache = GetShaderCache())
    pCache->RequestReloadAll();
  return 0;
}

// The changed flag of "vistra.TextureSet" is the request the frame start carries out.
int l_ReloadTextures(lua_State*)
{
  ConfigVars::TextureSet.Touch();
  return 0;
}

int l_GetVideoModes(lua_State* L)
{
  int32_t nMinW = 0, nMinH = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nMinW, &nMinH).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_GetVideoModes", pError);
  // Pushed before the adapter is asked for, so a script gets an empty table, not nil, when there
  // is none.
  lua_newtable(L);
  vd3d::IDirect3D9* pD3D = AcquireAdapter();
  if (!pD3D)
    return 1;
  int32_t nNext = 1;
  vd3d::UINT uCount = pD3D->GetAdapterModeCount(0, vd3d::D3DFMT_X8R8G8B8);
  for (vd3d::UINT i = 0; i < uCount; ++i) {
    vd3d::D3DDISPLAYMODE mode{};
    if (pD3D->EnumAdapterModes(0, vd3d::D3DFMT_X8R8G8B8, i, &mode) != vd3d::S_OK)
      continue;
    if (int32_t(mode.Width) < nMinW || int32_t(mode.Height) < nMinH)
      continue;
    // The index moves only for modes that are kept, so the Lua array has no holes. With a minimum
    // of 1024 x 720, the modes 640 x 480, 1024 x 768 and 1280 x 720 give entries 1 and 2 for the
    // last two.
    lua_pushnumber(L, nNext++);
    lua_newtable(L);
    SetTableInt(L, "Width", int32_t(mode.Width));
    SetTableInt(L, "Height", int32_t(mode.Height));
    SetTableInt(L, "RefreshRate", int32_t(mode.RefreshRate));
    lua_settable(L, -3);
  }
  pD3D->Release();
  return 1;
}

int l_ChangeVideoMode(lua_State* L)
{
  int32_t nW = 0, nH = 0, nHz = 0;
  bool bFull = false, bVSync = false;
  Pelgin::LuaArgsResult r =
      Pelgin::LuaReadArgs<int32_t, int32_t, int32_t, bool, bool>(L, &nW, &nH, &nHz, &bFull, &bVSync);
  if (r.pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_ChangeVideoMode", r.pError);
  // Nothing has changed yet when this returns; a script follows the outcome through
  // VideoModeChangeStatus.
  RequestVideoModeChange(nW, nH, nHz, bFull, bVSync);
  return 0;
}

int l_VideoModeChangeStatus(lua_State* L) { return Pelgin::LuaPushInt(L, GetVideoModeChangeState()); }

int l_GetHardwareDeviceID(lua_State* L) { return Pelgin::LuaPushUInt(L, DeviceInfo::GetHardwareId()); }

// The desktop's size and refresh: adapter 0's current mode.
bool DesktopMode(vd3d::D3DDISPLAYMODE& mode)
{
  vd3d::IDirect3D9* pD3D = AcquireAdapter();
  if (!pD3D)
    return false;
  bool bOk = pD3D->GetAdapterDisplayMode(0, &mode) == vd3d::S_OK;
  pD3D->Release();
  return bOk;
}

int l_GetHardwareInfo(lua_State* L)
{
  bool bDetailed = false;
  if (const char* pError = Pelgin::LuaReadArgs<bool>(L, &bDetailed).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_GetHardwareInfo", pError);
  bool bInfo = DeviceInfo::Init();
  lua_newtable(L);
  SetTableString(L, "gpu", bInfo ? DeviceInfo::GetDescription() : "");
  SetTableInt(L, "ID", int32_t(DeviceInfo::GetHardwareId()));
  // Without the detailed flag the memory size is not queried and reads 0.
  SetTableInt(L, "videomem", bDetailed ? int32_t(DeviceInfo::GetVideoMemoryMB()) : 0);
  // Direct3D puts a shader type marker in the high word; the mask leaves major and minor, so
  // 0xFFFE0300 becomes 0x0300, or 768 for version 3.0.
  SetTableInt(L, "vertexshader", bInfo ? int32_t(DeviceInfo::GetVertexShaderVersion() & 0xFFFF) : 0);
  SetTableInt(L, "pixelshader", bInfo ? int32_t(DeviceInfo::GetPixelShaderVersion() & 0xFFFF) : 0);
  // Zeroed first because the result of DesktopMode is not checked: without an adapter the three
  // desktop fields read 0.
  vd3d::D3DDISPLAYMODE mode{};
  DesktopMode(mode);
  SetTableInt(L, "desktop_x", int32_t(mode.Width));
  SetTableInt(L, "desktop_y", int32_t(mode.Height));
  SetTableInt(L, "desktop_hz", int32_t(mode.RefreshRate));
  Corvel::CPUInfo cpu;
  Corvel::GetCPUNameFromRegistry(cpu);
  SetTableString(L, "cpuName", cpu.GetDescription().c_str());
  SetTableInt(L, "cpuMhz", int32_t(cpu.GetMHz()));
  return 1;
}

int l_GetMode(lua_State* L)
{
  vd3d::D3DDISPLAYMODE mode{};
  DesktopMode(mode);
  lua_pushnumber(L, mode.Width);
  lua_pushnumber(L, mode.Height);
  lua_pushnumber(L, mode.RefreshRate);
  return 3;
}

// The size of the device's back buffer, unlike GetMode, which answers with the desktop's mode.
// Without a current device both numbers are 0.
int l_GetResolution(lua_State* L)
{
  int32_t nW = 0, nH = 0;
  if (RenderDevice* pDevice = RenderDevice::GetCurrent())
    pDevice->GetBackBufferSize(nW, nH);
  lua_pushnumber(L, nW);
  lua_pushnumber(L, nH);
  return 2;
}

// Has no null entry at the end, since RegisterVistraTable walks it as an array; luaL functions
// that look for a terminator cannot take it.
const luaL_Reg kVistraFunctions[] = {
    {"Reload", l_Reload},
    {"ReloadShader", l_ReloadShader},
    {"ReloadShaders", l_ReloadShaders},
    {"ReloadTextures", l_ReloadTextures},
    {"GetVideoModes", l_GetVideoModes},
    {"ChangeVideoMode", l_ChangeVideoMode},
    {"VideoModeChangeStatus", l_VideoModeChangeStatus},
    {"GetHardwareDeviceID", l_GetHardwareDeviceID},
    {"GetHardwareInfo", l_GetHardwareInfo},
    {"GetMode", l_GetMode},
    {"GetResolution", l_GetResolution},
};

// A changed flag taken, or the reload request: the terrain work, which waits
// for a terrain renderer by touching the variable again.
void ApplyTerrainStep(Pelgin::LuaVar& var, bool bNeedTerrain, ITerrainConfigTarget* pTerrain, bool bReload,
                      void (ITerrainConfigTarget::*pfnWork)())
{
  // The test for a terrain comes first so that a flag which needs one is not taken while there is
  // none. The flag is taken even during a reload, so a change and a reload together run the work
  // once.
  bool bChanged = (!bNeedTerrain || pTerrain) && var.changed.exchange(0) != 0;
  if (!bChanged && !bReload)
    return;
  if (pTerrain)
    (pTerrain->*pfnWork)();
  else
    var.Touch();
}

} // namespace

void RegisterVistraTable(lua_State* L)
{
  // An existing table is extended, which keeps whatever else was stored in it.
  lua_getglobal(L, "vistra");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setglobal pops one copy; the other stays on the stack for the loop below.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "vistra");
  }
  for (const luaL_Reg& fn : kVistraFunctions) {
    lua_pushcfunction(L, fn.func);
    lua_setfield(L, -2, fn.name);
  }
  lua_pop(L, 1);
}

void SetVistraAdapterMaker(std::function<vd3d::IDirect3D9*()> maker) { g_AdapterMaker = std::move(maker); }

void ApplyRenderConfig(ITerrainConfigTarget* pTerrain)
{
  g_nShadowmap.store(ConfigVars::Shadowmap);
  g_nWaterReflection.store(ConfigVars::WaterReflection);
  g_nWaterRefraction.store(ConfigVars::WaterRefraction);
  SetQueueInstanceCapFromConfig();
  // Read once, so that the steps below agree on whether this is a reload.
  bool bReload = g_bReloadRequest.load();
  // With false the changed flag is taken even without a terrain, and the step then touches the
  // variable to raise it again; with true, as for the LOD below, the flag is left alone until a
  // terrain exists.
  ApplyTerrainStep(ConfigVars::UseBakedTerrain, false, pTerrain, bReload, &ITerrainConfigTarget::RequestBakedRebuild);
  if (bReload)
    ConfigVars::EnablePostProcBloom.Touch();
  ApplyTerrainStep(ConfigVars::UseTerrainLOD, true, pTerrain, bReload, &ITerrainConfigTarget::RebuildLodPatches);
  // The exchange stands first so that it also runs during a reload; otherwise the flag would
  // survive and set the mode again next time.
  if (ConfigVars::Wireframe.changed.exchange(0) != 0 || bReload)
    g_nFillMode.store(int32_t(ConfigVars::Wireframe) != 0 ? 2 : 3);
  g_bReloadRequest.store(false);
}

bool IsRenderReloadRequested() { return g_bReloadRequest.load(); }
int32_t GetRenderFillMode() { return g_nFillMode.load(); }
int32_t GetShadowmapSetting() { return g_nShadowmap.load(); }
int32_t GetWaterReflectionSetting() { return g_nWaterReflection.load(); }
int32_t GetWaterRefractionSetting() { return g_nWaterRefraction.load(); }

} // namespace Vistra
