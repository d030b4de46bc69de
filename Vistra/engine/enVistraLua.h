// The script table `vistra`: display modes, video-mode changes, hardware
// information, shader and texture reloads. Script thread, under the game lock.
#pragma once

#include <functional>

struct lua_State;

namespace Vistra {

namespace vd3d {
class IDirect3D9;
}

// Creates the global table when no script made it yet and fills it.
void RegisterVistraTable(lua_State* L);

// Where the display modes come from: the device's adapter when there is one,
// else this maker (tests), else the GL back end's probe. The answer is released after use.
void SetVistraAdapterMaker(std::function<vd3d::IDirect3D9*()> maker);

// The terrain work a configuration check starts; the renderer that owns terrain implements it.
class ITerrainConfigTarget
{
public:
  virtual ~ITerrainConfigTarget() = default;
  virtual void RequestBakedRebuild() = 0;
  virtual void RebuildLodPatches() = 0;
};

// The per-tick configuration check, render thread. Without a terrain
// renderer its changes stay pending for a later tick.
void ApplyRenderConfig(ITerrainConfigTarget* pTerrain);
bool IsRenderReloadRequested();
// 2 wireframe, 3 solid, as the last check left it.
int32_t GetRenderFillMode();
// The render-side copies of "vistra.Shadowmap", "vistra.WaterReflection", "vistra.WaterRefraction".
int32_t GetShadowmapSetting();
int32_t GetWaterReflectionSetting();
int32_t GetWaterRefractionSetting();

} // namespace Vistra
