// Shared by the loader's files: one entity's load in progress.
#pragma once

#include <cstdint>

#include "Pelgin/entity/entDesc.h"
#include "Pelgin/entity/entEntity.h"

namespace Pelgin {

struct StateBuildContext
{
  Entity& entity;
  const EntityPersist& reader;
  uint32_t uNextSpot = 0; // the next free entry of the entity's spot array
};

// Builds one state record from its description and the mesh description its
// mesh_ref names; the default state (bDefault) has no name of its own.
void BuildState(StateBuildContext& ctx, Entity::State& state, const StateDesc& desc, bool bDefault);

// Parts of BuildState: the state's run of the spot array, and its surfaces
// record with the mesh description's collision volumes. pMesh is null when
// the state names no mesh description.
void BuildStateSpots(StateBuildContext& ctx, Entity::State& state, const StateDesc& desc, const MeshDesc* pMesh);
void BuildStateSurfaceRecord(StateBuildContext& ctx, Entity::State& state, const StateDesc& desc,
                             const MeshDesc* pMesh);
// The transform of a spot: rotation about its axis, scale and position.
Corvel::Mat4F MakeSpotTransform(const AttachDesc& attach);

// The state descriptions of the parents that the scripts give moments for
// in this entity and that it does not define itself, appended to the reader.
// False when a parent is not registered.
bool AddMomentCopies(EntityPersist& reader, Corvel::StrID name, int32_t* pCount);

} // namespace Pelgin
