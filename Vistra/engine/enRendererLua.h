// The renderer's general script functions: frame hold, post-processing
// predicates, the resource-failure flag, statistics and device answers.
// Script thread, under the game lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct lua_State;

namespace Vistra {

class Engine;

// The engine the functions act on; the engine sets and clears itself.
void SetScriptEngine(Engine* pEngine);
void ClearScriptEngine(Engine* pEngine);
Engine* GetScriptEngine();
// The engine's device, else the current one; null without a device.
class RenderDevice;
RenderDevice* GetScriptDevice();

// How the predicates and the register clear reach post-processing. Until a
// post-processing owner installs its own, predicates are kept here.
struct PostProcScriptHooks
{
  std::function<void(const std::string&, bool)> setPredicate;
  std::function<bool(const std::string&)> getPredicate;
  std::function<void()> clearRegisters;
};
void SetPostProcScriptHooks(const PostProcScriptHooks& hooks);

// Hooks over a post-processing owner: predicates go to it (script thread,
// under the game lock, as its rebuild is); register clears stay requests
// the owner takes at its next run. Install and remove under the game lock.
class PostProcess;
void ConnectPostProcess(PostProcess& pp);
void DisconnectPostProcess();

// The run-unfocused switch scripts set; the game and build threads read it.
bool IsRunUnfocusedForced();
// The full rebuild SceneCullerRebuild asked for since the last call; the
// scene culler takes it once it exists.
bool TakeSceneCullerRebuild();
// The register clear scripts asked for since the last call.
bool TakePostProcClearRequest();

// What the scene answers to the renderer's script functions; the scene
// installs its functions while it exists (null: "no scene culler", zero counts).
struct SceneScriptHooks
{
  bool (*printCullerStats)() = nullptr; // false: there is no cell index
  void (*getGatherCounts)(int32_t& nGathered, int32_t& nQueued, int32_t& nOccluded) = nullptr;
};
void SetSceneScriptHooks(const SceneScriptHooks& hooks);

// The material sets as the material script functions see them; the engine
// installs its own once its sets are loaded (none: no material manager).
struct MaterialRecord;
class IScriptMaterials
{
public:
  virtual ~IScriptMaterials() = default;
  // The named material's first record; null when there is no such material.
  virtual const MaterialRecord* Find(const char* pName) = 0;
  // The texture's name; empty for an unknown handle.
  virtual std::string GetTextureName(int32_t nHandle) = 0;
  // Streaming keeps the object's textures at full size (bForce) or lets them go.
  virtual void ForceHiResTextures(const void* pObject, bool bForce) = 0;
};
void SetScriptMaterials(IScriptMaterials* pMaterials);

// Registers the functions as globals (with those of enRendererLua_*.cpp).
void RegisterRendererFunctions(lua_State* L);
void RegisterScreenshotFunctions(lua_State* L);
void RegisterMaterialFunctions(lua_State* L);

} // namespace Vistra
