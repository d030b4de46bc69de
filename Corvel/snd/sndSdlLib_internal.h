// What the files of the mixer back end share.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Corvel/snd/sndDecoder.h"
#include "Corvel/snd/sndSdlLib.h"

namespace Corvel {

// Open states of a sound file.
enum : int { kOpenReady = 0, kOpenLoading = 1, kOpenError = 2 };

struct SdlSoundLib::SoundFile
{
  std::string name; // as asked
  std::unique_ptr<ISoundDecoder> decoder;
  std::atomic<int> nState{kOpenLoading};
  std::atomic<int32_t> nResult{0};
};

// Opens the file (or its ".ogg" or ".wav" namesake) and its decoder; the
// result, with the open state set. Safe on the streamer thread.
int32_t OpenSoundFile(SdlSoundLib::SoundFile& file);

} // namespace Corvel
