// Animation channels of game objects: starting states on channels, speed and
// weight ramps, masks, phases, and the speed modifier that scales them all.
// Objects with gofSyncState hand each change on to their synchronised children.
#include "Pelgin/ge/geGameObject.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geObjectSoundCalls.h"

namespace Pelgin {

namespace {

// Runs animation on a base channel 0, embedded in the record behind m_pEx, and on further channels
// in an array allocated on first use. SetAnim checks its input, passes the state to synchronised
// children, then StartAnim updates m_state and sounds, and RestartChannel rewrites the channel.
// The ramp setters store a start value, a difference, a start time and a length, from which the
// current value is computed on reading. Changes are noted in m_ChannelMask, with restarts and
// clears in bits 16 and up and other edits in the low bits. Setters avoid making a private record
// when the shared one already holds the default. This mask keeps the low 11 flag bits.
constexpr uint16_t kKeptFlags = 0x7ff;

void ReportGO(const char* pMessage)
{
  CR_PRINT_ERROR(Corvel::g_chGO, "%s", pMessage);
}

// The upper bound is inclusive: channel 0 is the base and 1 to kAnimChannels are the array
// entries.
bool IsChannel(int32_t nChannel) { return nChannel >= 0 && nChannel <= kAnimChannels; }

// Saturates instead of wrapping, so 40000 becomes 32767 and not a negative speed or weight.
int16_t ToShort(int64_t n) { return int16_t(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX)); }

// The checks of a ramp setter, each with its message: value, time, channel.
bool CheckRamp(const char* const (&messages)[3], int32_t nChannel, int32_t nValue, int32_t nRamp)
{
  // The first failing check wins, so one bad call prints one message even if several arguments are
  // wrong.
  const char* pFailure = nValue < 0               ? messages[0]
                         : nRamp < 0              ? messages[1]
                         : !IsChannel(nChannel)   ? messages[2]
                                                  : nullptr;
  if (pFailure)
    ReportGO(pFailure);
  return !pFailure;
}

bool HasStates(const Entity* pEntity) { return pEntity && pEntity->GetNextStateIdx(-1) >= 0; }

// The carried phase of eKeepPhase: the old raw phase scaled to the new
// duration, held inside it for a one-shot state and mirrored when the
// direction changes.
int32_t CarriedPhase(int32_t nPhase, int32_t nOld, int32_t nNew, uint16_t uOldFlags, uint32_t uFlags)
{
  // Without both durations there is no ratio to scale by, and a zero nOld would divide by zero.
  if (nOld == 0 || nNew == 0)
    return 0;
  // Phase 300 of 1000 carried to a duration of 500 gives 150, and a change of direction turns that
  // into 500 - 150 - 1 = 349. The product is taken in 64 bits so that long durations do not
  // overflow.
  int64_t p = int64_t(nPhase) * nNew / nOld;
  if (uFlags & eNoLoop)
    p = std::min<int64_t>(p, nNew - 1);
  if ((uOldFlags ^ uFlags) & eReverse)
    p = nNew - p - 1;
  return int32_t(p);
}

} // namespace

void ReportInvalidState(const GameObject& object, int32_t nState)
{
  static std::mutex s_Lock;
  static std::set<std::string> s_Reported;
  const char* pClass = object.m_pClass ? object.m_pClass->m_Name.c_str() : "";
  {
    std::lock_guard<std::mutex> lock(s_Lock);
    // The key joins class name and state number, so a class reports the same bad state once per
    // run, however many objects repeat it. The lock ends with this block, before anything is
    // printed.
    if (!s_Reported.insert(std::string(pClass) + std::to_string(nState)).second)
      return;
  }
  CR_PRINT(Corvel::g_chSetStateDbg, "Invalid state %s set for object [%s@%d]", Entity::GetStateName(nState).c_str(),
           pClass, int32_t(object.m_handle));
}

