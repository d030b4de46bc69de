// Reading animation channels and timing game logic to them: phases, ramp
// values, durations, the time to the end of an animation, to its action
// moment and to named and sound moments, all at the object's speeds.
#include "Pelgin/ge/geGameObject.h"

#include <cstdio>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectSoundCalls.h"

namespace Pelgin {

namespace {

// Animation time to object time at the factor K = modifier x speed (both percent).
int32_t ToObjectTime(int64_t nTime, int64_t nFactor)
{
  // A modifier or speed of 0 means the animation stands still, so the moment is never reached;
  // this also avoids dividing by zero.
  if (nFactor == 0)
    return kNeverTime;
  // Both percentages multiply to 10000 at normal speed. At modifier 100 and speed 200 the factor
  // is 20000, so 1000 of animation takes 500 of object time.
  return int32_t(nTime * 10000 / nFactor);
}

// As ToObjectTime; a looping state never answers 0 while time is left.
int32_t ToObjectTimeLooping(int64_t nTime, int64_t nFactor, bool bLooping)
{
  int32_t t = ToObjectTime(nTime, nFactor);
  // With 1 left at factor 20000 the division gives 0, which a looping state turns into 1.
  return t == 0 && nTime != 0 && bLooping ? 1 : t;
}

} // namespace

int32_t GameObject::GetAnimPhase(int32_t nChannel) const
{
  // Without a private record the base channel is the shared one, whose clock says nothing about
  // this object, so the phase is 0.
  if (nChannel == 0 && (!OwnsEx() || !GetEntity()))
    return 0;
  if (nChannel < 0 || nChannel > kAnimChannels) {
    CR_PRINT_ERROR(Corvel::g_chGO, "%s", "object::GetAnimPhase: channel out of range");
    return 0;
  }
  const AnimState* pChannel = GetAnimChannel(nChannel);
  if (!pChannel)
    return 0;
  // This phase takes direction into account: TimeToAnimEnd reads it as the time left when the
  // channel is reversed.
  return pChannel->GetDirectedPhase(GetTime(), GetStateDuration(pChannel->state), m_pEx->m_animSpeedModifier);
}

int32_t GameObject::GetAnimStartTime(int32_t nChannel) const
{
  if (nChannel < 0 || nChannel > kAnimChannels) {
    CR_PRINT_ERROR(Corvel::g_chGO, "%s", "object::GetAnimStartTime: channel out of range");
    return 0;
  }
  const AnimState* pChannel = GetAnimChannel(nChannel);
  return pChannel ? pChannel->start : 0;
}

int32_t GameObject::GetAnimSpeed(int32_t nChannel) const
{
  const AnimState* pChannel = GetAnimChannel(nChannel);
  // Gives the speed at this moment, partway through a ramp if one is running. Times derived from
  // it assume that speed holds.
  return pChannel ? pChannel->GetSpeed(GetTime()) : 0;
}

int32_t GameObject::GetAnimWeight(int32_t nChannel) const
{
  const AnimState* pChannel = GetAnimChannel(nChannel);
  return pChannel ? pChannel->GetWeight(GetTime()) : 0;
}

bool GameObject::IsAnimLooping(int32_t nChannel) const
{
  Entity* pEntity = GetEntity();
  if (!pEntity || !GetAnimChannel(nChannel))
    return false;
  // The base state comes from m_state, which is valid with or without a private record.
  int32_t nState = nChannel == 0 ? m_state : GetChannelState(nChannel);
  return nState >= 0 && pEntity->IsStateLooping(nState);
}

int32_t GameObject::FindAnimChannel(int32_t nState) const
{
  // Empty channels carry -1, so searching for it would return one of them as a match.
  if (nState == -1)
    return -1;
  // The shared record's channels are not this object's, so the answer comes from m_state.
  if (!OwnsEx())
    return nState == m_state ? 0 : -1;
  // The lowest channel wins when several play the same state.
  for (int32_t n = 0; n <= kAnimChannels; ++n)
    if (const AnimState* pChannel = GetAnimChannel(n); pChannel && pChannel->state == nState)
      return n;
  return -1;
}

int32_t GameObject::GetAnimDuration(int32_t nState, bool bScaled) const
{
  int32_t nDuration = GetStateDuration(nState);
  if (!bScaled)
    return nDuration;
  // The scaled length uses the base channel's present speed, even if nState plays on another
  // channel or not at all.
  return ToObjectTime(nDuration, int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(0));
}

int32_t GameObject::TimeToAnimEnd(int32_t nChannel) const
{
  int32_t nPhase = GetAnimPhase(nChannel);
  const AnimState* pChannel = GetAnimChannel(nChannel);
  // A missing channel reads as reversed, so nothing is left of it.
  bool bReverse = pChannel ? (pChannel->flags & eReverse) != 0 : nChannel != 0;
  // With duration 1000 and phase 300, 700 is left going forward and 300 in reverse. At modifier
  // 100 and speed 50 the 700 becomes 1400.
  int64_t nLeft = bReverse ? nPhase : int64_t(GetStateDuration(GetChannelState(nChannel))) - nPhase;
  // A missing channel has speed 0, so the factor is 0 and the answer is kNeverTime whatever is
  // left.
  int64_t nFactor = int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(nChannel);
  return ToObjectTimeLooping(nLeft, nFactor, IsAnimLooping(nChannel));
}

int32_t GameObject::TimeOfActionMoment(int32_t nState) const
{
  Entity* pEntity = GetEntity();
  // An unknown state or a missing entity counts as an action time of 0, which still becomes
  // kNeverTime when the factor is 0.
  int32_t nAction = pEntity && pEntity->HasState(nState) ? pEntity->GetActionTime(nState) : 0;
  return ToObjectTime(nAction, int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(0));
}

int32_t GameObject::TimeToActionMoment(int32_t nState) const
{
  int64_t nFactor = int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(0);
  if (nFactor == 0)
    return kNeverTime;
  Entity* pEntity = GetEntity();
  bool bLooping = pEntity && pEntity->HasState(nState) && pEntity->IsStateLooping(nState);
  // Converted by the speeds once more: the same as TimeOfActionMoment at speed 100.
  return ToObjectTimeLooping(TimeOfActionMoment(nState), nFactor, bLooping);
}

bool GameObject::TypeOfMoment(Corvel::StrID& type, int32_t nChannel, int32_t nNumber) const
{
  type = Corvel::StrID();
  Entity* pEntity = GetEntity();
  const AnimState* pChannel = GetAnimChannel(nChannel);
  if (!pEntity || !pChannel)
    return false;
  bool bBackward = (pChannel->flags & eReverse) != 0;
  // Negative numbers look against the playing direction: -1 becomes moment 0 and -2 moment 1, with
  // the direction flipped. On a reversed channel they therefore search forward.
  if (nNumber < 0) {
    nNumber = -nNumber - 1;
    bBackward = !bBackward;
  }
  AnimMomentHit hit =
      pEntity->GetAnimMoment(GetChannelState(nChannel), GetAnimPhase(nChannel), bBackward, nNumber, Corvel::StrID());
  type = hit.name;
  return hit.Found();
}

int32_t GameObject::TimeToMoment(int32_t nChannel, Corvel::StrID name, int32_t nNumber) const
{
  Entity* pEntity = GetEntity();
  const AnimState* pChannel = GetAnimChannel(nChannel);
  if (!pEntity || !pChannel)
    return -1;
  bool bBackward = (pChannel->flags & eReverse) != 0;
  if (nNumber < 0) {
    nNumber = -nNumber - 1;
    bBackward = !bBackward;
  }
  int32_t nState = GetChannelState(nChannel);
  AnimMomentHit hit = pEntity->GetAnimMoment(nState, GetAnimPhase(nChannel), bBackward, nNumber, name);
  // When nothing is found, the entity's own value is passed on without scaling by the speeds.
  if (!hit.Found())
    return hit.nTime;
  int64_t nFactor = int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(nChannel);
  return ToObjectTimeLooping(hit.nTime, nFactor, pEntity->IsStateLooping(nState));
}

void GameObject::TimeToSoundMoment(int32_t nNumber, int32_t& nTime, int32_t& nRecord) const
{
  // Both outputs start at -1 and stay so on each early return, which is how GetPlayingSoundMoment
  // sees that nothing was found.
  nTime = nRecord = -1;
  Entity* pEntity = GetEntity();
  if (!pEntity)
    return;
  // The base channel's direction counts with a private record alone; otherwise the search runs
  // forward.
  bool bBackward = (m_pEx->m_BaseChannel.flags & eReverse) != 0 && OwnsEx();
  if (nNumber < 0) {
    nNumber = -nNumber - 1;
    bBackward = !bBackward;
  }
  int32_t nState = GetChannelState(0), nIndex = -1;
  AnimMomentHit hit = pEntity->FindAnimMoment(nState, GetAnimPhase(0), bBackward, nNumber, &nIndex);
  if (!hit.Found())
    return;
  int64_t nFactor = int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(0);
  nTime = ToObjectTimeLooping(hit.nTime, nFactor, pEntity->IsStateLooping(nState));
  // The index is the moment's place in the state's list, the number StartStateSounds keeps in
  // nLoopStart.
  nRecord = nIndex;
}

void GameObject::GetPlayingSoundMoment(int32_t nNumber, Corvel::StrID& sound, Corvel::StrID& type, int32_t& nTime,
                                       int32_t& nRecord) const
{
  // These are the answers for an object that makes no sound: the silence sound, an empty type, the
  // present time and no record.
  sound = GetSilenceSound();
  type = Corvel::StrID();
  nTime = GetTime();
  nRecord = -1;
  const GameObjectEx& ex = *m_pEx;
  if (!(m_enumFlags & efAudible) || !m_pClass || !(m_pClass->m_uClassFlags & cfAudible) || IsDone() ||
      !ex.m_pStateSounds)
    return;
  int32_t t = -1, nFound = -1;
  TimeToSoundMoment(nNumber, t, nFound);
  if (t == -1) {
    nTime = -1; // no sound moment lies behind the phase
    return;
  }
  // Stays the answer when the moment has no record, because its sound was empty or the records had
  // run out.
  nTime = -t;
  for (int32_t i = 0; i < ex.m_nStateSounds && i < kMaxStateSounds; ++i) {
    const ObjectSoundState& record = ex.m_pStateSounds[i];
    if (record.nLoopStart != nFound)
      continue;
    // A moment 300 behind at time 5000 started at 4700. Without a matching record the caller gets
    // -300 instead.
    nTime = GetTime() - t;
    sound = record.sound;
    type = record.type;
    nRecord = nFound;
    return;
  }
}

bool GameObject::GetAnimDebug(int32_t nChannel, char* pBuffer) const
{
  const AnimState* pChannel = GetAnimChannel(nChannel);
  if (!pChannel)
    return false;
  static const char s_Letters[] = "RCMYPSWIN";
  // Zero-filled with one place more than the nine letters, so the text stays terminated. Bits 0
  // and 2 alone give R_M______.
  char flags[10] = {};
  for (int i = 0; i < 9; ++i)
    flags[i] = (pChannel->flags & (1u << i)) ? s_Letters[i] : '_';
  int32_t nState = GetChannelState(nChannel);
  int32_t nDuration = GetStateDuration(nState);
  // The caller's buffer must hold kAnimDebugSize bytes; longer text, such as a long state name, is
  // cut off there.
  std::snprintf(pBuffer, kAnimDebugSize, "s(%d,%s) m(%s) v(%d) w(%d) b(%d) d(%d) p(%d) f(%s)", nState,
                Entity::GetStateName(nState).c_str(), pChannel->pMask ? pChannel->pMask->m_Name.c_str() : "",
                GetAnimSpeed(nChannel), GetAnimWeight(nChannel), pChannel->start, nDuration,
                nDuration != 0 ? GetAnimPhase(nChannel) : 0, flags);
  return true;
}

} // namespace Pelgin
