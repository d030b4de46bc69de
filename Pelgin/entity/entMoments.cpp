// Animation moments: the sound moments the scripts keep under the global
// table "AnimMoments" (copied into a process-wide store when entities load)
// and the moments of the description files, with the search for the next or
// last moment from a point of an animation.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaBase/luaTableEnum.h"

namespace Pelgin {

namespace {

using Corvel::StrID;

constexpr int32_t kMaxSoundMoments = 12;
// Moment numbers above this are taken for mistakes and skipped.
constexpr int32_t kMaxMomentNumber = 4096;

// Entity name -> state name -> sound moments; filled by loads, never emptied.
std::unordered_map<StrID, std::unordered_map<StrID, SoundMomentList>> s_AnimMoments;

// The leading decimal number of a text, 0 when it has none.
int32_t LeadingNumber(const std::string& text)
{
  int n = 0;
  return std::sscanf(text.c_str(), "%d", &n) == 1 ? n : 0;
}

// Reads the time and sound fields of the moment table on the stack top into
// the entry; true when it names a sound.
bool ReadMomentFields(SoundMoment& moment)
{
  Corvel::RCPtr<CValueEnum> fields;
  if (CValueEnum::OpenTop(fields))
    return false;
  lua_State* L = fields->GetState();
  std::string key;
  bool bSound = false;
  for (; fields->IsValid(); fields->Next()) {
    fields->GetKeyString(key);
    if (key == "time") {
      int32_t nTime = 0;
      TableReadNumber(L, nTime, lua_gettop(L));
      moment.nTime = nTime;
    } else if (key == "sound") {
      std::string sound;
      fields->GetValueString(sound, lua_gettop(L));
      moment.sound = StrID(sound.c_str());
      bSound = !sound.empty();
    }
  }
  return bSound;
}

// The search of both moment kinds. Entry i qualifies at an offset when its
// value (the distance from t) is not negative; whole passes that cannot
// qualify, and whole passes in which every entry qualifies, are counted off
// at once so that no time or skip count makes the walk long.
template <class TimeOf, class Passes>
bool WalkMoments(int32_t nCount, TimeOf timeOf, Passes passes, int64_t nDuration, bool bLooping, int32_t t,
                 bool bBackward, int64_t nSkip, int64_t& nValue, int32_t& nFound)
{
  int64_t nOffset = bBackward ? int64_t(t) - nDuration : -int64_t(t);
  auto valueAt = [&](int32_t i) { return bBackward ? nOffset - timeOf(i) + nDuration : timeOf(i) + nOffset; };
  int32_t nPassing = 0;
  int64_t nNeedMin = INT64_MAX;
  for (int32_t i = 0; i < nCount; ++i)
    if (passes(i)) {
      ++nPassing;
      nNeedMin = std::min<int64_t>(nNeedMin, bBackward ? timeOf(i) - nDuration : -int64_t(timeOf(i)));
    }
  if (nPassing == 0)
    return false;
  if (nOffset < nNeedMin) {
    int64_t nPasses = (nNeedMin - nOffset + nDuration - 1) / nDuration;
    if (!bLooping || nOffset + nPasses * nDuration > nDuration)
      return false;
    nOffset += nPasses * nDuration;
  }
  for (;;) {
    int32_t nQualified = 0;
    for (int32_t nStep = 0; nStep < nCount; ++nStep) {
      int32_t i = bBackward ? nCount - 1 - nStep : nStep;
      if (!passes(i) || valueAt(i) < 0)
        continue;
      ++nQualified;
      if (nSkip-- == 0) {
        nValue = valueAt(i);
        nFound = i;
        return true;
      }
    }
    if (!bLooping)
      return false;
    nOffset += nDuration;
    if (nQualified == nPassing) {
      int64_t nWhole = nSkip / nPassing;
      nSkip -= nWhole * nPassing;
      nOffset += nWhole * nDuration;
    }
  }
}

} // namespace

bool Entity::ListMomentStates(const char* pEntity, std::vector<std::string>& out)
{
  out.clear();
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "AnimMoments");
  if (lua_istable(L, -1))
    lua_getfield(L, -1, pEntity);
  bool bFound = lua_istable(L, -1) && lua_gettop(L) == nTop + 2;
  if (bFound) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      // Keys are copied before lua_tostring, which would turn a number key
      // into a string in place and break the walk.
      lua_pushvalue(L, -2);
      if (lua_istable(L, -2) && lua_isstring(L, -1))
        out.emplace_back(lua_tostring(L, -1));
      lua_pop(L, 2);
    }
  }
  lua_settop(L, nTop);
  return bFound;
}

bool Entity::ReadAnimMoments(const char* pEntity, const char* pState, SoundMomentList& out)
{
  Corvel::RCPtr<CTableEnum> moments;
  if (CTableEnum::Open(moments, "AnimMoments.%s.%s", pEntity, pState))
    return false;
  out.clear();
  int32_t nSounds = 0;
  std::string key;
  for (; moments->IsValid(); moments->Next()) {
    moments->GetKeyString(key);
    int32_t nNumber = LeadingNumber(key);
    if (nNumber <= 0 || nNumber > kMaxMomentNumber)
      continue;
    if (out.size() < size_t(nNumber))
      out.resize(size_t(nNumber));
    nSounds += ReadMomentFields(out[size_t(nNumber - 1)]) ? 1 : 0;
  }
  if (nSounds > kMaxSoundMoments)
    CR_PRINT(Corvel::g_chPelgin_Entity, "%s[%s]: too many moments, increase MAX_SOUND_MOMENTS", pEntity, pState);
  return true;
}