template <class F> void GameObject::ForEachSyncChild(F call)
{
  if (!(m_gameFlags & gofSyncState))
    return;
  // A child's new state may move it (a moving state restarts its move).
  ChildMoveLock locks;
  // The loop runs over a copy, so a call that changes m_attaches cannot invalidate the iteration.
  // The copy holds plain pointers and does not keep the children alive.
  std::vector<GameObject*> children = m_pEx->m_attaches;
  for (GameObject* pChild : children)
    if (pChild->m_gameFlags & gofSyncState)
      call(pChild);
}

const AnimState* GameObject::GetAnimChannel(int32_t nChannel) const
{
  // Without a private record this is the shared base channel, so its state is not this object's;
  // GetChannelState reads m_state in that case.
  if (nChannel == 0)
    return &m_pEx->m_BaseChannel;
  if (nChannel < 0 || nChannel > kAnimChannels || !m_pEx->m_pChannels)
    return nullptr;
  return &m_pEx->m_pChannels[nChannel - 1];
}

AnimState* GameObject::MakeAnimChannel(int32_t nChannel)
{
  // GetEx() comes last, so a bad channel or an entity without states does not cost the object a
  // private record. Callers must handle null, which also covers failed allocation.
  if (!IsChannel(nChannel) || !HasStates(GetEntity()) || !GetEx())
    return nullptr;
  // The array is allocated as a whole on the first use of a channel above 0; channel 0 needs none.
  if (nChannel > 0 && !m_pEx->m_pChannels && !(m_pEx->m_pChannels = new (std::nothrow) AnimState[kAnimChannels]))
    return nullptr;
  return const_cast<AnimState*>(GetAnimChannel(nChannel));
}

int32_t GameObject::GetChannelState(int32_t nChannel) const
{
  if (nChannel == 0)
    return OwnsEx() ? m_pEx->m_BaseChannel.state : m_state;
  const AnimState* pChannel = GetAnimChannel(nChannel);
  return pChannel ? pChannel->state : -1;
}

int32_t GameObject::GetStateDuration(int32_t nState) const
{
  Entity* pEntity = GetEntity();
  return pEntity ? pEntity->GetStateEffectiveDuration(nState) : 0;
}

void GameObject::SetAnim(int32_t nChannel, int32_t nState, uint32_t uFlags, int32_t nSpeed, int32_t nWeight,
                         const char* pSound)
{
  if (!IsChannel(nChannel))
    return ReportGO("object::SetAnim: channel out of range");
  if (nSpeed < 0) {
    ReportGO("object::SetAnim: speed < 0, setting to default");
    nSpeed = 100;
  }
  if (nWeight < 0) {
    ReportGO("object::SetAnim: weight < 0, setting to default");
    nWeight = 100;
  }
  Entity* pEntity = GetEntity();
  // This check needs an entity: without one the state number is accepted as it is, and StartAnim
  // merely stores it.
  if (pEntity && (nState < 0 || !pEntity->HasState(nState)))
    return ReportInvalidState(*this, nState);
  // Children are started before this object. One whose entity lacks the state gets g_nIdleState
  // instead, and the null sound keeps pSound to the object first called.
  if (!(uFlags & eIgnoreSyncState))
    ForEachSyncChild([&](GameObject* pChild) {
      Entity* pOwn = pChild->GetEntity();
      int32_t nChildState = pOwn && pOwn->HasState(nState) ? nState : g_nIdleState;
      pChild->SetAnim(nChannel, nChildState, uFlags, nSpeed, nWeight, nullptr);
    });
  StartAnim(nChannel, nState, uFlags, nSpeed, nWeight, pSound);
}

