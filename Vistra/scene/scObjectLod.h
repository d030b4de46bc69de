// Level of detail of game render objects: the level an object starts at, the
// one-step-per-frame hysteresis of each of the two views, and the pending map
// that carries a decided level from a render object dropped for a level
// change to the one made in its place. Levels are given by their start
// distances (metres, ascending); level 0 starts wherever.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>

namespace Vistra {

struct ObjectLod
{
  int16_t nNear = -10000; // start of the level in use; -10000 for level 0
  int16_t nFar = 10000;   // start of the next level; 10000 for the last
  int32_t nLod = 0;       // level in use
  int32_t nViewLod[2] = {0, 0};
  uint32_t uViewStamp[2] = {0, 0}; // frame each view last chose its level

  // Sets the level in use, its range, and both views to it at the frame.
  void Start(std::span<const int32_t> starts, int32_t nLevel, uint32_t uFrame);
};

// A view's choice counts for this many frames after it was made.
constexpr uint32_t kViewLodLife = 15;

// The level whose range holds the distance (metres).
int32_t LevelForDistance(std::span<const int32_t> starts, float fDistance);
// The integer LOD distance: camera distance scaled by the object's scale
// percent and the modifier percent; 0 for a zero scale.
int32_t LodDistance(float fCameraDistance, int32_t nScalePercent, int32_t nModifierPercent);

// One hysteresis step for view v at distance d: the view's level moves by at
// most one (up only past the next start plus nTolerancePercent of it). Returns
// the level the fresh views want together (the finer one); it differs from
// lod.nLod when the object must be remade at that level.
int32_t StepViewLod(ObjectLod& lod, std::span<const int32_t> starts, int32_t d, int32_t v, uint32_t uFrame,
                    int32_t nTolerancePercent);

// Decided levels of objects whose render object was dropped for a change.
class PendingLodMap
{
public:
  void Put(const void* pObject, int32_t nLevel);
  // Takes the object's entry out; false when it has none.
  bool Take(const void* pObject, int32_t& nLevel);
  size_t GetSize() const;
  size_t GetLargestSize() const;

private:
  mutable std::mutex m_lock;
  std::map<const void*, int32_t> m_levels;
  size_t m_uLargest = 0;
};
PendingLodMap& GetPendingLods();

// The initial level: 0 with fewer than two levels or with object LOD off,
// else a pending decision, else the level for the distance (already scaled).
int32_t ChooseInitialLevel(std::span<const int32_t> starts, const void* pObject, float fScaledDistance,
                           bool bUseObjectLod);

// The switch step of a visible object whose LOD distance left its range:
// true when the views want another level, which is then pending for the
// object and its render object is to be dropped and made again. An entity
// with fewer than two levels never switches.
bool SwitchLevel(ObjectLod& lod, std::span<const int32_t> starts, const void* pObject, int32_t d, int32_t v,
                 uint32_t uFrame, int32_t nTolerancePercent);

} // namespace Vistra
