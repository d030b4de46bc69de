// The scripts' reload globals, called when a source file changed on disk:
// ReloadEntity, ReloadGrannyFile, ReloadTexture, ReloadEntityComponent and
// UnloadTexture. Texture work goes to the texture manager; the engine clears
// its frames, takes the entity states whose render data is to go and the
// model files to read again, and releases them at its render side's next
// tick (render objects point into that data). Script thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct lua_State;

namespace Pelgin {
class Entity;
}

namespace Vistra {

class TextureManager;

struct ReloadLuaContext
{
  TextureManager* pTextures = nullptr;
  // Has the frames cleared before the releases that follow (now, or by the render thread).
  std::function<void()> clearFrames;
  // The names of the registered entities.
  std::function<std::vector<std::string>()> entityNames;
  // Releases the render data of every state of the entity (mesh flag set).
  std::function<void(const std::string&)> releaseEntity;
  // Releases the render data of the states whose own file, LOD mesh or
  // material names the component (case ignored).
  std::function<void(const std::string&)> releaseComponent;
  // Where the two above hand each state over for release.
  std::function<void(Pelgin::Entity* pEntity, int32_t nState, bool bMeshes)> releaseState;
  std::function<void(const std::string&)> queueModelReload;
  // The UI's texture reload, when it uses the texture.
  std::function<void(const std::string&)> uiReloadTexture;
};
ReloadLuaContext& GetReloadLuaContext();

// Fills entityNames, releaseEntity and releaseComponent from the entity
// registry (txReloadRenderData.cpp); the engine calls this beside
// ConnectScriptTextures and installs releaseState itself.
void InstallReloadRenderDataHooks(ReloadLuaContext& context);

// The five globals, in the order above.
void RegisterReloadFunctions(lua_State* L);

} // namespace Vistra
