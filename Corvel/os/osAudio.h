// Sound output of the OS layer: one playback device that pulls interleaved
// 32-bit float frames from a callback on the audio system's own thread. The
// callback must not block; open and close from one control thread.
#pragma once

namespace Corvel::OS {

// Fills nFrames interleaved frames of the device's channel count.
using AudioCallback = void (*)(void* pUser, float* pFrames, int nFrames);

struct AudioDevice;

// Opens the default output at nRate frames per second with nChannels
// channels, asking for blocks of nBlockFrames, and starts the callbacks.
// Null when no device opens; the reason is then in GetAudioError. The
// SDL_AUDIODRIVER environment variable picks the driver ("dummy" plays into
// nothing at real-time pace).
AudioDevice* OpenAudioDevice(int nRate, int nChannels, int nBlockFrames, AudioCallback pfnCallback, void* pUser);
// Stops the callbacks (waiting for one that runs) and closes the device.
void CloseAudioDevice(AudioDevice* pDevice);
// The last failure of OpenAudioDevice on this thread.
const char* GetAudioError();

} // namespace Corvel::OS
