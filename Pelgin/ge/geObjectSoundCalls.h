// What the animation code asks of the object-sound code when a base
// animation starts: stop the object's sound, start a named one, and the type
// of a sound. The object-sound code answers them unless a test installs
// other calls, such as the recorder below.
//
// Rules: the script thread calls these while it holds the game lock; the
// installed calls are not owned and must outlive their installation.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crStrID.h"

namespace Pelgin {

class GameObject;

class IObjectSoundCalls
{
public:
  virtual ~IObjectSoundCalls() = default;
  // Stops the object's current sound (the callee knows whether it loops).
  virtual void StopSound(GameObject* pObject) = 0;
  // Starts the sound on the object at nStart (object clock).
  virtual void PlaySound(GameObject* pObject, Corvel::StrID sound, int32_t nStart) = 0;
  // The sound's type; the empty ID when it has none.
  virtual Corvel::StrID GetSoundType(Corvel::StrID sound) = 0;
};

// Keeps the latest calls (at most kMaxCalls, the oldest dropped first);
// answers the empty type.
class ObjectSoundRecorder : public IObjectSoundCalls
{
public:
  struct Call
  {
    GameObject* pObject = nullptr;
    Corvel::StrID sound; // empty for a stop
    int32_t nStart = 0;
    bool bStop = false;
  };

  static constexpr size_t kMaxCalls = 512;

  void StopSound(GameObject* pObject) override;
  void PlaySound(GameObject* pObject, Corvel::StrID sound, int32_t nStart) override;
  Corvel::StrID GetSoundType(Corvel::StrID) override { return Corvel::StrID(); }

  std::vector<Call> m_Calls;

private:
  void Add(const Call& call);
};

// The installed calls; the object-sound code's unless others were set.
IObjectSoundCalls& GetObjectSoundCalls();
// Null puts the object-sound code's calls back.
void SetObjectSoundCalls(IObjectSoundCalls* pCalls);
ObjectSoundRecorder& GetObjectSoundRecorder();

// The sound name that means no sound.
Corvel::StrID GetSilenceSound();

} // namespace Pelgin
