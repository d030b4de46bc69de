// The renderer's general script functions: frame hold, post-processing
// predicates, the resource-failure flag, statistics and device answers.
// Script thread, under the game lock.
#pragma once

#include <functional>
#include <string>

struct lua_State;

namespace Vistra {

class Engine;

// The engine the functions act on; the engine sets and clears itself.
void SetScriptEngine(Engine* pEngine);
void ClearScriptEngine(Engine* pEngine);

// How the predicates and the register clear reach post-processing. Until a
// post-processing owner installs its own, predicates are kept here.
// LEAD HOOK: the scene's post-processing installs hooks over its PostProcess (SetPredicate, GetPredicate, RequestClear).
struct PostProcScriptHooks
{
  std::function<void(const std::string&, bool)> setPredicate;
  std::function<bool(const std::string&)> getPredicate;
  std::function<void()> clearRegisters;
};
void SetPostProcScriptHooks(const PostProcScriptHooks& hooks);

// The run-unfocused switch scripts set; the game and build threads read it.
bool IsRunUnfocusedForced();
// The register clear scripts asked for since the last call.
bool TakePostProcClearRequest();

// Registers the functions as globals.
void RegisterRendererFunctions(lua_State* L);

} // namespace Vistra
