// The flag words of game objects: game flags (gof), enumeration flags (ef,
// the flags the object map filters on), class flags (cf, of the class
// record) and animation-channel flags (e). The scripts see the named ones in
// the table "const"; the unnamed bits are the engine's own.
#pragma once

#include <atomic>
#include <cstdint>

namespace Pelgin {

// A flag word that other threads (the frame builder, the particle and sound
// threads) read while the script thread changes it: every access is one
// relaxed atomic operation, so a reader sees either the old or the new word.
class FlagWord
{
public:
  FlagWord(uint32_t uValue = 0) : m_uValue(uValue) {}
  FlagWord(const FlagWord& other) : m_uValue(other.Load()) {}
  FlagWord& operator=(const FlagWord& other)
  {
    Store(other.Load());
    return *this;
  }
  FlagWord& operator=(uint32_t uValue)
  {
    Store(uValue);
    return *this;
  }
  operator uint32_t() const { return Load(); }
  uint32_t Load() const { return m_uValue.load(std::memory_order_relaxed); }
  void Store(uint32_t uValue) { m_uValue.store(uValue, std::memory_order_relaxed); }
  FlagWord& operator|=(uint32_t uBits)
  {
    m_uValue.fetch_or(uBits, std::memory_order_relaxed);
    return *this;
  }
  FlagWord& operator&=(uint32_t uBits)
  {
    m_uValue.fetch_and(uBits, std::memory_order_relaxed);
    return *this;
  }

private:
  std::atomic<uint32_t> m_uValue;
};

// Game flags.
constexpr uint32_t gofEditorSelection = 0x1;
constexpr uint32_t gofEditorCursorObj = 0x2;
constexpr uint32_t gofPermanent = 0x4;
constexpr uint32_t gofAlwaysRenderable = 0x8;
constexpr uint32_t gofOccludes = 0x10;
constexpr uint32_t gofRealTimeAnim = 0x20;
constexpr uint32_t gofGroundStale = 0x40;       // the cached ground height is to be taken again
constexpr uint32_t gofInterpolating = 0x80;     // a position, angle or axis interpolation runs
constexpr uint32_t gofHighlighted = 0x100;
constexpr uint32_t gofNoShadowCast = 0x200;
constexpr uint32_t gofSyncState = 0x400;
constexpr uint32_t gofOnGround = 0x800;
constexpr uint32_t gofOnWater = 0x1000;
constexpr uint32_t gofWaitingGC = 0x2000;       // done; waits for its destruction
constexpr uint32_t gofNoSunShadow = 0x4000;
constexpr uint32_t gofAttachedToCamera = 0x10000;
constexpr uint32_t gofPauseAnim = 0x20000;
constexpr uint32_t gofDontMakeTransparent = 0x40000;
constexpr uint32_t gofAnimated = 0x80000;
constexpr uint32_t gofKeepSoundOnAnim = 0x100000; // a new base animation without sound keeps the sound
constexpr uint32_t gofLockedOrientation = 0x200000;
constexpr uint32_t gofWhiteColored = 0x400000;
constexpr uint32_t gofMirrored = 0x800000;
constexpr uint32_t gofLookatTarget = 0x1000000;
constexpr uint32_t gofAttachedToBone = 0x2000000;
constexpr uint32_t gofRefitted = 0x4000000;      // refitted to the spots of its parent's new state
constexpr uint32_t gofDirtyVisuals = 0x8000000;
constexpr uint32_t gofFading = 0x10000000;       // a colour, opacity or alpha-reference fade may run
constexpr uint32_t gofEditorCallback = 0x20000000;
constexpr uint32_t gofSpecialOrientMode = 0x40000000;
constexpr uint32_t gofGameSpecificFlag0 = 0x80000000;
// The bits whose change moves an object's ground height.
constexpr uint32_t gofGroundMask = 0x40a01800;

// Enumeration flags. Bit 0x1 has no name: the map returns only objects with it.
constexpr uint32_t efMapVisible = 0x1;
constexpr uint32_t efVisibleAfterFCR = 0x2;
constexpr uint32_t efAudible = 0x4;
constexpr uint32_t efVisible = 0x8;
constexpr uint32_t efSurfaces = 0x10;
constexpr uint32_t efInCollection = 0x20;
constexpr uint32_t efVisibleOnMinimap = 0x40;
constexpr uint32_t efResting = 0x80;
constexpr uint32_t efBuilding = 0x100;
constexpr uint32_t efUnit = 0x200;
constexpr uint32_t efPathExecObstacle = 0x400;
constexpr uint32_t efDestlock = 0x800;
constexpr uint32_t efVisibleInRefl = 0x1000;
constexpr uint32_t efMapArea = 0x2000;
constexpr uint32_t efWalkable = 0x4000;
constexpr uint32_t efHasBillboard = 0x8000;
constexpr uint32_t efCulledByMap = 0x20000;
constexpr uint32_t efSelectable = 0x40000;
constexpr uint32_t efBlockPass = 0x80000;
constexpr uint32_t efCollision = 0x100000;
constexpr uint32_t efRoad = 0x200000;

// Class flags.
constexpr uint32_t cfLuaObject = 0x1;
constexpr uint32_t cfBakeInGrass = 0x2;
constexpr uint32_t cfHasBillboard = 0x4;
constexpr uint32_t cfNoHeightSurfs = 0x8;
constexpr uint32_t cfNoCulling = 0x10;
constexpr uint32_t cfShapeshifter = 0x40;
constexpr uint32_t cfTrail = 0x80;
constexpr uint32_t cfCodeRenderable = 0x100;
constexpr uint32_t cfLight = 0x200;
constexpr uint32_t cfFadeWithParent = 0x400;
constexpr uint32_t cfEditorSnappable = 0x800;
constexpr uint32_t cfOutsider = 0x1000;
constexpr uint32_t cfCrossroad = 0x2000;
constexpr uint32_t cfTerrainNormalOnPlace = 0x8000;
constexpr uint32_t cf3DBlockPass = 0x10000;
constexpr uint32_t cfDontMoveCamera = 0x20000;
constexpr uint32_t cfDecal = 0x40000;
constexpr uint32_t cfAlphaRefAnim = 0x80000;
constexpr uint32_t cfAudible = 0x100000;

// Animation-channel flags; a channel keeps the low eleven bits and eNoLoop.
constexpr uint16_t eReverse = 0x1;
constexpr uint16_t eDontCrossfade = 0x2;
constexpr uint16_t eIgnoreMask = 0x4;
constexpr uint16_t eIgnoreSyncState = 0x8;
constexpr uint16_t eKeepPhase = 0x10;
constexpr uint16_t eKeepSpeed = 0x20;
constexpr uint16_t eKeepWeight = 0x40;
constexpr uint16_t eMaskInverted = 0x80;
constexpr uint16_t eDontCrossfadeNext = 0x100;
constexpr uint16_t eOnGround = 0x200;
constexpr uint16_t eTiltByGround = 0x400;
constexpr uint16_t eNoLoop = 0x800;

// Surface kinds of entities (the scripts' table "EntitySurfaces"); the
// masks of the realm's box-change notifications are made of them.
constexpr uint32_t esCollision = 0x1;
constexpr uint32_t esOccluder = 0x2;
constexpr uint32_t esWalk = 0x4;
constexpr uint32_t esBlockPass = 0x8;
constexpr uint32_t esSail = 0x10;
constexpr uint32_t esRoad = 0x20;
constexpr uint32_t esTerrain = 0x40;
constexpr uint32_t esBuild = 0x80;
constexpr uint32_t esClearRoad = 0x100;
constexpr uint32_t esHeight = 0x200;
constexpr uint32_t esGate = 0x400;
constexpr uint32_t esSelection = 0x1000;
constexpr uint32_t esScafHeight = 0x8000;
constexpr uint32_t esAll = 0xffffffff;
// The kinds that change passability.
constexpr uint32_t esAllPass = esCollision | esWalk | esBlockPass | esSail | esRoad | esGate;

// Render kinds of an object.
enum RenderKind : uint8_t { rkNone, rkEntity, rkParticles, rkTrail, rkCode, rkLight, rkRoad };

} // namespace Pelgin
