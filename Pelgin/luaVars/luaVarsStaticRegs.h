// Names and tags that modules register at start-up and that save games and
// particle-system descriptions refer to: the four-character tags of the
// persistable classes, the class names of the particle behaviours and the
// order numbers of the statistics providers. The owning subsystems register
// their classes from these tables, so a tag or name is written down once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Corvel/core/crPersist.h"

namespace Pelgin::StaticRegs {

struct PersistTag
{
  const char* pClass; // qualified class name
  uint32_t uTag; // Corvel::MakePersistTag of its four characters
};

// The persistable classes in registration order.
extern const PersistTag g_PersistTags[];
extern const size_t g_uPersistTagCount;
// The tag of a class (exact qualified name, e.g. "Pelgin::Realm"), or 0.
uint32_t FindPersistTag(const char* pClass);
// The class registered under a tag, or null.
const char* FindPersistClass(uint32_t uTag);

enum class ParticleBehavior : uint8_t
{
  DisplacerCircle, DisplacerCircleRegular, DisplacerSphere, DisplacerLine, DisplacerPolyLine,
  Emanate, DisplacerTerrainBirth, DisplacerWaterBirth, DisplacerSurfaceBirth, DisplacerTerrain,
  DisplacerWater, DisplacerSurface, TerrainGradient, PlainEmitter, Rename, Gravity, RandomSpeed,
  RandomSpeedSpray, GravityWell, Friction, Tornado, Wind, FaceMovement, FacePoint, FaceTerrain,
  FaceDirection, FaceAlongConstDir, FaceAlongMovement, Resize, Colorize, FadeInOut, Rotate,
  TexturePickFrame, TextureAnimate,
  Count
};

struct ParticleBehaviorName
{
  const char* pName; // the text of the "class" field of particle-system descriptions
  ParticleBehavior eBehavior;
};

// The particle behaviours in registration order.
extern const ParticleBehaviorName g_ParticleBehaviors[];
extern const size_t g_uParticleBehaviorCount;
// The behaviour registered under a class name (exact spelling); false when none.
bool FindParticleBehavior(const char* pName, ParticleBehavior* pOut);

struct StatsProviderOrder
{
  const char* pProvider;
  int32_t nOrder; // place in the statistics list, lower first
};

extern const StatsProviderOrder g_StatsProviders[];
extern const size_t g_uStatsProviderCount;

} // namespace Pelgin::StaticRegs
