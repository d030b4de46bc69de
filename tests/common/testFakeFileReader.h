// A file reader over files held in memory, for the texture tests: reads
// finish at once, or wait until the test calls Finish() when held; paths in
// the failing set report -1. Implements the engine's reader interface.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Corvel/mem/memAlloc.h"

namespace TestImages {

// Serves file reads from a map of paths to bytes, under the locking a multithreaded caller needs.
// Each request gets an id and an entry in m_Pending, and is either carried out at once or, while
// bHold is set, left pending until Finish. The caller then polls GetStatus, which gives up the
// entry once it reports an end. Contents, failures and counters live in Shared, which the test
// owns and which must outlive the reader.
class FakeFileReader final : public Corvel::IAsyncReader
{
public:
  struct Shared
  {
    std::mutex lock;
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> failing;
    bool bHold = false;
    int nRequests = 0, nCancels = 0;
  };

  explicit FakeFileReader(Shared& shared) : m_Shared(shared) {}

  int32_t GetStatus(uint32_t uRequest) override
  {
    std::lock_guard<std::mutex> lock(m_Shared.lock);
    auto it = m_Pending.find(uRequest);
    if (it == m_Pending.end())
      return Corvel::AsyncRead::STATUS_UNKNOWN;
    int32_t nStatus = it->second.nStatus;
    // A final status is handed out once: the entry goes with it, and asking again gives
    // STATUS_UNKNOWN.
    if (nStatus != Corvel::AsyncRead::STATUS_PENDING)
      m_Pending.erase(it);
    return nStatus;
  }
  void Cancel(uint32_t uRequest) override
  {
    std::lock_guard<std::mutex> lock(m_Shared.lock);
    // Counts a cancel just when the id still had an entry. A held read dropped here never touches
    // its buffer.
    m_Shared.nCancels += m_Pending.erase(uRequest) ? 1 : 0;
  }
  uint32_t RequestFile(const char* pPath, FileResult* pResult) override
  {
    return Add({pPath, 0, 0xFFFFFFFFu, nullptr, pResult});
  }
  uint32_t RequestReadCallback(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer, Callback,
                               void*) override
  {
    // The callback is not called, so completion shows through GetStatus alone.
    return RequestRead(pPath, uOffset, uSize, pBuffer);
  }
  uint32_t RequestRead(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    return Add({pPath, uOffset, uSize, pBuffer, nullptr});
  }
  int32_t ReadNow(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    // Reads at once even while bHold is set, and leaves nRequests as it is.
    std::lock_guard<std::mutex> lock(m_Shared.lock);
    Read read{pPath, uOffset, uSize, pBuffer, nullptr};
    return Do(read);
  }
  uint32_t CountPending() override { return 0; }
  uint32_t PostJob(const char*, Job, void*) override { return 0; }

  // Carries out every held read.
  void Finish()
  {
    std::lock_guard<std::mutex> lock(m_Shared.lock);
    for (auto& [uId, read] : m_Pending) {
      // Reads already carried out are skipped; running them again would allocate a second result
      // buffer over the first.
      if (read.nStatus == Corvel::AsyncRead::STATUS_PENDING)
        read.nStatus = Do(read);
    }
  }

private:
  struct Read
  {
    std::string path;
    uint32_t uOffset, uSize;
    void* pBuffer;
    FileResult* pResult;
    int32_t nStatus = Corvel::AsyncRead::STATUS_PENDING;
  };

  uint32_t Add(Read read)
  {
    std::lock_guard<std::mutex> lock(m_Shared.lock);
    ++m_Shared.nRequests;
    if (!m_Shared.bHold)
      read.nStatus = Do(read);
    // Finished reads are stored as well, so that GetStatus can report them. Ids start at 1.
    m_Pending[++m_uLast] = read;
    return m_uLast;
  }
  // Callers hold the shared lock already; taking it here again would be undefined, as std::mutex
  // is not recursive.
  int32_t Do(Read& read)
  {
    auto it = m_Shared.files.find(read.path);
    if (it == m_Shared.files.end() || m_Shared.failing.count(read.path))
      return Corvel::AsyncRead::STATUS_FAILED;
    const std::vector<uint8_t>& bytes = it->second;
    if (read.pResult) {
      // The buffer passes to whoever holds the FileResult; this reader never frees it.
      read.pResult->pData = Corvel::MemAlloc(uint32_t(bytes.size()));
      std::memcpy(read.pResult->pData, bytes.data(), bytes.size());
      read.pResult->uSize = uint32_t(bytes.size());
      return Corvel::AsyncRead::STATUS_DONE;
    }
    if (read.uOffset >= bytes.size())
      return Corvel::AsyncRead::STATUS_FAILED;
    // A read past the end is cut short and still counts as done: 20 bytes asked at offset 90 of a
    // 100-byte file copy 10. Starting at offset 100 fails above, which also keeps this subtraction
    // from wrapping.
    size_t uCount = std::min<size_t>(read.uSize, bytes.size() - read.uOffset);
    std::memcpy(read.pBuffer, bytes.data() + read.uOffset, uCount);
    return Corvel::AsyncRead::STATUS_DONE;
  }

  Shared& m_Shared;
  std::map<uint32_t, Read> m_Pending;
  uint32_t m_uLast = 0;
};

} // namespace TestImages
