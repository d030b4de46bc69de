// The private state of an open movie, shared by the library's sources.
#pragma once

#include <vector>

#include "Corvel/snd/sndMovieStream.h"
#include "Vistra/vmov/vmovFormat.h"
#include "Vistra/vmov/vmovMovie.h"

namespace vmov {

struct OpenTrack
{
  uint32_t uIndex = 0; // into the file's tracks
  Corvel::RCPtr<Corvel::ISoundStream> Stream;
};

struct MovieData
{
  std::vector<uint8_t> Bytes;
  FileHeader Header;
  FrameBuffers::Set Planes;
  std::vector<uint8_t> Payload; // scratch of the last inflate
  int32_t nRects = 0;
  bool bShown = false; // the current frame has been decoded: Wait waits for the next one
  std::vector<OpenTrack> Tracks;
  // Clock: frame n is due at uStart + Offset(n).
  uint32_t uStart = 0;
  bool bPaused = false;
  uint32_t uPausedAt = 0;
};

// The engine's clock or the test's.
uint32_t Now();
// Milliseconds from the movie's start to frame n (1-based).
uint64_t FrameOffset(const FileHeader& h, uint64_t uFrame);
// Sets the per-thread error text.
void SetError(const std::string& text);
// Decodes frame n into the planes; bSound sends its samples.
bool DecodeFrame(Movie& movie, uint32_t uFrame, bool bSound);
// Opens the streams of the chosen tracks.
void OpenTracks(MovieData& d, uint32_t uFlags);
void SendSound(MovieData& d, const uint8_t* pAudio);

} // namespace vmov