void GameObject::StartAnim(int32_t nChannel, int32_t nState, uint32_t uFlags, int32_t nSpeed, int32_t nWeight,
                           const char* pSound)
{
  Entity* pEntity = GetEntity();
  // A state that moves by its animation starts the running move afresh, over its old length.
  if (OwnsEx() && pEntity && pEntity->GetCompensationMode(nState) == 2 && m_pos != InvalidPos)
    SetPos(m_pos, GetTime(), m_pEx->m_timePosDelta);
  // Must be read before m_state is written, because without a private record the base state is
  // m_state itself.
  int32_t nOld = GetChannelState(nChannel);
  if (nChannel == 0)
    m_state = int16_t(nState);
  if (!pEntity)
    return;
  if (nChannel == 0) {
    RefitAttaches();
    StartStateSounds(pEntity, nState, pSound);
  }
  // Going from state 0 to a looping state 0 with default settings changes nothing, so the channel
  // keeps its phase and no record is made for it.
  bool bNothingToRestart = nOld == 0 && nState == 0 && nChannel == 0 && uFlags == 0 && nSpeed == 100 &&
                           nWeight == 100 && pEntity->IsStateLooping(0);
  if (bNothingToRestart)
    return;
  if (AnimState* pChannel = MakeAnimChannel(nChannel))
    RestartChannel(*pChannel, nChannel, nState, uFlags, nSpeed, nWeight);
}

void GameObject::RestartChannel(AnimState& c, int32_t nChannel, int32_t nState, uint32_t uFlags, int32_t nSpeed,
                                int32_t nWeight)
{
  Entity* pEntity = GetEntity();
  int32_t nNow = GetTime();
  int32_t nBase = 0;
  if ((uFlags & eKeepPhase) && c.state != -1) {
    int32_t nOld = GetStateDuration(c.state), nNew = GetStateDuration(nState);
    // The old phase is worked out while start, phase, speed and flags still describe the old
    // state; the assignments below destroy them.
    nBase = CarriedPhase(c.GetPhase(nNow, nOld, m_pEx->m_animSpeedModifier), nOld, nNew, c.flags, uFlags);
  }
  c.phase = nBase;
  c.start = nNow;
  // Time left in the speed ramp: one begun at 1000 for 500 has 300 left at 1200, and a finished
  // one gives 0.
  int32_t nRampEnd = int32_t(std::clamp<int64_t>(int64_t(c.tSpeed[0]) + c.tSpeed[1] - nNow, 0, INT32_MAX));
  if ((uFlags & eKeepSpeed) && nRampEnd > 0) {
    // The running ramp goes on to its target from the speed reached now.
    int32_t nCurrent = c.GetSpeed(nNow);
    // The difference is taken before speed[0] is overwritten. A ramp from 100 to 200 that has
    // reached 140 becomes 140 plus 60, so the target stays 200.
    c.speed[1] = ToShort(int64_t(c.speed[0]) + c.speed[1] - nCurrent);
    c.speed[0] = ToShort(nCurrent);
    c.tSpeed[1] = nRampEnd;
  } else if (uFlags & eKeepSpeed) {
    c.speed[0] = ToShort(c.GetSpeed(nNow));
    c.speed[1] = 0;
    c.tSpeed[1] = 0;
  } else {
    c.speed[0] = ToShort(nSpeed);
    c.speed[1] = 0;
    c.tSpeed[1] = 0;
  }
  // Written after the GetSpeed() calls above, which still need the old ramp start.
  c.tSpeed[0] = nNow;
  // With eKeepWeight the weight fields are left alone, so a running weight ramp carries on with
  // its own start time and length.
  if (!(uFlags & eKeepWeight)) {
    c.weight[0] = ToShort(nWeight);
    c.tWeight[1] = 0;
  }
  // The inversion bit belongs to the mask, which a new state does not replace, so it is carried
  // over while the other old flags are dropped.
  c.flags = uint16_t(((c.flags & eMaskInverted) | uFlags) & kKeptFlags);
  c.state = int16_t(nState);
  // A state that does not loop is marked one-shot whatever the caller passed.
  if (!pEntity->HasState(nState) || !pEntity->IsStateLooping(nState))
    c.flags |= eNoLoop;
  // Restarts use the upper half of the mask: channel 2 sets bit 18 here, while a speed change on
  // it sets bit 2.
  m_pEx->m_ChannelMask |= 1u << (16 + nChannel);
  m_pEx->m_uStartPhase = 0;
  // A state with an animation file settles the flag at once. Otherwise another channel may still
  // be animated, so all of them are looked at, which relies on c.state being set already.
  const char* pFile = pEntity->GetStateAnimFile(nState);
  if (pFile && pFile[0])
    SetFlags(gofAnimated);
  else
    UpdateAnimatedFlag();
}

