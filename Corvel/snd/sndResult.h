// Result codes of the mixer back end's file and device work, with the names
// its messages print. 0 is success.
#pragma once

#include <cstdint>

namespace Corvel {

enum : int32_t {
  kSndOk = 0,
  kSndErrFileBad = 19,            // the file cannot be opened or is no sound we decode
  kSndErrFileEof = 22,            // a read at or behind the end of the file
  kSndErrMemory = 43,             // the decoded-memory budget is spent
  kSndErrOutputCreateBuffer = 56, // the output device cannot be opened with that layout
};

// "FMOD_OK", "FMOD_ERR_FILE_BAD", "FMOD_ERR_FILE_EOF", "FMOD_ERR_MEMORY",
// "FMOD_ERR_OUTPUT_CREATEBUFFER"; "unknown fmod error" for any other code.
const char* GetSoundResultName(int32_t nResult);

} // namespace Corvel
