// Readers that load file contents through the virtual file system by request
// number: the asynchronous reader serves requests first in, first out on
// reader threads of its own; the synchronous reader reads at once on the
// calling thread and only reports through the same numbers.
// Any thread may request, poll and cancel. Callbacks run on a reader thread.
#pragma once

#include <cstdint>

namespace Corvel {

namespace AsyncRead {
constexpr int32_t STATUS_UNKNOWN = 0;  // never issued, cancelled or already reported
constexpr int32_t STATUS_PENDING = 1;
constexpr int32_t STATUS_DONE = 2;
constexpr int32_t STATUS_FAILED = -1;
} // namespace AsyncRead

class IAsyncReader
{
public:
  // Called after a successful read with the full path; returning 1 makes the
  // reader forget the request (its status then reads as unknown).
  using Callback = int32_t (*)(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer, void* pUser);
  // A whole-file result: the buffer comes from the process-wide allocator
  // (MemAlloc) and belongs to the caller once the request is done.
  struct FileResult
  {
    void* pData = nullptr;
    uint32_t uSize = 0;
  };

  virtual ~IAsyncReader() = default;
  // A final status is reported once, then the number is forgotten.
  virtual int32_t GetStatus(uint32_t uRequest) = 0;
  // Forgets the request; a queued read never happens, a read in progress is
  // waited for. Unknown numbers are ignored.
  virtual void Cancel(uint32_t uRequest) = 0;
  // Reads the whole file into a new buffer described by *pResult.
  virtual uint32_t RequestFile(const char* pPath, FileResult* pResult) = 0;
  // Reads uSize bytes at uOffset (fewer when the file ends first) and calls back.
  virtual uint32_t RequestReadCallback(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer,
                                       Callback pfnCallback, void* pUser) = 0;
  virtual uint32_t RequestRead(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) = 0;
  // Reads on the calling thread: STATUS_DONE or STATUS_FAILED.
  virtual int32_t ReadNow(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) = 0;
  // Requests whose status is still pending.
  virtual uint32_t CountPending() = 0;
  // A job: work run on a reader thread in queue order; its result 0 makes the
  // status done, anything else failed.
  using Job = int32_t (*)(void* pArg);
  // Queues the job under its name (for the log only); its number like a read's.
  virtual uint32_t PostJob(const char* pName, Job pfnJob, void* pArg) = 0;
};

// A reader with its threads running; the root is put before every path.
// Destroying it drops queued reads and returns after the threads ended.
IAsyncReader* CreateAsyncReader(const char* pRoot, uint32_t uThreadCount);
// A reader that reads at once, with the empty root.
IAsyncReader* CreateSyncReader();

// Process-wide read counters shared by the asynchronous readers (statistics only).
struct AsyncReadCounters
{
  uint32_t uTotal, uCurrent, uPeak;
};
AsyncReadCounters GetAsyncReadCounters();

} // namespace Corvel
