// Sound output over SDL2's audio devices.
#include "Corvel/os/osAudio.h"

#include <SDL.h>

#include <new>
#include <string>

namespace Corvel::OS {

// SDL holds this record's address as callback data, so it must outlive the open device.
struct AudioDevice
{
  SDL_AudioDeviceID id = 0;
  AudioCallback pfnCallback = nullptr;
  void* pUser = nullptr;
  int nChannels = 0;
};

namespace {

thread_local std::string t_Error;

void SDLCALL OnAudio(void* pUserData, Uint8* pStream, int nBytes)
{
  auto* pDevice = static_cast<AudioDevice*>(pUserData);
  // SDL passes a length in bytes: 4096 bytes in 2 channels make 4096 / (4 * 2) = 512 frames.
  int nFrames = nBytes / int(sizeof(float) * size_t(pDevice->nChannels));
  pDevice->pfnCallback(pDevice->pUser, reinterpret_cast<float*>(pStream), nFrames);
}

} // namespace

AudioDevice* OpenAudioDevice(int nRate, int nChannels, int nBlockFrames, AudioCallback pfnCallback, void* pUser)
{
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    t_Error = SDL_GetError();
    return nullptr;
  }
  auto* pDevice = new (std::nothrow) AudioDevice{0, pfnCallback, pUser, nChannels};
  SDL_AudioSpec want{};
  want.freq = nRate;
  want.format = AUDIO_F32SYS;
  want.channels = Uint8(nChannels);
  want.samples = Uint16(nBlockFrames);
  want.callback = &OnAudio;
  want.userdata = pDevice;
  SDL_AudioSpec have{};
  // With no format changes allowed (the last 0), SDL converts for the hardware, so the callback
  // can rely on float samples and the requested channel count.
  if (pDevice)
    pDevice->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!pDevice || pDevice->id == 0) {
    // The message is copied before the cleanup below calls SDL again.
    t_Error = pDevice ? SDL_GetError() : "out of memory";
    delete pDevice;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // SDL opens devices paused; the callbacks begin here.
  SDL_PauseAudioDevice(pDevice->id, 0);
  return pDevice;
}

void CloseAudioDevice(AudioDevice* pDevice)
{
  if (!pDevice)
    return;
  // Closing comes before the delete because a running callback still reads the record.
  SDL_CloseAudioDevice(pDevice->id);
  delete pDevice;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char* GetAudioError()
{
  // The pointer holds until this thread's next failed open changes the string.
  return t_Error.c_str();
}

} // namespace Corvel::OS
