// The movement setters of the script API: modes in the movement flag word,
// and the walk animation, step length, speed and animation speed, which
// hold each other in step. Sound-state words.
#include "Pelgin/ge/geGameObject.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Pelgin/entity/entEntity.h"

namespace Pelgin {

namespace {

constexpr int32_t kDestlockModeBits = 0x3;
constexpr int32_t kAvoidanceShift = 6;
// Three bits from bit 6 up, 0x1C0 in place, clear of the destlock mode in bits 0 and 1 of the same
// flag word.
constexpr int32_t kAvoidanceBits = 0x7 << kAvoidanceShift;

int32_t ClampToInt(int64_t n)
{
  return int32_t(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The walk animation's duration at speed 100, 0 without it (state 0 or
// below is no walk animation).
int32_t WalkAnimDuration(const GameObject& object)
{
  // Callers get 0 for a missing entity as well, so they must test the result before dividing by
  // it.
  int32_t nState = object.Ex().m_movement[mvWalkAnim];
  Entity* pEntity = nState > 0 ? object.GetEntity() : nullptr;
  return pEntity ? pEntity->GetStateEffectiveDuration(nState) : 0;
}

} // namespace

// Replaces the two low bits and keeps the rest of the word. Higher bits of nMode are dropped, so 5
// is stored as 1.
void GameObject::SetDestlockMode(int32_t nMode)
{
  if (!GetEx())
    return;
  int32_t& nFlags = m_pEx->m_movement[mvFlags];
  nFlags = (nFlags & ~kDestlockModeBits) | (nMode & kDestlockModeBits);
}

void GameObject::SetCollisionAvoidance(int32_t nMode)
{
  if (!GetEx())
    return;
  int32_t& nFlags = m_pEx->m_movement[mvFlags];
  // The mask comes after the shift, so a mode above 7 can't spill into neighbouring flags: 9
  // becomes 0x240 and is stored as 0x40, mode 1.
  nFlags = (nFlags & ~kAvoidanceBits) | ((nMode << kAvoidanceShift) & kAvoidanceBits);
}

void GameObject::SetStepAnimSpeed(int32_t nPromille)
{
  if (!GetEx())
    return;
  int32_t* pMovement = m_pEx->m_movement;
  pMovement[mvAnimSpeed] = std::max(nPromille, 0);
  pMovement[mvFlags] |= kMovementChanged;
  int32_t nDuration = WalkAnimDuration(*this);
  // A negative step length moves nowhere rather than at a wrapped speed.
  int64_t nStep = std::max(pMovement[mvStepLength], 0);
  // Speed is step length times animation speed over duration: step 50 at 1000 with duration 500
  // gives 100. The product is taken in 64 bits and clamped; without a duration the speed is 0.
  pMovement[mvSpeed] = nDuration > 0 ? ClampToInt(nStep * pMovement[mvAnimSpeed] / nDuration) : 0;
}

void GameObject::SetMoveSpeed(int32_t nSpeed)
{
  // -1 passes through as a value of its own; anything lower becomes 0.
  if (nSpeed < -1)
    nSpeed = 0;
  // Comparing before GetEx means that setting the speed already held neither asks for an own
  // record nor raises the change flag.
  if (m_pEx->m_movement[mvSpeed] == nSpeed || !GetEx())
    return;
  int32_t* pMovement = m_pEx->m_movement;
  pMovement[mvSpeed] = nSpeed;
  pMovement[mvFlags] |= kMovementChanged;
  int32_t nStep = pMovement[mvStepLength];
  // The inverse of SetStepAnimSpeed: duration 500, speed 100 and step 50 give 1000. Both divisions
  // truncate, so a round trip can come back slightly lower.
  pMovement[mvAnimSpeed] = nStep > 0 ? ClampToInt(int64_t(WalkAnimDuration(*this)) * nSpeed / nStep) : 0;
}

void GameObject::SetStepLength(int32_t nLength)
{
  if (!GetEx())
    return;
  m_pEx->m_movement[mvStepLength] = nLength;
  // Running the setter again with the animation speed already held recomputes the speed for the
  // new step and raises the change flag.
  SetStepAnimSpeed(m_pEx->m_movement[mvAnimSpeed]);
}

int32_t GameObject::SetWalkAnim(int32_t nState)
{
  if (!GetEx())
    return 0;
  // The state is stored and flagged before the checks below, so a return of 0 still changes the
  // walk animation but leaves step length and both speeds as they were.
  m_pEx->m_movement[mvWalkAnim] = nState;
  m_pEx->m_movement[mvFlags] |= kMovementChanged;
  Entity* pEntity = GetEntity();
  if (nState <= 0 || !pEntity || !pEntity->HasState(nState))
    return 0;
  Corvel::Point step = pEntity->GetStepVector(nState, 0, -1);
  step.x = ClampToInt(int64_t(step.x) * m_scale / 100);
  step.y = ClampToInt(int64_t(step.y) * m_scale / 100);
  // InvalidZ marks a missing height; scaling it would turn the mark into an ordinary number.
  if (step.z != Corvel::InvalidZ)
    step.z = ClampToInt(int64_t(step.z) * m_scale / 100);
  int32_t nLength = std::max(step.Len(), 0);
  if (nLength == 0)
    return 0;
  m_pEx->m_movement[mvStepLength] = nLength;
  SetStepAnimSpeed(m_pEx->m_movement[mvAnimSpeed]);
  return nLength;
}

int32_t GameObject::GetSoundLoopStart() const
{
  return m_pEx->m_pSoundState ? m_pEx->m_pSoundState->nLoopStart : -1;
}

int32_t GameObject::GetSoundLoopEnd() const
{
  return m_pEx->m_pSoundState ? m_pEx->m_pSoundState->nLoopEnd : -1;
}

int32_t GameObject::GetSoundChannel() const
{
  return m_pEx->m_pSoundState ? m_pEx->m_pSoundState->nChannel : -1;
}

void GameObject::ReleaseSoundState()
{
  // A record that isn't owned is shared, so its sound state must not be deleted from here. The
  // pointer is cleared in the same step, after which the getters above answer -1.
  if (OwnsEx())
    delete std::exchange(m_pEx->m_pSoundState, nullptr);
}

} // namespace Pelgin
