// DDS levels filled by a file reader's own thread while the render thread
// polls, cancels and unlocks; run under ThreadSanitizer by the thread tests.
#include "Vistra/texture/txDDSReader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Vistra/device/vdTestDevice.h"
#include "common/testImageFiles.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Serves byte-range reads on a thread of its own; Cancel waits for a read in progress.
class ThreadedReader final : public Corvel::IAsyncReader
{
public:
  explicit ThreadedReader(std::map<std::string, std::vector<uint8_t>> files)
      : m_Files(std::move(files)), m_Thread([this] { Run(); })
  {
  }
  ~ThreadedReader() override
  {
    {
      // The flag is set under the lock, so the worker cannot miss it between testing its condition
      // and going to sleep.
      std::lock_guard<std::mutex> lock(m_Lock);
      m_bStop = true;
    }
    m_Wake.notify_all();
    // A copy in progress is finished first; reads still queued are dropped, because Run tests the
    // stop flag before it takes the next one.
    m_Thread.join();
  }
  // Gives 1 while a read is queued or running, 2 once it is done and 0 for an unknown number. A
  // finished status is handed out once: polls may give 1, 1, 2 and from then on 0.
  int32_t GetStatus(uint32_t uRequest) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Status.find(uRequest);
    if (it == m_Status.end())
      return 0;
    int32_t nStatus = it->second;
    if (nStatus != 1)
      m_Status.erase(it);
    return nStatus;
  }
  void Cancel(uint32_t uRequest) override
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    // The worker copies without the lock, so the caller may release the buffer only when this read
    // is no longer the busy one.
    m_Wake.wait(lock, [&] { return m_uBusy != uRequest; });
    m_Status.erase(uRequest);
    // A read that has not begun is taken out of the queue, so its buffer is not written after
    // Cancel returns.
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
      if (it->uId == uRequest) {
        m_Queue.erase(it);
        break;
      }
    }
  }
  // Only RequestRead is served; the other kinds of request do nothing and return 0 or -1.
  uint32_t RequestFile(const char*, FileResult*) override { return 0; }
  uint32_t RequestReadCallback(const char*, uint32_t, uint32_t, void*, Callback, void*) override { return 0; }
  uint32_t RequestRead(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Numbers start at 1, which leaves 0 in m_uBusy to mean that no read is running.
    uint32_t uId = ++m_uLast;
    m_Queue.push_back({uId, pPath, uOffset, uSize, pBuffer});
    // Set under the same lock as the queue entry, so the worker cannot finish the read before it
    // is marked as pending.
    m_Status[uId] = 1;
    m_Wake.notify_all();
    return uId;
  }
  int32_t ReadNow(const char*, uint32_t, uint32_t, void*) override { return -1; }
  uint32_t CountPending() override { return 0; }
  uint32_t PostJob(const char*, Job, void*) override { return 0; }

private:
  struct Read
  {
    uint32_t uId;
    std::string path;
    uint32_t uOffset, uSize;
    void* pBuffer;
  };

  void Run()
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
      // One condition variable serves both the worker and Cancel, so a wake-up may be meant for
      // the other side and the condition is tested again.
      m_Wake.wait(lock, [&] { return m_bStop || !m_Queue.empty(); });
      if (m_bStop)
        return;
      Read read = m_Queue.front();
      m_Queue.pop_front();
      // Marked before the lock is released; otherwise Cancel could find the read neither queued
      // nor busy and return while the copy goes on.
      m_uBusy = read.uId;
      // The copy runs unlocked, so the other thread can poll and queue meanwhile. The file map
      // needs no lock because it does not change after construction.
      lock.unlock();
      const std::vector<uint8_t>& bytes = m_Files.at(read.path);
      std::memcpy(read.pBuffer, bytes.data() + read.uOffset, read.uSize);
      lock.lock();
      m_uBusy = 0;
      if (m_Status.count(read.uId))
        m_Status[read.uId] = 2;
      // Wakes a Cancel that waits for this read to end.
      m_Wake.notify_all();
    }
  }

  std::map<std::string, std::vector<uint8_t>> m_Files;
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::deque<Read> m_Queue;
  std::map<uint32_t, int32_t> m_Status;
  uint32_t m_uLast = 0, m_uBusy = 0;
  bool m_bStop = false;
  // Declared last, so the lock, the queue and the flags exist before the thread starts to use
  // them.
  std::thread m_Thread;
};

TEST(DDSReaderThreads, LevelsFilledByTheReaderThreadArriveWhole)
{
  auto device = vd3d::Test::MakeNull();
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 64;
  // A full chain: 64, 32, 16, 8, 4, 2 and 1.
  spec.uLevels = 7;
  spec.uFourCC = TestImages::kFourDxt1;
  std::vector<uint8_t> file = TestImages::MakeDds(spec);
  CDDSHeaderManager headers(nullptr);
  headers.AddHeader("t/x.dds", file.data());
  CAsyncDDSReader reader(new ThreadedReader({{"t/x.dds", file}}), &headers, device.pDevice);
  for (int nRound = 0; nRound < 20; ++nRound) {
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 7, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
    int32_t nRead = reader.StartRead("t/x.dds", pTexture, true);
    ASSERT_GE(nRead, 0);
    // Odd rounds cancel at once, while the worker may be anywhere in its reads; even rounds poll
    // to the end and check the data.
    if (nRound % 2) {
      reader.Cancel(nRead); // waits for the level being written before unlocking
    } else {
      int32_t nStatus = 1;
      while ((nStatus = reader.Poll(nRead)) == 1)
        std::this_thread::yield();
      ASSERT_EQ(nStatus, 2);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(pTexture->LockRect(6, &locked, nullptr, D3DLOCK_READONLY), S_OK);
      // Level 6 is 1 x 1 and takes one DXT1 block of 8 bytes, so byte 7 is the last byte of the
      // last level.
      EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[7], 7);
      pTexture->UnlockRect(6);
    }
    // Released in cancelled rounds too, so a write after Cancel would land in freed memory.
    pTexture->Release();
  }
}

} // namespace
} // namespace Vistra
