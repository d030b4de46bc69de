// The streamer: keeps every playing stream's frames half a second ahead of
// the audio callback, finishes the non-blocking opens of sound files, and
// drops streams the callback has let go of. It runs on its own thread, or
// step by step for the mixer's test hook.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Corvel/snd/sndWorker.h"

namespace Corvel {

class SoundStream;

class CSoundStreamer
{
public:
  CSoundStreamer() = default;
  ~CSoundStreamer() { Stop(); }
  CSoundStreamer(const CSoundStreamer&) = delete;
  CSoundStreamer& operator=(const CSoundStreamer&) = delete;

  void Start();
  void Stop() { m_Worker.Stop(); }

  // Any thread: a stream to keep filled (until the callback retires it),
  // and a job to run once on the streamer's thread.
  void Add(std::shared_ptr<SoundStream> stream);
  void AddJob(std::function<void()> job);
  // One pass: the new streams and jobs, the fills, the retired streams.
  void Step();
  // Streams still kept.
  size_t GetStreamCount();

private:
  CSoundWorker m_Worker;
  std::mutex m_Lock;
  std::vector<std::shared_ptr<SoundStream>> m_NewStreams;  // guarded by m_Lock
  std::vector<std::function<void()>> m_Jobs;               // guarded by m_Lock
  std::mutex m_StepLock;                                   // one pass at a time
  std::vector<std::shared_ptr<SoundStream>> m_Streams;     // guarded by m_StepLock
};

} // namespace Corvel
