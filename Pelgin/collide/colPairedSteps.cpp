// Paired animation steps.
#include "Pelgin/collide/colPairedSteps.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crStrID.h"
#include "Pelgin/collide/colPassMove.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/surfaces/srfWalkable.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// Walks two animated objects through the same stretch of time to see whether both can make their
// steps. The first object's animation sets the clock: its slices drive both movers, whose
// positions and clearances are updated in place, so slices must run in time order. In the selected
// phases the ground heights under the two are compared.
constexpr int32_t kMaxSlice = 200; // ms

// The time of the state's named moment from its start, or -1.
int32_t MomentTime(const GameObject& object, int32_t nState, const char* pName)
{
  Entity* pEntity = object.GetEntity();
  return pEntity ? pEntity->GetAnimMomentTime(nState, 0, false, 0, Corvel::StrID(pName)) : -1;
}

// Steps the mover over [t, t + dt]; false when the step is blocked.
bool StepMover(const Terrain& terrain, PairedMover& m, int32_t t, int32_t dt)
{
  Point step = m.pObject->GetStepVector(m.nState, m.nHeading, t, dt);
  int32_t r = CheckMove(terrain, m.pos, m.pos + step, ObstacleCircles{}, nullptr, m.nClearance, nullptr);
  if (r < m.nClearance)
    return false;
  // The accepted result becomes the bar for the next step, so the clearance can rise along the way
  // but never fall.
  m.nClearance = r;
  m.pos += step;
  return true;
}

} // namespace

PhaseSlices::PhaseSlices(int32_t nDuration, int32_t nStartMoment, int32_t nEndMoment)
{
  // With a duration of 1000 and no moments the ends are 333, 666 and 1000, which gives slices of
  // 200, 133, 200, 133, 200 and 134 ms.
  m_Ends[0] = nStartMoment >= 0 ? nStartMoment : nDuration / 3;
  m_Ends[1] = nEndMoment >= 0 ? nEndMoment : int32_t(int64_t(nDuration) * 2 / 3);
  m_Ends[2] = nDuration;
}

bool PhaseSlices::Next(int32_t& t, int32_t& dt, int32_t& nPhase)
{
  // Passes over empty phases too, as when the end moment is not after the start.
  while (m_nPhase < 3 && m_nTime >= m_Ends[m_nPhase])
    ++m_nPhase;
  if (m_nPhase >= 3)
    return false;
  t = m_nTime;
  dt = int32_t(std::min<int64_t>(int64_t(m_Ends[m_nPhase]) - m_nTime, kMaxSlice));
  nPhase = m_nPhase;
  m_nTime += dt;
  return true;
}

int32_t CheckPairedSteps(const Terrain& terrain, PairedMover& first, PairedMover& second, uint32_t uPhases)
{
  const GameObject& lead = *first.pObject;
  PhaseSlices slices(lead.GetAnimDuration(first.nState, true), MomentTime(lead, first.nState, "Start"),
                     MomentTime(lead, first.nState, "End"));
  int64_t nLargest = 0;
  int32_t t = 0, dt = 0, nPhase = 0;
  while (slices.Next(t, dt, nPhase)) {
    if (!StepMover(terrain, first, t, dt) || !StepMover(terrain, second, t, dt))
      return kPairedBlocked;
    if (uPhases & (1u << nPhase)) {
      int64_t z1 = WalkableSurfaces::GetWalkableZ(first.pos, nullptr, true);
      int64_t z2 = WalkableSurfaces::GetWalkableZ(second.pos, nullptr, true);
      // Taken after both movers have stepped, so it compares the ends of the slice; the 64-bit
      // heights keep the subtraction from overflowing.
      nLargest = std::max(nLargest, std::abs(z1 - z2));
    }
  }
  return int32_t(std::min<int64_t>(nLargest, INT32_MAX));
}

} // namespace Pelgin
