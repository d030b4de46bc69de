// What the renderer makes of an entity state: per level of detail its mesh
// and material sets, and the state's animation. Made on first demand (or by
// precaching) and kept in the state's record; broken or missing assets are
// replaced by the built-in error meshes. Meshes and animations come from the
// packed registries. Used from one thread at a time (entity render data and
// precaching share the registries, which have no lock).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/entity/entEntity.h"
#include "Vistra/granny/grnRenderAnim.h"

namespace Vistra {

struct MeshMaterialSet;

extern const char* const g_szErrorStaticMesh;
extern const char* const g_szErrorAnimatedMesh;
extern const char* const g_szErrorAnimation;

class StateRenderData final : public Pelgin::Entity::StateRenderData
{
public:
  struct Level
  {
    uint32_t uValue = 0;                 // the description's level index
    Corvel::RCPtr<IMesh> mesh;
    std::vector<std::pair<Corvel::StrID, MeshMaterialSet*>> materials;
    int32_t nStartDistance = 0;
  };

  explicit StateRenderData(size_t uLevels) : m_Levels(uLevels) {}

  // The state's render data, made when missing (error data when its assets
  // are broken); null for a state the entity does not have.
  static StateRenderData* Get(Pelgin::Entity* pEntity, int32_t nState, bool bReport);
  // New error data with one level: the static or the animated error mesh.
  static StateRenderData* Create(bool bStatic);
  // Deletes the render data of the state's own record, letting go of its
  // meshes, animation and material sets first when bRelease is set.
  static void ReleaseForState(Pelgin::Entity* pEntity, int32_t nState, bool bRelease);

  std::vector<Level> m_Levels;
  Corvel::RCPtr<IRenderAnim> m_Animation;
  bool m_bErrorData = false;
  bool m_bInheritedError = false;  // error data stored for an inherited state
};

// True once both records of the state have render data (remembered per entity).
bool IsStateRenderDataReady(Pelgin::Entity* pEntity, int32_t nState);
// True when the state's defining record holds error data.
bool IsErrorStateRenderData(Pelgin::Entity* pEntity, int32_t nState);
// Root motion of the state's animation over [t, t + dt) ms in world units,
// in the object's frame (turned by ModelToObjectTurn); (0, 0, 0) when the
// state has no render data or no animation.
void GetStateRootMotion(Pelgin::Entity* pEntity, int32_t nState, Corvel::Point& out, int32_t nTime, int32_t nDelta);

// Makes the render data of every state whose assets are all available;
// answers the number of states made.
int32_t PrecacheEntityStates();
// Deletes every state's render data (before the packed files are replaced).
void ReleaseAllStateRenderData();
// Copies the class values into the entities' material scales once per process
// (again after ResetEntityPropertyCollector).
void CollectEntityProperties();
void ResetEntityPropertyCollector();

// Hands GetStateRootMotion to the entities' step-vector query (and takes it back).
void InstallStateRootMotion(bool bOn);

} // namespace Vistra
