// Tables of the start-up registrations of persistable classes, particle
// behaviours and statistics providers.
#include "Pelgin/luaVars/luaVarsStaticRegs.h"

#include <cstring>
#include <iterator>

namespace Pelgin::StaticRegs {

// Holds three constant tables and the searches over two of them, by class name, by tag and by
// behaviour name. Each search walks its table from the front and stops at the first match, so a
// repeated name or tag would hide the later row. Row order is registration order for the classes
// and behaviours, so new rows should not be slipped in carelessly.
const PersistTag g_PersistTags[] = {
  {"Vistra::FlyingCam", Corvel::MakePersistTag("cfly")},
  {"Vistra::MaxCam", Corvel::MakePersistTag("cmax")},
  {"Vistra::RtsCam", Corvel::MakePersistTag("crts")},
  {"Vistra::ThirdPersonCam", Corvel::MakePersistTag("c3rd")},
  {"Pelgin::Entity", Corvel::MakePersistTag("entt")},
  {"Pelgin::Entity::Attach", Corvel::MakePersistTag("ntat")},
  {"Pelgin::Entity::State", Corvel::MakePersistTag("ntst")},
  {"Pelgin::Entity::State::TMtlPair", Corvel::MakePersistTag("emtl")},
  {"Pelgin::Entity::State::LOD", Corvel::MakePersistTag("elod")},
  {"Pelgin::ObjList", Corvel::MakePersistTag("obls")},
  {"Pelgin::CMap", Corvel::MakePersistTag("_map")},
  {"Pelgin::Realm", Corvel::MakePersistTag("city")},
  {"Corvel::HierarchicalBitGrid<64>", Corvel::MakePersistTag("trgr")},
  {"Pelgin::CPath", Corvel::MakePersistTag("path")},
  {"Pelgin::AStarPathfinder", Corvel::MakePersistTag("ptfr")},
  {"Pelgin::DestlockPF", Corvel::MakePersistTag("dlpf")},
  {"Pelgin::DestlockPath", Corvel::MakePersistTag("dlpt")},
  {"Pelgin::StatsPathfinder", Corvel::MakePersistTag("pfst")},
  {"Pelgin::StraightLinePF", Corvel::MakePersistTag("slpf")},
  {"Pelgin::StraightLinePath", Corvel::MakePersistTag("slpt")},
  {"Corvel::HierarchicalBitGrid<32>", Corvel::MakePersistTag("tbgr")},
};
// Exported because the header declares the array without a bound, so other sources can't take its
// size themselves.
const size_t g_uPersistTagCount = std::size(g_PersistTags);

// Compares whole names with case, and pClass must not be null. "Pelgin::Realm" gives the tag made
// from "city", which shows that a tag can't be worked out from the class name. 0 stands for not
// found, so no row may carry it as its tag.
uint32_t FindPersistTag(const char* pClass)
{
  for (const PersistTag& entry : g_PersistTags)
    if (strcmp(entry.pClass, pClass) == 0)
      return entry.uTag;
  return 0;
}

// The reverse of FindPersistTag. The returned text belongs to the table and must not be freed.
const char* FindPersistClass(uint32_t uTag)
{
  for (const PersistTag& entry : g_PersistTags)
    if (entry.uTag == uTag)
      return entry.pClass;
  return nullptr;
}

using B = ParticleBehavior;
// The text and the enumerator often differ, as in "ParticleEmitter" for PlainEmitter, so renaming
// an enumerator must leave the text alone or existing descriptions no longer match.
const ParticleBehaviorName g_ParticleBehaviors[] = {
  {"DisplacerCircle", B::DisplacerCircle},
  {"DisplacerCircleRegular", B::DisplacerCircleRegular},
  {"DisplacerSphere", B::DisplacerSphere},
  {"DisplacerLine", B::DisplacerLine},
  {"DisplacerPolyLine", B::DisplacerPolyLine},
  {"Emanate", B::Emanate},
  {"DisplacerTerrainBirth", B::DisplacerTerrainBirth},
  {"DisplacerWaterBirth", B::DisplacerWaterBirth},
  {"DisplacerSurfaceBirth", B::DisplacerSurfaceBirth},
  {"DisplacerTerrain", B::DisplacerTerrain},
  {"DisplacerWater", B::DisplacerWater},
  {"DisplacerSurface", B::DisplacerSurface},
  {"TerrainGradientVelocity", B::TerrainGradient},
  {"ParticleEmitter", B::PlainEmitter},
  {"Rename", B::Rename},
  {"ParticleBehaviorGravityWind", B::Gravity},
  {"ParticleBehaviorRandomSpeedSphere", B::RandomSpeed},
  {"ParticleBehaviorRandomSpeedSpray", B::RandomSpeedSpray},
  {"ParticleBehaviorGravityWell", B::GravityWell},
  {"ParticleBehaviorFriction", B::Friction},
  {"ParticleBehaviorTornado", B::Tornado},
  {"ParticleBehaviorWind", B::Wind},
  {"FaceMovement", B::FaceMovement},
  {"FacePoint", B::FacePoint},
  {"FaceTerrain", B::FaceTerrain},
  {"FaceDirection", B::FaceDirection},
  {"FaceAlongConstDir", B::FaceAlongConstDir},
  {"FaceAlongMovement", B::FaceAlongMovement},
  {"ParticleBehaviorResize", B::Resize},
  {"ParticleBehaviorColorize", B::Colorize},
  {"ParticleBehaviorFadeInOut", B::FadeInOut},
  {"ParticleBehaviorRotate", B::Rotate},
  {"ParticleBehaviorPickFrame", B::TexturePickFrame},
  {"ParticleBehaviorAnimate", B::TextureAnimate},
};
const size_t g_uParticleBehaviorCount = std::size(g_ParticleBehaviors);
// Stops the build when an enumerator is added without a row. It compares counts only, so one
// doubled row and one missing row would still pass.
static_assert(std::size(g_ParticleBehaviors) == size_t(ParticleBehavior::Count));

// On false *pOut is left untouched, so the caller must test the result before reading it.
bool FindParticleBehavior(const char* pName, ParticleBehavior* pOut)
{
  for (const ParticleBehaviorName& entry : g_ParticleBehaviors) {
    if (strcmp(entry.pName, pName) == 0) {
      *pOut = entry.eBehavior;
      return true;
    }
  }
  return false;
}

// Rows are not sorted by order number: RoadStats with 0 comes before LightStats with 200 in the
// statistics list, though it stands second here.
const StatsProviderOrder g_StatsProviders[] = {
  {"Vistra::LightStats", 200},
  {"Vistra::RoadStats", 0},
  {"Pelgin::WalkableSurfaces::StatsSender", 850},
};
const size_t g_uStatsProviderCount = std::size(g_StatsProviders);

} // namespace Pelgin::StaticRegs
