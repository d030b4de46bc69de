// The displacement of a state's animation over a span of time.
#include "Pelgin/entity/entEntity.h"

namespace Pelgin {

using Corvel::Point;

namespace {

// Multiplies before dividing, to keep precision, and in 64 bits, to keep the product from
// overflowing. The division drops the fraction towards zero.
int32_t ScaleCoord(int32_t nValue, int64_t nMul, int64_t nDiv) { return int32_t(int64_t(nValue) * nMul / nDiv); }

// The step vector spread evenly over the duration.
Point LinearMotion(const Entity::State& state, int32_t nStart, int32_t nSpan)
{
  const Point& v = state.m_StepVector;
  int64_t nEnd = int64_t(nStart) + nSpan, nDuration = state.m_nDuration;
  // Each span is the difference of two positions measured from the start, so adjoining spans add
  // up to the whole vector. For x = 10 and duration 3 the positions are 0, 3, 6, 10 and the steps
  // 3, 3, 4; scaling each span alone would give 9.
  auto at = [&](int32_t c, int64_t t) { return ScaleCoord(c, t, nDuration); };
  int32_t z = v.HasZ() ? at(v.z, nEnd) - at(v.z, nStart) : Corvel::InvalidZ;
  return Point(at(v.x, nEnd) - at(v.x, nStart), at(v.y, nEnd) - at(v.y, nStart), z);
}

Point Motion(Entity* pEntity, int32_t nIndex, Entity::State& state, int32_t nStart, int32_t nSpan)
{
  auto pfnRootMotion = GetEntityServices().pfnRootMotion;
  return pfnRootMotion ? pfnRootMotion(pEntity, nIndex, &state, nStart, nSpan) : LinearMotion(state, nStart, nSpan);
}

// Root motion, wrapping over whole cycles of a looping animation.
Point RootMotion(Entity* pEntity, int32_t nIndex, Entity::State& state, int32_t nStart, int32_t nSpan)
{
  int32_t nDuration = state.m_nDuration;
  int64_t nEnd = int64_t(nStart) + nSpan;
  if (nEnd <= nDuration)
    return Motion(pEntity, nIndex, state, nStart, nSpan);
  if (!state.m_bLooping)
    return Point(0, 0, 0);
  // Whole cycles between the rest of the first one and the part of the last. With duration 100,
  // start 30 and span 250 the end is 280: 70 to the first end, 280 / 100 - 1 = 1 full cycle, then
  // 80.
  int32_t nCycles = int32_t(nEnd / nDuration - 1);
  Point cycle = Motion(pEntity, nIndex, state, 0, nDuration);
  Point total = Motion(pEntity, nIndex, state, nStart, nDuration - nStart) + cycle * nCycles;
  return total + Motion(pEntity, nIndex, state, 0, int32_t(nEnd % nDuration));
}

} // namespace

// A negative span asks for the whole step vector, independent of time and rate. The step modifier
// applies in either case, and (-1, -1, -1) stands for a missing state.
Point Entity::GetStepVector(int32_t nIndex, int32_t nStart, int32_t nSpan)
{
  State* pState = GetState(nIndex);
  if (!pState)
    return Point(-1, -1, -1);
  Point result = pState->m_StepVector;
  if (nSpan >= 0) {
    // A state without a duration has no speed to move at.
    if (pState->m_nDuration <= 0)
      return Point(0, 0, 0);
    int64_t nRate = pState->m_nRate;
    // Turns played time into animation time, the reverse of ScaleByRate: at rate 200, start 50 and
    // span 100 become 100 and 200.
    int32_t nScaledStart = int32_t(nRate * nStart / 100), nScaledSpan = int32_t(nRate * nSpan / 100);
    result = pState->m_nCompensation == 2 ? RootMotion(this, nIndex, *pState, nScaledStart, nScaledSpan)
                                          : LinearMotion(*pState, nScaledStart, nScaledSpan);
  }
  int32_t nModifier = pState->m_nStepModifier;
  // InvalidZ marks a missing height and must pass through unscaled, or HasZ would no longer
  // recognise it.
  int32_t z = result.HasZ() ? ScaleCoord(result.z, nModifier, 100) : Corvel::InvalidZ;
  return Point(ScaleCoord(result.x, nModifier, 100), ScaleCoord(result.y, nModifier, 100), z);
}

} // namespace Pelgin
