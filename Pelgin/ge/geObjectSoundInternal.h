// Shared steps of the object sound manager's files.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/snd/sndSoundLib.h"

namespace Pelgin {

class GameObject;
class ISoundViews;

// What an object sounds at a time: "silence" (empty type, start = now) for
// an object that is not heard; a looping state's sound keeps its phase.
struct ObjectSoundNow
{
  Corvel::StrID sound, type;
  int32_t nStart = 0;
  int32_t nDuration = -1;
  int32_t nChannel = -1;
};
ObjectSoundNow TakeObjectSound(const GameObject* pObject, int32_t nNow);

// Duration, looping, type and offset of the sound: the sound system's for a
// known sound, else the state's words and the file's length.
struct SoundFacts
{
  int32_t nDuration = 0;
  bool bLooping = false;
  Corvel::StrID type;
  int32_t nOffset = 0;
};
SoundFacts GetSoundFacts(const ObjectSoundNow& s);

// The session's time factor (1000 = normal speed; 1000 without a session).
int32_t SessionTimeFactor();
// Land or water height under the point, world units (0 without a realm).
int32_t SurfaceHeight(const Corvel::Point& p);
int32_t PlayTypedSound(Corvel::StrID sound, Corvel::StrID type, int32_t nOffset, bool bLooping, int32_t nLoopStart,
                       int32_t nLoopEnd, const Corvel::SoundVec3& rel, int32_t* pChannel, int32_t* pDuration);
Corvel::SoundVec3 RelativeToNearestView(ISoundViews& views, const GameObject* pObject);
// A free sound that was not started is tried again later.
void RetryLater(GameObject* pObject, int32_t nNow);
// A particle object with a system name, or an object whose state loops,
// keeps its sound state when a start finds the sound over.
bool IsKeptSoundOwner(const GameObject* pObject);

} // namespace Pelgin
