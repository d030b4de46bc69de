// One animation channel of a game object: the state it plays, its flags, its
// start, and the linear ramps of its speed and blend weight. Phases are
// evaluated at a time from the distance the speed ramp has covered since its
// start, so a speed change never makes the animation jump.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Pelgin/entity/entEntity.h"

namespace Corvel {
class IPersistStream;
}

namespace Pelgin {

struct AnimState
{
  const Entity::AnimMask* pMask = nullptr; // bones the channel plays on; null = all
  int16_t state = -1;    // global state index; -1 = empty channel
  uint16_t flags = 0;    // e* flags
  int32_t phase = 0;     // ms, the phase reached at the start of the speed ramp
  int32_t start = 0;     // ms, start time of the animation
  int16_t reserved = -1; // set by construction only
  int16_t weight[2] = {100, 0};  // percent at the ramp start, change over the ramp
  int32_t tWeight[2] = {0, 0};   // ramp start time and duration, ms
  int16_t speed[2] = {100, 0};
  int32_t tSpeed[2] = {0, 0};

  // Ramp values at time t; integer arithmetic truncating toward zero.
  int32_t GetSpeed(int32_t t) const;
  int32_t GetWeight(int32_t t) const;
  // Phase in [0, nDuration) at time t with a speed factor in percent; the
  // last millisecond for a non-looping channel past its end; 0 for duration 0.
  int32_t GetPhase(int32_t t, int32_t nDuration, int32_t nFactor) const;
  // The phase as played: counted back from the end for a reversed channel.
  int32_t GetDirectedPhase(int32_t t, int32_t nDuration, int32_t nFactor) const;

  // state, flags, start, the weight pair and times, the speed pair and times.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
};

} // namespace Pelgin
