// The object-sound calls of the animation code and the recorder that stands
// in for the object-sound code.
#include "Pelgin/ge/geObjectSoundCalls.h"

#include "Pelgin/ge/geObjectSound.h"

namespace Pelgin {

namespace {

IObjectSoundCalls* s_pCalls = nullptr;

} // namespace

void ObjectSoundRecorder::Add(const Call& call)
{
  if (m_Calls.size() >= kMaxCalls)
    m_Calls.erase(m_Calls.begin(), m_Calls.begin() + kMaxCalls / 2);
  m_Calls.push_back(call);
}

void ObjectSoundRecorder::StopSound(GameObject* pObject)
{
  Add({pObject, Corvel::StrID(), 0, true});
}

void ObjectSoundRecorder::PlaySound(GameObject* pObject, Corvel::StrID sound, int32_t nStart)
{
  Add({pObject, sound, nStart, false});
}

ObjectSoundRecorder& GetObjectSoundRecorder()
{
  static ObjectSoundRecorder s_Recorder;
  return s_Recorder;
}

IObjectSoundCalls& GetObjectSoundCalls()
{
  return s_pCalls ? *s_pCalls : GetDefaultObjectSoundCalls();
}

void SetObjectSoundCalls(IObjectSoundCalls* pCalls)
{
  s_pCalls = pCalls;
}

Corvel::StrID GetSilenceSound()
{
  static const Corvel::StrID s_Silence("silence");
  return s_Silence;
}

} // namespace Pelgin
