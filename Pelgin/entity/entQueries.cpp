// State resolution and the logic-view state queries: a global state index
// becomes an own record, a parent's record, or nothing.
#include <algorithm>
#include <cstring>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"

namespace Pelgin {

using Corvel::Point;
using State = Entity::State;

namespace {

// A chain of parents deeper than this is a cycle.
constexpr int kMaxParentDepth = 16;

// A rate of 0 or less is outside the data and counts as unchanged.
int64_t RateOf(const State& state) { return state.m_nRate > 0 ? state.m_nRate : 100; }

// The rate is a percentage of speed, so a higher one shortens the time: 1000 at rate 200 gives
// 1000 * 100 / 200 = 500. The product is formed in 64 bits because a large time multiplied by 100
// would not fit in 32.
int32_t ScaleByRate(int32_t nValue, const State& state) { return int32_t(int64_t(nValue) * 100 / RateOf(state)); }

// A field of the logic-view state, or the default without the state.
template <class T>
T StateField(Entity* pEntity, int32_t nIndex, T State::*pField, T def)
{
  const State* pState = pEntity->GetState(nIndex);
  return pState ? pState->*pField : def;
}

// For an inherited state the record found belongs to the parent, so the new value is seen by the
// parent and by every entity that inherits the state from it. Without a state nothing is written.
template <class T>
void SetStateField(Entity* pEntity, int32_t nIndex, T State::*pField, T value)
{
  if (State* pState = pEntity->GetState(nIndex))
    pState->*pField = value;
}

} // namespace

// A table entry n above 0 means own record n - 1, 0 means no such state, and -k means parent slot
// k - 1: entry 3 is m_States[2], entry -2 is m_Parents[1]. The logic view looks up the same global
// index again in that parent; the visual view stops at the slot's mesh state, which may be null.
State* Entity::GetState(int32_t nIndex, bool bVisual)
{
  Entity* pEntity = this;
  for (int nDepth = 0; pEntity && nDepth < kMaxParentDepth; ++nDepth) {
    std::vector<State>& states = pEntity->m_States;
    // An entity without a table answers to the idle state alone, with its first record.
    if (pEntity->m_StateTable.empty())
      return nIndex == g_nIdleState && !states.empty() ? &states[0] : nullptr;
    if (nIndex < 0 || size_t(nIndex) >= pEntity->m_StateTable.size())
      return nullptr;
    int32_t nEntry = pEntity->m_StateTable[size_t(nIndex)];
    if (nEntry > 0)
      return size_t(nEntry) <= states.size() ? &states[size_t(nEntry - 1)] : nullptr;
    // Keeps the slot index below within 0 to kMaxParents - 1.
    if (nEntry == 0 || nEntry < -kMaxParents)
      return nullptr;
    const ParentSlot& slot = pEntity->m_Parents[-nEntry - 1];
    if (bVisual)
      return slot.pMeshState;
    pEntity = slot.pParent;
  }
  return nullptr;
}

// Looks at this entity's table only. A nonzero entry is enough, even when the parent behind it is
// not set, so GetState can still return null and its result has to be checked.
bool Entity::HasState(int32_t nIndex) const
{
  if (nIndex < 0)
    return false;
  if (m_StateTable.empty())
    return nIndex == g_nIdleState && nIndex < m_nStateTableSize;
  return size_t(nIndex) < m_StateTable.size() && m_StateTable[size_t(nIndex)] != 0;
}

// Start with -1 and pass each result back in until -1 returns. With the table {0, 2, 0, -1} the
// walk gives 1, 3, -1; inherited states are included.
int32_t Entity::GetNextStateIdx(int32_t nIndex) const
{
  if (m_StateTable.empty())
    return nIndex < g_nIdleState ? g_nIdleState : -1;
  if (nIndex < -1 || int64_t(nIndex) >= int64_t(m_StateTable.size()))
    return -1;
  for (size_t i = size_t(nIndex + 1); i < m_StateTable.size(); ++i)
    if (m_StateTable[i] != 0)
      return int32_t(i);
  return -1;
}

bool Entity::IsInheritedState(int32_t nIndex) const
{
  return nIndex >= 0 && size_t(nIndex) < m_StateTable.size() && m_StateTable[size_t(nIndex)] < 0;
}

// Gives the direct parent only; that parent may itself inherit the state from one of its own.
Entity* Entity::GetInheritingParent(int32_t nIndex) const
{
  if (!IsInheritedState(nIndex) || m_StateTable[size_t(nIndex)] < -kMaxParents)
    return nullptr;
  return m_Parents[-m_StateTable[size_t(nIndex)] - 1].pParent;
}

// Only the first m_nOwnStates records are compared, so a record stored behind them is not found by
// its name, and neither is a parent's state.
State* Entity::FindOwnState(Corvel::StrID name)
{
  for (int32_t i = 0; i < m_nOwnStates && size_t(i) < m_States.size(); ++i)
    if (m_States[size_t(i)].m_Name == name)
      return &m_States[size_t(i)];
  return nullptr;
}

bool Entity::HasOnlyIdleState() const { return m_nVisibleStates == 1 && HasState(g_nIdleState); }

const Entity::AnimMask* Entity::GetAnimMask(int32_t i) const
{
  return i >= 0 && size_t(i) < m_AnimMasks.size() ? &m_AnimMasks[size_t(i)] : nullptr;
}

// The first of several equal names wins. pName must not be null, since strcmp reads it.
int32_t Entity::FindAnimMask(const char* pName) const
{
  for (size_t i = 0; i < m_AnimMasks.size(); ++i)
    if (std::strcmp(m_AnimMasks[i].m_Name.c_str(), pName) == 0)
      return int32_t(i);
  return -1;
}

// Spot indices of a state inherited through parent slot k are shifted by k * 6000.
int32_t Entity::ParentShift(int32_t nIndex) const
{
  // Entry -2 gives 12000, so spot 5 of that parent is reported as 12005; GetSpot divides the slot
  // number out again. Own states have no shift.
  return IsInheritedState(nIndex) ? kParentSpotStride * -m_StateTable[size_t(nIndex)] : 0;
}

void Entity::GetStateBBox(int32_t nIndex, Point& min, Point& max)
{
  const State* pState = GetState(nIndex);
  min = pState ? pState->m_BoxMin : Point(0, 0, 0);
  max = pState ? pState->m_BoxMax : Point(0, 0, 0);
}

void Entity::GetStateBSphere(int32_t nIndex, Point& centre, int32_t& nRadius)
{
  const State* pState = GetState(nIndex);
  centre = pState ? pState->m_BSphereCentre : Point(0, 0, 0);
  nRadius = pState ? pState->m_nBSphereRadius : 0;
}

void Entity::GetStateSize(int32_t nIndex, int32_t& nWidth, int32_t& nDepth)
{
  const State* pState = GetState(nIndex);
  nWidth = pState ? pState->m_nBoxWidth : 0;
  nDepth = pState ? pState->m_nBoxDepth : 0;
}

int32_t Entity::GetStateEffectiveDuration(int32_t nIndex)
{
  const State* pState = GetState(nIndex);
  return pState ? ScaleByRate(pState->m_nDuration, *pState) : 0;
}

int32_t Entity::GetActionTime(int32_t nIndex)
{
  const State* pState = GetState(nIndex);
  return pState ? ScaleByRate(pState->m_nActionTime, *pState) : 0;
}

// Returns the stored rate as it is, even 0 or less, while the scaled times above count such a rate
// as 100.
int32_t Entity::GetStateRate(int32_t nIndex) { return StateField(this, nIndex, &State::m_nRate, 100); }

void Entity::SetStateRate(int32_t nIndex, int32_t nRate) { SetStateField(this, nIndex, &State::m_nRate, nRate); }

int32_t Entity::GetStateStepModifier(int32_t nIndex) { return StateField(this, nIndex, &State::m_nStepModifier, 100); }

void Entity::SetStateStepModifier(int32_t nIndex, int32_t nModifier)
{
  SetStateField(this, nIndex, &State::m_nStepModifier, nModifier);
}

// The modifier is a percentage: a step length of 40 with modifier 150 gives 60. A missing state
// returns -1, which keeps it apart from a state whose length is 0.
int32_t Entity::GetStepLength(int32_t nIndex)
{
  const State* pState = GetState(nIndex);
  return pState ? int32_t(int64_t(pState->m_nStepModifier) * pState->m_nStepLength / 100) : -1;
}

bool Entity::IsStateLooping(int32_t nIndex) { return StateField(this, nIndex, &State::m_bLooping, false); }

bool Entity::IsTerrainDecal(int32_t nIndex) { return StateField(this, nIndex, &State::m_bTerrainDecal, false); }

const char* Entity::GetStateAnimFile(int32_t nIndex)
{
  const State* pState = GetState(nIndex);
  return pState ? pState->m_AnimFile.c_str() : nullptr;
}

int32_t Entity::GetCompensationMode(int32_t nIndex) { return StateField(this, nIndex, &State::m_nCompensation, 0); }

// A state with an empty name is labelled "default"; null means that there is no state at all.
const char* Entity::GetStateLabel(int32_t nIndex)
{
  const State* pState = GetState(nIndex);
  if (!pState)
    return nullptr;
  return pState->m_Name.IsEmpty() ? "default" : pState->m_Name.c_str();
}

// The end is one past the last spot. Both values are 0 when the state does not exist and -1 when
// the type lies outside what the state holds; otherwise they carry the parent shift and can be
// passed to GetSpot.
void Entity::GetSpotRange(int32_t nIndex, int32_t nSpotType, int32_t& nStart, int32_t& nEnd)
{
  nStart = nEnd = 0;
  const State* pState = GetState(nIndex);
  if (!pState)
    return;
  // Subtracted in 64 bits so that a very low type number turns negative instead of overflowing,
  // and is then rejected by the checks below.
  int64_t nType = int64_t(nSpotType) - kSpotTypeBase;
  // A state with a single spot keeps its index and type directly, and its range table is not
  // consulted. Index 7 gives the range 7 to 8.
  if (pState->m_nSingleSpotIndex >= 0) {
    bool bMatch = nType == pState->m_nSingleSpotType;
    nStart = bMatch ? pState->m_nSingleSpotIndex : -1;
    nEnd = bMatch ? pState->m_nSingleSpotIndex + 1 : -1;
    // Leaves before the shift is added; otherwise the -1 of an inherited state would become 5999
    // and look like a real spot.
    if (!bMatch)
      return;
  } else if (nType < 0 || size_t(nType) >= pState->m_SpotTypeRanges.size()) {
    nStart = nEnd = -1;
    return;
  } else {
    nStart = pState->m_SpotTypeRanges[size_t(nType)].uStart;
    nEnd = pState->m_SpotTypeRanges[size_t(nType)].uEnd;
  }
  nStart += ParentShift(nIndex);
  nEnd += ParentShift(nIndex);
}

// Without a state both ends are 0, so a loop from start to end does nothing.
void Entity::GetAllSpotsRange(int32_t nIndex, int32_t& nStart, int32_t& nEnd)
{
  const State* pState = GetState(nIndex);
  nStart = pState ? pState->m_uFirstSpot + ParentShift(nIndex) : 0;
  nEnd = pState ? pState->m_uEndSpot + ParentShift(nIndex) : 0;
}

} // namespace Pelgin