void GameObject::StartStateSounds(Entity* pEntity, int32_t nState, const char* pSound)
{
  IObjectSoundCalls& calls = GetObjectSoundCalls();
  // A given sound is played without a stop call first; with none, the running sound is stopped
  // unless gofKeepSoundOnAnim is set.
  if (pSound && pSound[0])
    calls.PlaySound(this, Corvel::StrID(pSound), GetTime());
  else if (!(m_gameFlags & gofKeepSoundOnAnim))
    calls.StopSound(this);
  // Drops the previous state's records. The count is written in a private record alone, never in
  // the shared one.
  if (OwnsEx())
    m_pEx->m_nStateSounds = 0;
  const SoundMoment* pMoments = nullptr;
  int32_t nMoments = pEntity->GetStateSoundMoments(nState, &pMoments);
  if (nMoments == 0 || !m_pClass || !(m_pClass->m_uClassFlags & cfAudible) || !GetEx())
    return;
  GameObjectEx& ex = *m_pEx;
  if (!ex.m_pStateSounds && !(ex.m_pStateSounds = new (std::nothrow) ObjectSoundState[kMaxStateSounds]))
    return;
  // Only twelve records: later moments of a state that names more sounds are left out.
  for (int32_t i = 0; i < nMoments && ex.m_nStateSounds < kMaxStateSounds; ++i) {
    if (pMoments[i].sound.IsEmpty())
      continue;
    ObjectSoundState& record = ex.m_pStateSounds[ex.m_nStateSounds++];
    // The array is reused from state to state, so each record is reset before it is filled.
    record = ObjectSoundState();
    record.sound = pMoments[i].sound;
    record.type = calls.GetSoundType(pMoments[i].sound);
    // Holds the index of the moment in the state's list, not of the record. With an empty second
    // moment, the records carry 0 and 2. GetPlayingSoundMoment finds its record by this number.
    record.nLoopStart = i;
    record.nLoopEnd = -1;
  }
  SetEnumFlags(efAudible);
}

void GameObject::ClearAnim(int32_t nChannel)
{
  if (nChannel == 0) {
    CR_PRINT(Corvel::g_chDebug, "%s", "object::ClearAnim() can be used on channels > 0 only!");
    return;
  }
  if (!IsChannel(nChannel))
    return;
  // With no array there is nothing to clear here, yet the children are still told below.
  if (m_pEx->m_pChannels) {
    // State -1 marks the channel as empty; its other fields keep their values until the next
    // restart.
    m_pEx->m_pChannels[nChannel - 1].state = -1;
    m_pEx->m_ChannelMask |= 1u << (16 + nChannel);
    UpdateAnimatedFlag();
  }
  ForEachSyncChild([&](GameObject* pChild) { pChild->ClearAnim(nChannel); });
}

void GameObject::SetAnimStartTime(int32_t nChannel, int32_t nTime)
{
  if (!IsChannel(nChannel))
    return ReportGO("object::SetAnimStartTime: channel out of range");
  if (nChannel == 0 && nTime == 0 && !OwnsEx())
    return; // what the shared record already holds
  AnimState* pChannel = MakeAnimChannel(nChannel);
  if (!pChannel)
    return;
  pChannel->start = nTime;
  m_pEx->m_ChannelMask |= 1u << nChannel;
  // The flag given when the state was started decides here, so later edits stay off the children
  // too.
  if (!(pChannel->flags & eIgnoreSyncState))
    ForEachSyncChild([&](GameObject* pChild) { pChild->SetAnimStartTime(nChannel, nTime); });
}

