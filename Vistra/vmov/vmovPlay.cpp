// The frame clock, frame stepping and seeking, and the sound of a movie.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Corvel/core/crSystem.h"
#include "Corvel/snd/sndSdlLib.h"
#include "Vistra/vmov/vmovData.h"
#include "Vistra/vmov/vmovMovie.h"

namespace vmov {

namespace {

// Times a movie against one start stamp, uStart: a frame is due once the milliseconds since then
// reach its offset. Wait and ShouldSkip only read that clock, while Pause, NextFrame and Goto move
// uStart so that the offsets stay valid. OpenTracks picks the sound streams and SendSound feeds
// them from a frame's payload. The clock and stream opener are shared by the process, but the
// track choice is per thread, so SetSoundTrack must run on the thread that opens the movie.
std::atomic<ClockFn> g_pfnClock{nullptr};
std::atomic<StreamOpenFn> g_pfnOpenStream{nullptr};
thread_local std::vector<uint32_t> t_SoundTracks;

// Takes the samples of tracks the mixer could not give a stream.
class NullSink final : public Corvel::ISoundStream, public Corvel::CRefCounted
{
public:
  int32_t Queue(const int16_t*, int32_t nFrames) override { return nFrames; }
  void SetVolume(int32_t) override {}
  void Close() override {}
};

// Signed: after a new pass begins, frame 1 may lie ahead of the start.
int64_t Elapsed(const MovieData& d)
{
  // The cast turns a wrapped difference negative: with uStart 500 ms ahead the result is -500, so
  // frame 1, due at 0, still waits.
  return int32_t((d.bPaused ? d.uPausedAt : Now()) - d.uStart);
}

} // namespace

uint32_t Now()
{
  ClockFn pfn = g_pfnClock.load(std::memory_order_acquire);
  return pfn ? pfn() : Corvel::GetTimeMs();
}

void SetClock(ClockFn pfn)
{
  g_pfnClock.store(pfn, std::memory_order_release);
}

void SetStreamOpener(StreamOpenFn pfn)
{
  g_pfnOpenStream.store(pfn, std::memory_order_release);
}

uint64_t FrameOffset(const FileHeader& h, uint64_t uFrame)
{
  // Multiplies before dividing so that rounding does not add up: at 15/1, frame 2 is due at 66 ms
  // and frame 4 at exactly 200. uFrame must be at least 1.
  return (uFrame - 1) * h.uRateDiv * 1000 / h.uRateNum;
}

void SetSoundTrack(uint32_t nTracks, const uint32_t* pIds)
{
  t_SoundTracks.assign(pIds, pIds + nTracks);
}

void OpenTracks(MovieData& d, uint32_t uFlags)
{
  std::vector<uint32_t> indices;
  const std::vector<TrackInfo>& tracks = d.Header.Tracks;
  if (uFlags & OPEN_SOUND_TRACKS) {
    // The request's order becomes the order of d.Tracks, which SetVolume indexes. Unknown ids are
    // dropped and repeated ones open once.
    for (uint32_t uId : t_SoundTracks)
      for (uint32_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].uId == uId && std::find(indices.begin(), indices.end(), i) == indices.end())
          indices.push_back(i);
  } else if (!tracks.empty()) {
    indices.push_back(0);
  }
  StreamOpenFn pfn = g_pfnOpenStream.load(std::memory_order_acquire);
  for (uint32_t i : indices) {
    OpenTrack t{i, {}};
    t.Stream = pfn ? pfn(tracks[i].uChannels, int(tracks[i].uRate))
                   : Corvel::OpenMovieSoundStream(tracks[i].uChannels, int(tracks[i].uRate));
    // Keeps Stream non-null, as SendSound and SetVolume call it unchecked.
    if (!t.Stream)
      t.Stream = new NullSink();
    d.Tracks.push_back(std::move(t));
  }
}

void SendSound(MovieData& d, const uint8_t* p)
{
  std::vector<int16_t> samples;
  // Visits unopened tracks too, since their samples still have to be stepped over to reach the
  // next track's count.
  for (uint32_t i = 0; i < d.Header.Tracks.size(); ++i) {
    const TrackInfo& t = d.Header.Tracks[i];
    uint32_t uFrames = GetU32(p);
    size_t uCount = size_t(uFrames) * t.uChannels;
    for (OpenTrack& open : d.Tracks) {
      if (open.uIndex != i || uFrames == 0)
        continue;
      samples.resize(uCount);
      for (size_t k = 0; k < uCount; ++k)
        samples[k] = int16_t(GetU16(p + 4 + 2 * k));
      open.Stream->Queue(samples.data(), int32_t(uFrames));
    }
    p += 4 + uCount * 2;
  }
}

int32_t Wait(Movie& movie)
{
  const MovieData& d = *movie.pData;
  // Once the last frame is shown this is uFrames + 1, the moment NextFrame makes the new pass
  // start.
  uint64_t uDue = uint64_t(movie.FrameNum) + (d.bShown ? 1 : 0);
  return Elapsed(d) >= int64_t(FrameOffset(d.Header, uDue)) ? 0 : 1;
}

int32_t ShouldSkip(Movie& movie)
{
  const MovieData& d = *movie.pData;
  // Skips only when the frame two further on is due: for frame 1 at 15/1, from 133 ms.
  return !d.bPaused && Elapsed(d) >= int64_t(FrameOffset(d.Header, uint64_t(movie.FrameNum) + 2)) ? 1 : 0;
}

void Pause(Movie& movie, int32_t nPause)
{
  MovieData& d = *movie.pData;
  // Pauses do not nest; a repeated one keeps the first uPausedAt.
  if (nPause && !d.bPaused) {
    d.bPaused = true;
    d.uPausedAt = Now();
  } else if (!nPause && d.bPaused) {
    d.bPaused = false;
    d.uStart += Now() - d.uPausedAt;
  }
}

void NextFrame(Movie& movie)
{
  MovieData& d = *movie.pData;
  d.bShown = false;
  if (movie.FrameNum < d.Header.uFrames) {
    ++movie.FrameNum;
    return;
  }
  // A new pass: frame 1 falls due one movie length after the last pass's.
  d.uStart += uint32_t(FrameOffset(d.Header, uint64_t(d.Header.uFrames) + 1));
  movie.FrameNum = 1;
}

void Goto(Movie& movie, uint32_t uFrame, uint32_t)
{
  MovieData& d = *movie.pData;
  uFrame = std::clamp<uint32_t>(uFrame, 1, d.Header.uFrames);
  // Delta frames patch the previous picture, so each one from the key frame on is decoded in
  // order.
  for (uint32_t n = GetKeyFrame(movie, uFrame, 0); n <= uFrame; ++n)
    DecodeFrame(movie, n, false);
  movie.FrameNum = uFrame;
  d.bShown = true;
  // The clock continues from the frame reached.
  d.uStart = (d.bPaused ? d.uPausedAt : Now()) - uint32_t(FrameOffset(d.Header, uFrame));
}

void SetVolume(Movie& movie, uint32_t uTrack, int32_t nVolume)
{
  std::vector<OpenTrack>& tracks = movie.pData->Tracks;
  // An index out of range is ignored. 16384 gives 50, and negative volumes count as 0.
  if (uTrack < tracks.size())
    tracks[uTrack].Stream->SetVolume(int32_t(int64_t(std::max(nVolume, 0)) * 100 / 32768));
}

} // namespace vmov
