// The scripts' reload globals, called when a source file changed on disk:
// ReloadEntity, ReloadGrannyFile, ReloadTexture, ReloadEntityComponent and
// UnloadTexture. Texture work goes to the texture manager; entity render
// data, models and the UI are reached through hooks the renderer fills as
// those parts arrive (an empty hook does nothing). Script thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct lua_State;

namespace Vistra {

class TextureManager;

struct ReloadLuaContext
{
  TextureManager* pTextures = nullptr;
  // Waits for a frame being built and drops the queued frame work.
  std::function<void()> waitForBuild;
  // The names of the registered entities.
  std::function<std::vector<std::string>()> entityNames;
  // Releases the render data of every state of the entity (mesh flag set).
  std::function<void(const std::string&)> releaseEntity;
  // Releases the render data of the states whose own file, LOD mesh or
  // material names the component (case ignored).
  std::function<void(const std::string&)> releaseComponent;
  std::function<void(const std::string&)> queueModelReload;
  // The UI's texture reload, when it uses the texture.
  std::function<void(const std::string&)> uiReloadTexture;
  // Lets go of render objects waiting to be freed before render data goes.
  // LEAD HOOK: the render-object collector's flush, once render objects exist.
  std::function<void()> flushRenderObjects;
};
ReloadLuaContext& GetReloadLuaContext();

// Fills entityNames, releaseEntity and releaseComponent from the entity
// registry and the states' render data (txReloadRenderData.cpp).
// The engine calls this beside ConnectScriptTextures.
void InstallReloadRenderDataHooks(ReloadLuaContext& context);

// The five globals, in the order above.
void RegisterReloadFunctions(lua_State* L);

} // namespace Vistra