void GameObject::SetAnimSpeed(int32_t nChannel, int32_t nSpeed, int32_t nRamp)
{
  static const char* const s_Messages[] = {"object::SetAnimSpeed: speed < 0, ignoring",
                                           "object::SetAnimSpeed: time < 0, ignoring",
                                           "object::SetAnimSpeed: channel out of range"};
  if (!CheckRamp(s_Messages, nChannel, nSpeed, nRamp) || (nChannel == 0 && nSpeed == 100 && !OwnsEx()))
    return;
  AnimState* pChannel = MakeAnimChannel(nChannel);
  if (!pChannel)
    return;
  AnimState& c = *pChannel;
  int32_t nNow = GetTime();
  // The phase reached so far becomes the base, so the animation does not jump.
  c.phase = c.GetPhase(nNow, GetStateDuration(c.state), m_pEx->m_animSpeedModifier);
  // The second entry is a difference, not the target: going from 100 to 50 over 1000 stores 100,
  // -50 and 1000. A ramp of 0 stores the new speed with difference 0.
  int32_t nFrom = nRamp != 0 ? c.GetSpeed(nNow) : nSpeed;
  c.speed[0] = ToShort(nFrom);
  c.speed[1] = ToShort(int64_t(nSpeed) - nFrom);
  c.tSpeed[0] = nNow;
  c.tSpeed[1] = nRamp;
  m_pEx->m_ChannelMask |= 1u << nChannel;
  if (!(c.flags & eIgnoreSyncState))
    ForEachSyncChild([&](GameObject* pChild) { pChild->SetAnimSpeed(nChannel, nSpeed, nRamp); });
}

void GameObject::SetAnimWeight(int32_t nChannel, int32_t nWeight, int32_t nRamp)
{
  static const char* const s_Messages[] = {"object::SetAnimWeight: weight < 0, ignoring",
                                           "object::SetAnimWeight: time < 0, ignoring",
                                           "object::SetAnimWeight: channel out of range"};
  if (!CheckRamp(s_Messages, nChannel, nWeight, nRamp) || (nChannel == 0 && nWeight == 100 && !OwnsEx()))
    return;
  AnimState* pChannel = MakeAnimChannel(nChannel);
  if (!pChannel)
    return;
  AnimState& c = *pChannel;
  int32_t nNow = GetTime();
  // Same form as the speed ramp: start value, then the difference to the target, which is reached
  // after nRamp.
  int32_t nFrom = nRamp != 0 ? c.GetWeight(nNow) : nWeight;
  c.weight[0] = ToShort(nFrom);
  c.weight[1] = ToShort(int64_t(nWeight) - nFrom);
  c.tWeight[0] = nNow;
  c.tWeight[1] = nRamp;
  if (!(c.flags & eIgnoreSyncState))
    ForEachSyncChild([&](GameObject* pChild) { pChild->SetAnimWeight(nChannel, nWeight, nRamp); });
  m_pEx->m_ChannelMask |= 1u << nChannel;
}

void GameObject::SetAnimMask(int32_t nChannel, int32_t nMask, bool bInverted)
{
  Entity* pEntity = GetEntity();
  if (!pEntity)
    return;
  if (!IsChannel(nChannel))
    return ReportGO("GameObject::SetAnimMask: channel out of range");
  AnimState* pChannel = MakeAnimChannel(nChannel);
  if (!pChannel)
    return;
  const Entity::AnimMask* pMask = pEntity->GetAnimMask(nMask);
  bool bWasInverted = (pChannel->flags & eMaskInverted) != 0;
  // An unchanged mask returns before the change bit is set. Unlike speed and weight, a mask is not
  // handed on to synchronised children.
  if (pChannel->pMask == pMask && bWasInverted == bInverted)
    return;
  pChannel->pMask = pMask;
  pChannel->flags = uint16_t(bInverted ? pChannel->flags | eMaskInverted : pChannel->flags & ~eMaskInverted);
  m_pEx->m_ChannelMask |= 1u << nChannel;
}