void Entity::LoadAnimMoments()
{
  if (!g_pLuaState)
    return;
  for (int32_t nIndex = GetNextStateIdx(-1); nIndex >= 0; nIndex = GetNextStateIdx(nIndex)) {
    const State* pState = GetState(nIndex);
    SoundMomentList moments;
    if (pState && ReadAnimMoments(m_Name.c_str(), pState->m_Name.c_str(), moments) && !moments.empty())
      s_AnimMoments[m_Name][pState->m_Name] = std::move(moments);
  }
}

bool Entity::ReloadStateMoments(StrID state)
{
  if (!FindOwnState(state))
    return false;
  SoundMomentList moments;
  if (!ReadAnimMoments(m_Name.c_str(), state.c_str(), moments))
    return false;
  s_AnimMoments[m_Name][state] = std::move(moments);
  return true;
}

int32_t Entity::GetStateSoundMoments(int32_t nIndex, const SoundMoment** ppFirst)
{
  *ppFirst = nullptr;
  const State* pState = GetState(nIndex);
  if (!pState)
    return 0;
  auto entity = s_AnimMoments.find(m_Name);
  if (entity == s_AnimMoments.end())
    return 0;
  auto state = entity->second.find(pState->m_Name);
  if (state == entity->second.end() || state->second.empty())
    return 0;
  *ppFirst = state->second.data();
  return int32_t(state->second.size());
}

AnimMomentHit Entity::FindAnimMoment(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip, int32_t* pIndex)
{
  if (pIndex)
    *pIndex = -1;
  const SoundMoment* pMoments = nullptr;
  int32_t nCount = GetStateSoundMoments(nIndex, &pMoments);
  const State* pState = GetState(nIndex);
  if (!pState || nCount == 0)
    return {};
  if (pState->m_nDuration <= 0) {
    CR_PRINT(Corvel::g_chPelgin_Entity, "%s:%s with zero duration\n", m_Name.c_str(), pState->m_Name.c_str());
    return {};
  }
  int64_t nValue = 0;
  int32_t nFound = -1;
  if (!WalkMoments(
          nCount, [&](int32_t i) { return pMoments[i].nTime; }, [](int32_t) { return true; }, pState->m_nDuration,
          pState->m_bLooping, t, bBackward, std::max(nSkip, 0), nValue, nFound))
    return {};
  if (pIndex)
    *pIndex = nFound;
  return {pMoments[nFound].sound, int32_t(std::min<int64_t>(nValue, INT32_MAX))};
}

int32_t Entity::FindAnimMomentTime(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip)
{
  return FindAnimMoment(nIndex, t, bBackward, nSkip).nTime;
}

int32_t Entity::GetStateMomentCount(int32_t nIndex)
{
  const State* pState = GetState(nIndex);
  return pState ? int32_t(pState->m_Moments.size()) : 0;
}

void Entity::GetStateMoment(int32_t nIndex, int32_t i, StrID& name, int32_t& nTime)
{
  const State* pState = GetState(nIndex);
  bool bIn = pState && i >= 0 && size_t(i) < pState->m_Moments.size();
  name = bIn ? pState->m_Moments[size_t(i)].name : StrID();
  nTime = bIn ? pState->m_Moments[size_t(i)].nTime : 0;
}

int32_t Entity::CountStateMoments(int32_t nIndex, StrID name)
{
  const State* pState = GetState(nIndex);
  if (!pState)
    return 0;
  return int32_t(std::count_if(pState->m_Moments.begin(), pState->m_Moments.end(),
                               [name](const State::Moment& m) { return m.name == name; }));
}

AnimMomentHit Entity::GetAnimMoment(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip, StrID filter)
{
  const State* pState = GetState(nIndex);
  if (!pState || pState->m_Moments.empty() || pState->m_nRate <= 0)
    return {};
  int64_t nRate = pState->m_nRate;
  int64_t nPeriod = int64_t(pState->m_nDuration) * 100 / nRate;
  if (nPeriod <= 0)
    return {}; // a state without duration has no cycle to walk
  const std::vector<State::Moment>& moments = pState->m_Moments;
  int64_t nValue = 0;
  int32_t nFound = -1;
  if (!WalkMoments(
          int32_t(moments.size()), [&](int32_t i) { return int64_t(moments[size_t(i)].nTime) * 100 / nRate; },
          [&](int32_t i) { return filter.IsEmpty() || moments[size_t(i)].name == filter; }, nPeriod,
          pState->m_bLooping, t, bBackward, std::max(nSkip, 0), nValue, nFound))
    return {};
  return {moments[size_t(nFound)].name, int32_t(std::min<int64_t>(nValue, INT32_MAX))};
}

StrID Entity::GetAnimMomentName(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip)
{
  return GetAnimMoment(nIndex, t, bBackward, nSkip, StrID()).name;
}

int32_t Entity::GetAnimMomentTime(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip, StrID filter)
{
  return GetAnimMoment(nIndex, t, bBackward, nSkip, filter).nTime;
}

} // namespace Pelgin
