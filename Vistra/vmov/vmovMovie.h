// The movie library: opens a VMV1 file whole, decodes its frames into planes
// the caller registers, keeps the frame clock and sends each frame's sound
// to the mixer. One movie belongs to one caller at a time; different movies
// may be used from different threads. Failures leave a text for GetError
// (per thread) and never a half-decoded picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Corvel/core/crRefCounted.h"

namespace Corvel {
class ISoundStream;
}

namespace vmov {

constexpr uint32_t OPEN_OWN_BUFFERS = 0x400; // the caller supplies the planes (required)
constexpr uint32_t OPEN_SOUND_TRACKS = 0x4000; // open the tracks given to SetSoundTrack

struct Rect
{
  int32_t nLeft = 0;
  int32_t nTop = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
};

struct Summary
{
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uFrames = 0;
  uint32_t uRateNum = 0;
  uint32_t uRateDiv = 1;
};

struct Plane
{
  bool bAllocate = false;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint8_t* pBuffer = nullptr; // set by the caller before RegisterFrameBuffers
  uint32_t uPitch = 0;
};

struct FrameBuffers
{
  int32_t nTotalFrames = 1; // one set: delta frames patch it in place
  int32_t nFrameNum = 0;    // the set the last decode wrote
  uint32_t uYWidth = 0, uYHeight = 0;   // Y and A planes
  uint32_t uCWidth = 0, uCHeight = 0;   // Cr and Cb planes
  struct Set
  {
    Plane A, Y, Cr, Cb;
  } Frames[1];
};

struct MovieData;

// The movie record; callers read the public fields only.
struct Movie
{
  uint32_t FrameNum = 1;  // the current frame, 1-based
  uint32_t Frames = 0;
  uint32_t FrameRate = 0;
  uint32_t FrameRateDiv = 1;
  Rect FrameRects[64];
  std::unique_ptr<MovieData> pData;
  ~Movie();
};

// Tracks (ids) the next Open with OPEN_SOUND_TRACKS opens on this thread.
void SetSoundTrack(uint32_t nTracks, const uint32_t* pIds);
// Reads the file through the engine's file system; null on failure.
Movie* Open(const char* pName, uint32_t uFlags);
// The same over a copy of bytes in memory.
Movie* OpenMemory(const void* pData, size_t uSize, uint32_t uFlags);
void Close(Movie* pMovie);
// The last failure on this thread.
const char* GetError();

void GetSummary(const Movie& movie, Summary& out);
void GetFrameBuffersInfo(const Movie& movie, FrameBuffers& out);
// Plane addresses for the next decodes; a null plane makes DoFrame skip.
void RegisterFrameBuffers(Movie& movie, const FrameBuffers& buffers);

// 0 when the current frame is due, or once it was decoded, the next one;
// Pause(1) freezes the clock.
int32_t Wait(Movie& movie);
int32_t ShouldSkip(Movie& movie);
void Pause(Movie& movie, int32_t nPause);
// Decodes the current frame into the planes and sends its sound; 0 when
// it did, -1 when the planes are missing or the frame is damaged.
int32_t DoFrame(Movie& movie);
void NextFrame(Movie& movie);
uint32_t GetKeyFrame(const Movie& movie, uint32_t uFrame, uint32_t uFlags);
// Decodes from the key frame at or before n up to n, without sound.
void Goto(Movie& movie, uint32_t uFrame, uint32_t uFlags);
// The number of dirty rects of the last decode, stored in FrameRects.
int32_t GetRects(const Movie& movie, uint32_t uFlags);
// 32768 = 100 %; the track is an index into the opened tracks.
void SetVolume(Movie& movie, uint32_t uTrack, int32_t nVolume);

// Test seams, process-wide: the millisecond clock (null = the engine's tick)
// and the opener of sound streams (null = the mixer's movie streams; a
// stream that does not open gets a sink that drops the samples).
using ClockFn = uint32_t (*)();
using StreamOpenFn = Corvel::RCPtr<Corvel::ISoundStream> (*)(int nChannels, int nRate);
void SetClock(ClockFn pfn);
void SetStreamOpener(StreamOpenFn pfn);

} // namespace vmov