void GameObject::SetAnimPhase(int32_t nChannel, int32_t nPhase)
{
  if (!IsChannel(nChannel))
    return ReportGO("object::SetAnimPhase: channel out of range");
  Entity* pEntity = GetEntity();
  if (!pEntity || (nChannel == 0 && nPhase == 0 && !OwnsEx()))
    return;
  AnimState* pChannel = MakeAnimChannel(nChannel);
  if (!pChannel)
    return;
  int32_t nDuration = GetStateDuration(pChannel->state);
  int32_t nRate = pEntity->GetStateRate(pChannel->state);
  // Ends any speed ramp at the speed reached now and restarts the channel's clock from this
  // moment, so the phase stored below counts from now.
  SetAnimSpeed(nChannel, GetAnimSpeed(nChannel), 0);
  int64_t p = 0;
  if (nDuration > 0 && nRate > 0) {
    // A negative phase counts back from the end, so the base stays inside the cycle.
    p = (int64_t(nPhase) * 100 / nRate) % nDuration;
    if (p < 0)
      p += nDuration;
    if (pChannel->flags & eReverse)
      p = nDuration - p - 1;
  }
  // A rate or duration that is not positive leaves the base phase at 0.
  pChannel->phase = int32_t(std::max<int64_t>(nRate, 0) * p / 100);
  m_pEx->m_ChannelMask |= 1u << nChannel;
  if (!(pChannel->flags & eIgnoreSyncState))
    ForEachSyncChild([&](GameObject* pChild) { pChild->SetAnimPhase(nChannel, nPhase); });
}

void GameObject::SetAnimSpeedModifier(int32_t nPercent)
{
  if (!GetEx())
    return;
  uint8_t uPercent = uint8_t(std::clamp(nPercent, 0, 255));
  if (uPercent == m_pEx->m_animSpeedModifier)
    return;
  int32_t nNow = GetTime();
  uint32_t uTouched = 0;
  // Each running channel is re-based under the old modifier first, so none jumps.
  for (int32_t n = 0; n <= kAnimChannels; ++n) {
    const AnimState* pChannel = GetAnimChannel(n);
    if (!pChannel || pChannel->state == -1)
      continue;
    // Re-issuing the ramp with its final speed and remaining time keeps its target and its end,
    // while SetAnimSpeed folds the elapsed phase into the base.
    int32_t nTarget = pChannel->speed[0] + pChannel->speed[1];
    int64_t nLeft = std::max<int64_t>(0, int64_t(pChannel->tSpeed[0]) + pChannel->tSpeed[1] - nNow);
    SetAnimSpeed(n, nTarget, int32_t(std::min<int64_t>(nLeft, INT32_MAX)));
    uTouched |= 1u << n;
  }
  ForEachSyncChild([&](GameObject* pChild) { pChild->SetAnimSpeedModifier(nPercent); });
  // Must come after the loop, because SetAnimSpeed computes the phase with the modifier still
  // stored in the record.
  m_pEx->m_animSpeedModifier = uPercent;
  // Marks the channels even where SetAnimSpeed returned early, as it does without an entity.
  m_pEx->m_ChannelMask |= uTouched;
}

void GameObject::UpdateAnimatedFlag()
{
  // Cleared first, so an object without an entity ends up not animated.
  ClearFlags(gofAnimated);
  Entity* pEntity = GetEntity();
  if (!pEntity)
    return;
  auto animated = [pEntity](int32_t nState) {
    // Empty channels report -1, which must not reach the entity as a state number.
    const char* pFile = nState >= 0 ? pEntity->GetStateAnimFile(nState) : nullptr;
    return pFile && pFile[0];
  };
  bool bAnimated = animated(GetChannelState(0));
  for (int32_t n = 1; n <= kAnimChannels && !bAnimated; ++n)
    bAnimated = animated(GetChannelState(n));
  if (bAnimated)
    SetFlags(gofAnimated);
}

} // namespace Pelgin
