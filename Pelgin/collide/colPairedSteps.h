// Two objects stepped along their animations together, each step checked
// against the pass lines: the question a scripted two-object action asks
// before it starts (can both walk their steps, and how far apart in height
// do they end up during the phases that matter).
//
// Rules: script thread; reads the objects, their entities and the terrain.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;
class Terrain;

// The phase bits of CheckPairedSteps, also the script constants.
enum : uint32_t { kCheckPreAction = 1, kCheckAction = 2, kCheckPostAction = 4 };
constexpr int32_t kPairedBlocked = INT32_MAX;

// The time of an animation cut into slices of at most 200 ms within three
// phases: up to the start moment, up to the end moment, up to the duration.
class PhaseSlices
{
public:
  // A moment below 0 stands for none: a third and two thirds of the duration.
  PhaseSlices(int32_t nDuration, int32_t nStartMoment, int32_t nEndMoment);
  // The next slice's start, length and phase (0..2); false after the last.
  bool Next(int32_t& t, int32_t& dt, int32_t& nPhase);

private:
  int32_t m_Ends[3];
  int32_t m_nPhase = 0;
  int32_t m_nTime = 0; // ms into the animation
};

// One object of a pair: its state, where it stands and its heading.
struct PairedMover
{
  const GameObject* pObject = nullptr;
  int32_t nState = 0;
  Corvel::Point pos;
  int32_t nHeading = 0;
  int32_t nClearance = 100;
};

// Steps both objects over the first one's state duration; kPairedBlocked as
// soon as a step of either is blocked, else the largest difference of the
// walkable heights under the two, read after the slices of the phases whose
// bits are set.
int32_t CheckPairedSteps(const Terrain& terrain, PairedMover& first, PairedMover& second, uint32_t uPhases);

} // namespace Pelgin
