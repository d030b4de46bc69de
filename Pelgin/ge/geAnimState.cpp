// Animation channel arithmetic.
#include "Pelgin/ge/geAnimState.h"

#include <algorithm>

#include "Corvel/core/crPersist.h"
#include "Pelgin/ge/geObjectFlags.h"

namespace Pelgin {

namespace {

// Adds the elapsed share of nChange to nValue: 100 with change -50 over 200 ms from 1000 gives 75
// at 1100. Outside the ramp the clamp holds the end values; it needs a tLength that is not
// negative.
int32_t RampValue(int32_t nValue, int32_t nChange, int32_t tStart, int32_t tLength, int32_t t)
{
  // Avoids a division by zero; nChange takes no part then.
  if (tLength == 0)
    return nValue;
  int64_t nElapsed = std::clamp<int64_t>(int64_t(t) - tStart, 0, tLength);
  return int32_t(nValue + int64_t(nChange) * nElapsed / tLength);
}

} // namespace

int32_t AnimState::GetSpeed(int32_t t) const
{
  return RampValue(speed[0], speed[1], tSpeed[0], tSpeed[1], t);
}

int32_t AnimState::GetWeight(int32_t t) const
{
  return RampValue(weight[0], weight[1], tWeight[0], tWeight[1], t);
}

int32_t AnimState::GetPhase(int32_t t, int32_t nDuration, int32_t nFactor) const
{
  if (nDuration == 0)
    return 0;
  // Distance in speed percent times ms / 100: the trapezoid under the ramp
  // while it runs, the ramp's area and then the end speed afterwards.
  int64_t nSince = int64_t(t) - tSpeed[0];
  int64_t nDistance;
  // With speed 100 rising by 100 over 1000 ms, time 500 gives (100 + 150) * 500 / 200 = 625, and
  // time 1500 gives (150 * 1000 + 200 * 500) / 100 = 2500.
  if (nSince - tSpeed[1] < 0)
    nDistance = (int64_t(speed[0]) + GetSpeed(t)) * nSince / 200;
  else
    nDistance = ((int64_t(speed[0]) + speed[1] / 2) * tSpeed[1] + (int64_t(speed[0]) + speed[1]) * (nSince - tSpeed[1])) /
                100;
  int64_t nScaled = nDistance * nFactor / 100;
  int64_t nReached = int64_t(phase) + nScaled;
  // Loop counts are compared, since phase may start beyond one duration. Phase 900 of 1000 plus
  // 200 goes from loop 0 to loop 1 and stays at 999.
  if ((flags & eNoLoop) && nReached / nDuration > int64_t(phase) / nDuration)
    return nDuration - 1;
  return int32_t(nReached % nDuration);
}

int32_t AnimState::GetDirectedPhase(int32_t t, int32_t nDuration, int32_t nFactor) const
{
  if (nDuration == 0)
    return 0;
  int32_t nPhase = GetPhase(t, nDuration, nFactor);
  if (!(flags & eReverse))
    return nPhase;
  // For a non-looping channel the extra 1 maps 0 to 999 and 999 to 0 at duration 1000.
  return nDuration - nPhase - ((flags & eNoLoop) ? 1 : 0);
}

Corvel::ErrorCategory AnimState::Persist(Corvel::IPersistStream* pStream)
{
  // The flags travel as a signed short and are copied back at the end, so that a loaded value
  // reaches the field.
  int16_t nFlags = int16_t(flags);
  // The first error skips the remaining fields and is returned. The order of the calls is the
  // stored layout.
  Corvel::ErrorCategory err = pStream->PersistShort(state);
  if (!err)
    err = pStream->PersistShort(nFlags);
  if (!err)
    err = pStream->PersistInt(start);
  for (int16_t& n : weight)
    if (!err)
      err = pStream->PersistShort(n);
  for (int32_t& n : tWeight)
    if (!err)
      err = pStream->PersistInt(n);
  for (int16_t& n : speed)
    if (!err)
      err = pStream->PersistShort(n);
  for (int32_t& n : tSpeed)
    if (!err)
      err = pStream->PersistInt(n);
  flags = uint16_t(nFlags);
  return err;
}

} // namespace Pelgin
