// The streamer thread.
#include "Corvel/snd/sndStreamer.h"

#include <algorithm>

#include "Corvel/snd/sndStream.h"

namespace Corvel {

namespace {

// Keeps the list of live streams filled from one repeated pass. Add and AddJob only queue under
// m_Lock and wake the worker; Step takes the queues over, runs the jobs, drops retired streams and
// fills the rest. Where both locks are needed, m_StepLock is taken before m_Lock.
constexpr auto kPeriod = std::chrono::milliseconds(5);

} // namespace

void CSoundStreamer::Start()
{
  m_Worker.Start([this] { Step(); }, kPeriod);
}

void CSoundStreamer::Add(std::shared_ptr<SoundStream> stream)
{
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_NewStreams.push_back(std::move(stream));
  }
  m_Worker.Wake();
}

void CSoundStreamer::AddJob(std::function<void()> job)
{
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Jobs.push_back(std::move(job));
  }
  m_Worker.Wake();
}

void CSoundStreamer::Step()
{
  std::lock_guard<std::mutex> step(m_StepLock);
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (std::shared_ptr<SoundStream>& stream : m_NewStreams)
      m_Streams.push_back(std::move(stream));
    m_NewStreams.clear();
    jobs.swap(m_Jobs);
  }
  // Run without m_Lock, so a job may call Add or AddJob; it must not call Step or GetStreamCount,
  // which would lock m_StepLock again.
  for (std::function<void()>& job : jobs)
    job();
  // Before the fills, so nothing is decoded for a retired stream.
  std::erase_if(m_Streams, [](const std::shared_ptr<SoundStream>& stream) {
    return stream->m_bRetired.load(std::memory_order_acquire);
  });
  for (const std::shared_ptr<SoundStream>& stream : m_Streams)
    stream->Fill();
}

size_t CSoundStreamer::GetStreamCount()
{
  std::lock_guard<std::mutex> step(m_StepLock);
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Streams.size() + m_NewStreams.size();
}

} // namespace Corvel
