// Lock-free hand-overs between exactly one producer thread and one consumer
// thread, of fixed capacity and without allocation after construction: the
// mixer's command queue and the frame rings between the streamer and the
// audio callback.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel {

template <class T> class SpscQueue
{
public:
  explicit SpscQueue(size_t uCapacity) : m_Items(uCapacity) {}

  // Producer: false when the queue is full.
  bool Push(const T& item)
  {
    uint64_t uTail = m_uTail.load(std::memory_order_relaxed);
    if (uTail - m_uHead.load(std::memory_order_acquire) == m_Items.size())
      return false;
    m_Items[uTail % m_Items.size()] = item;
    m_uTail.store(uTail + 1, std::memory_order_release);
    return true;
  }
  // Consumer: false when the queue is empty.
  bool Pop(T& item)
  {
    uint64_t uHead = m_uHead.load(std::memory_order_relaxed);
    if (uHead == m_uTail.load(std::memory_order_acquire))
      return false;
    item = m_Items[uHead % m_Items.size()];
    m_uHead.store(uHead + 1, std::memory_order_release);
    return true;
  }

private:
  std::vector<T> m_Items;
  std::atomic<uint64_t> m_uHead{0}; // next to pop
  std::atomic<uint64_t> m_uTail{0}; // next to push
};

// Interleaved float frames. The producer writes into the free space and
// commits; the consumer reads what was committed and consumes it.
class FrameRing
{
public:
  FrameRing(int nChannels, size_t uCapacityFrames)
      : m_nChannels(nChannels), m_uCapacity(uCapacityFrames), m_Samples(uCapacityFrames * size_t(nChannels))
  {
  }

  int GetChannels() const { return m_nChannels; }
  size_t GetCapacity() const { return m_uCapacity; }
  size_t GetReadable() const
  {
    return size_t(m_uWritten.load(std::memory_order_acquire) - m_uRead.load(std::memory_order_relaxed));
  }
  size_t GetWritable() const
  {
    return m_uCapacity - size_t(m_uWritten.load(std::memory_order_relaxed) - m_uRead.load(std::memory_order_acquire));
  }

  // Producer: where the next free frames lie, and how many follow without a wrap.
  float* GetWriteSpan(size_t* pFrames)
  {
    size_t uAt = size_t(m_uWritten.load(std::memory_order_relaxed) % m_uCapacity);
    *pFrames = std::min(GetWritable(), m_uCapacity - uAt);
    return &m_Samples[uAt * size_t(m_nChannels)];
  }
  void Commit(size_t uFrames) { m_uWritten.fetch_add(uFrames, std::memory_order_release); }

  // Consumer: where the next readable frames lie, and how many follow without a wrap.
  const float* GetReadSpan(size_t* pFrames) const
  {
    size_t uAt = size_t(m_uRead.load(std::memory_order_relaxed) % m_uCapacity);
    *pFrames = std::min(GetReadable(), m_uCapacity - uAt);
    return &m_Samples[uAt * size_t(m_nChannels)];
  }
  void Consume(size_t uFrames) { m_uRead.fetch_add(uFrames, std::memory_order_release); }

  size_t GetMemoryBytes() const { return m_Samples.size() * sizeof(float); }

private:
  int m_nChannels;
  size_t m_uCapacity;
  std::vector<float> m_Samples;
  std::atomic<uint64_t> m_uWritten{0};
  std::atomic<uint64_t> m_uRead{0};
};

} // namespace Corvel
