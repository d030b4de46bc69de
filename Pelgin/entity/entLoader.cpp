// The progressive entity loader: one description file per step, passes
// until every entity whose parents exist is loaded, then the finish.
#include <set>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entFile.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

constexpr const char kLoaderErrorEntityPath[] = "Common/ui/system/erroranimatedmesh/error.ent.xml";

// All progress of a load sits in this one record. Names whose load fails move from working to
// retry, and retry becomes the working map of the next pass.
struct LoaderState
{
  // Kept whole until End, so that Begin can start again from the full list; the passes walk a
  // copy.
  std::unique_ptr<EntityFileMap> pPending;
  EntityFileMap working;
  EntityFileMap retry;
  // Points into working, so it has to be set anew whenever that map is replaced; StartPass does
  // both together.
  EntityFileMap::iterator cursor;
  std::set<std::string> skip;
  int32_t nLoadedThisPass = 0;
};

LoaderState& Loader()
{
  static LoaderState s_State;
  return s_State;
}

EntityManagerProgressiveLoad s_Loader;

void StartPass(EntityFileMap files)
{
  LoaderState& state = Loader();
  state.working = std::move(files);
  state.cursor = state.working.begin();
  state.nLoadedThisPass = 0;
}

// Entries that wait for parents that never come are named, once.
void ReportUnloadable(const EntityFileMap& files)
{
  for (const auto& [name, path] : files)
    CR_PRINT(Corvel::g_chPelgin_Entity, "entity %s not loaded: its parents are missing (%s)", name.c_str(),
             path.c_str());
}

} // namespace

// Replaces the former list. Neither PrepareEntityLoad nor End clears it, so it also holds for
// later loads.
void SetEntitySkipList(const std::vector<std::string>& names)
{
  Loader().skip = std::set<std::string>(names.begin(), names.end());
}

// A null pFiles starts a pass over an empty map, and the first IsDone then returns true.
EntityManagerProgressiveLoad* PrepareEntityLoad(std::unique_ptr<EntityFileMap> pFiles)
{
  RegisterDefaultStates();
  LoaderState& state = Loader();
  state.pPending = std::move(pFiles);
  state.retry.clear();
  StartPass(state.pPending ? *state.pPending : EntityFileMap());
  return &s_Loader;
}

void EntityManagerProgressiveLoad::Begin()
{
  LoaderState& state = Loader();
  state.retry.clear();
  StartPass(state.pPending ? *state.pPending : EntityFileMap());
}

bool EntityManagerProgressiveLoad::Step()
{
  // IsDone does more than ask: at the end of a pass it starts the next one. After it returns false
  // the cursor stands on an entry and may be read.
  if (IsDone())
    return true;
  LoaderState& state = Loader();
  const auto& [name, path] = *state.cursor;
  // A skipped name counts neither as loaded nor as failed, so it is not tried again in a later
  // pass.
  if (!state.skip.count(name.c_str())) {
    bool bFailed = false;
    Entity::LoadEntity(name, path.c_str(), &bFailed);
    if (bFailed)
      state.retry[name] = path;
    else
      ++state.nLoadedThisPass;
  }
  ++state.cursor;
  return true;
}

// With three files, one of which needs a parent that comes later in the walk, pass one loads two
// and retries one; pass two loads that one, leaves retry empty and ends the load. A pass that
// loads nothing ends it too, which keeps the passes finite.
bool EntityManagerProgressiveLoad::IsDone()
{
  LoaderState& state = Loader();
  if (state.cursor != state.working.end())
    return false;
  if (state.retry.empty())
    return true;
  if (state.nLoadedThisPass == 0) {
    // Nothing new came in: the parents the rest wait for will not come either.
    ReportUnloadable(state.retry);
    state.retry.clear();
    return true;
  }
  StartPass(std::move(state.retry));
  // A moved-from map has no guaranteed content; clearing it makes sure the new pass starts without
  // old failures.
  state.retry.clear();
  return false;
}

void EntityManagerProgressiveLoad::End()
{
  // Comes before the resolving and the tables below, so that they run with this entity's load
  // already done.
  Entity::LoadEntity(Corvel::StrID("error"), kLoaderErrorEntityPath, nullptr);
  Entity::ResolveAll();
  PublishIdTable(nullptr, "EntityStates", g_StateIndexMap, 0);
  Entity::RebuildStateNames();
  PublishIdTable(nullptr, "EntitySpots", g_SpotTypes, kSpotTypeBase);
  Entity::RebuildSpotTypeNames();
  Loader().pPending.reset();
  if (lua_State* L = g_pLuaState)
    LuaCallGlobal(L, nullptr, "DeleteAnimMoments");
}

} // namespace Pelgin
