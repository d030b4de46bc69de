// Loading entities in bulk: the entity binary file ("Packs/Entities.dat" at
// start-up, written by the script function "PersistEntitiesToFile") and the
// progressive loader that reads the description files one entity per step.
// Script thread, under the global game lock; one progressive load at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crProgressiveLoad.h"
#include "Pelgin/entity/entFolderScan.h"

struct lua_State;

namespace Pelgin {

namespace Err {
extern const char EntityVersion[]; // "Entity binary file version mismatch, loading cancelled!"
} // namespace Err

constexpr uint32_t kEntityFileVersion = 257;

// Registers "PersistEntitiesToFile" and publishes the state and spot tables.
void RegisterEntityPersistFunctions(lua_State* L);

// The names the progressive loader passes over (the list replaces the old one).
void SetEntitySkipList(const std::vector<std::string>& names);

// Loads the registered description files, one per step, in name order;
// entries whose parents are not loaded yet wait for the next pass, and a pass
// that loads nothing ends the load (the rest are reported). Finishing loads
// the error entity, resolves inheritance, publishes "EntityStates" and
// "EntitySpots" and calls the script function "DeleteAnimMoments".
class EntityManagerProgressiveLoad : public Corvel::IProgressiveLoad
{
public:
  void Begin() override;
  bool Step() override;
  bool IsDone() override;
  void End() override;
};

// Installs the files to load (registering "idle" and "walk" first when no
// state name is known) and returns the loader.
EntityManagerProgressiveLoad* PrepareEntityLoad(std::unique_ptr<EntityFileMap> pFiles);

} // namespace Pelgin
