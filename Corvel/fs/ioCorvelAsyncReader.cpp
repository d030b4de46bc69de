// The asynchronous reader over reader threads and the synchronous reader.
#include "Corvel/fs/ioCorvelAsyncReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace {

// Queues file reads and jobs, runs them on reader threads and keeps a status for each request
// number until it is collected. Enqueue puts a request into m_Queue, ThreadMain takes it out and
// hands it to Serve, and the outcome waits in m_Done until GetStatus, Cancel or CountPending moves
// it into m_Results. CCorvelSyncReader offers the same interface but does the work on the calling
// thread before returning. The counters below are shared by all CCorvelAsyncReader objects; the
// synchronous reader does not touch them.
std::atomic<uint32_t> s_uTotalReads{0};
// Usually lowered by DrainDoneList, not at the end of the read, so finished requests that nobody
// has asked about still count.
std::atomic<uint32_t> s_uCurrentReads{0};
std::atomic<uint32_t> s_uPeakReads{0};

void CountRequest()
{
  s_uTotalReads.fetch_add(1, std::memory_order_relaxed);
  uint32_t uNow = s_uCurrentReads.fetch_add(1, std::memory_order_relaxed) + 1;
  uint32_t uPeak = s_uPeakReads.load(std::memory_order_relaxed);
  // A failed exchange reloads uPeak, so the loop ends once another thread has stored a peak at
  // least as high. With uNow 5 and a peak of 3, a rival storing 6 makes the exchange fail and the
  // test 5 > 6 stops the loop.
  while (uNow > uPeak && !s_uPeakReads.compare_exchange_weak(uPeak, uNow, std::memory_order_relaxed)) {
  }
}

constexpr uint32_t kReadMode = FS::OPEN_READ | FS::OPEN_SHARE_READ;

int32_t ReadRange(const std::string& path, uint32_t uOffset, uint32_t uSize, void* pBuffer)
{
  RCPtr<IBlock> block;
  if (FS::Open(block, path.c_str(), kReadMode) || !block)
    return AsyncRead::STATUS_FAILED;
  // A read of zero bytes needs no buffer, but the file must still open.
  if (uSize && (!pBuffer || block->Read(uOffset, pBuffer, uSize)))
    return AsyncRead::STATUS_FAILED;
  return AsyncRead::STATUS_DONE;
}

// One record serves three kinds of request: a job when pfnJob is set, a whole file when pResult is
// set, otherwise a range read. Serve tests for them in that order.
struct Request
{
  std::string path;  // root + path
  uint32_t uOffset = 0;
  uint32_t uSize = 0;
  void* pBuffer = nullptr;
  IAsyncReader::FileResult* pResult = nullptr;  // set for whole-file requests
  IAsyncReader::Callback pfnCallback = nullptr;
  void* pUser = nullptr;
  IAsyncReader::Job pfnJob = nullptr;
  void* pJobArg = nullptr;
  uint32_t uNumber = 0;
};

// Lock order: a reader thread may take the results lock while it holds the
// queue lock; requesters never hold both.
class CCorvelAsyncReader final : public IAsyncReader
{
public:
  CCorvelAsyncReader(const char* pRoot, uint32_t uThreadCount);
  ~CCorvelAsyncReader() override;

  int32_t GetStatus(uint32_t uRequest) override;
  void Cancel(uint32_t uRequest) override;
  uint32_t RequestFile(const char* pPath, FileResult* pResult) override;
  uint32_t RequestReadCallback(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer,
                               Callback pfnCallback, void* pUser) override;
  uint32_t RequestRead(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    return RequestReadCallback(pPath, uOffset, uSize, pBuffer, nullptr, nullptr);
  }
  int32_t ReadNow(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    return ReadRange(m_Root + (pPath ? pPath : ""), uOffset, uSize, pBuffer);
  }
  uint32_t CountPending() override;
  uint32_t PostJob(const char* pName, Job pfnJob, void* pArg) override;

private:
  uint32_t Enqueue(Request request);
  void ThreadMain();
  int32_t Serve(Request& request, int32_t& nCallbackResult);
  void DrainDoneList();

  const std::string m_Root;
  std::mutex m_QueueLock;
  std::condition_variable m_WorkCond;  // queue not empty, or quitting
  std::deque<Request> m_Queue;
  std::mutex m_ResultsLock;
  std::condition_variable m_DoneCond;  // a request in progress has finished
  uint32_t m_uNextNumber = 1;
  // Guarded by m_ResultsLock. An entry is STATUS_PENDING from Enqueue until its outcome is
  // drained, and stays until GetStatus or Cancel removes it or its callback returns 1.
  std::unordered_map<uint32_t, int32_t> m_Results;
  std::vector<std::pair<uint32_t, int32_t>> m_Done;
  // Guarded by m_ResultsLock. Cancel waits on this set, so a number must stay here until its
  // outcome has been posted.
  std::multiset<uint32_t> m_InProgress;  // taken by a thread, not yet posted
  std::atomic<int32_t> m_nQuitting{0};
  std::vector<std::thread> m_Threads;
};

} // namespace

CCorvelAsyncReader::CCorvelAsyncReader(const char* pRoot, uint32_t uThreadCount) : m_Root(pRoot ? pRoot : "")
{
  // A fault on a reader thread gets the crash report like one on the main thread.
  for (uint32_t i = 0; i < uThreadCount; ++i)
    m_Threads.emplace_back([this] {
      Debug::RunWorkerProtected([](void* p) { static_cast<CCorvelAsyncReader*>(p)->ThreadMain(); }, this);
    });
}

CCorvelAsyncReader::~CCorvelAsyncReader()
{
  CR_PRINT(g_chDebug, "[AsyncReader destructor]\n");
  {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    m_Queue.clear();
    // Raised under the queue lock so that a thread which has just tested the wait condition cannot
    // miss the wake-up. Requests still queued are dropped without a callback; those being served
    // run to their end before the join returns.
    m_nQuitting.fetch_add(1);
  }
  CR_PRINT(g_chDebug, "[AsyncReader destructor] - waiting for the reader thread to finish\n");
  m_WorkCond.notify_all();
  for (std::thread& thread : m_Threads)
    thread.join();
  AsyncReadCounters counters = GetAsyncReadCounters();
  CR_PRINT(g_chDebug, "Total/current/peak reads: %d / %d / %d\n", int(counters.uTotal), int(counters.uCurrent),
           int(counters.uPeak));
}

uint32_t CCorvelAsyncReader::Enqueue(Request request)
{
  {
    // The status is recorded before the record is queued: a thread may finish
    // the read (and a callback may forget it) before this function returns.
    std::lock_guard<std::mutex> guard(m_ResultsLock);
    request.uNumber = m_uNextNumber;
    // Numbers run from 1 to 0xFFFFFFFE and then go on from 0, so 0xFFFFFFFF is never given out.
    m_uNextNumber = m_uNextNumber + 1 == 0xFFFFFFFFu ? 0 : m_uNextNumber + 1;
    m_Results[request.uNumber] = AsyncRead::STATUS_PENDING;
  }
  uint32_t uNumber = request.uNumber;
  {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    m_Queue.push_back(std::move(request));
    // Counted before the queue lock is released: otherwise a thread could finish the request and
    // lower the unsigned counter before it was raised.
    CountRequest();
  }
  m_WorkCond.notify_one();
  return uNumber;
}

uint32_t CCorvelAsyncReader::RequestFile(const char* pPath, FileResult* pResult)
{
  Request request;
  request.path = m_Root + (pPath ? pPath : "");
  request.pResult = pResult;
  return Enqueue(std::move(request));
}

uint32_t CCorvelAsyncReader::RequestReadCallback(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer,
                                                 Callback pfnCallback, void* pUser)
{
  Request request;
  request.path = m_Root + (pPath ? pPath : "");
  request.uOffset = uOffset;
  request.uSize = uSize;
  request.pBuffer = pBuffer;
  request.pfnCallback = pfnCallback;
  request.pUser = pUser;
  return Enqueue(std::move(request));
}

uint32_t CCorvelAsyncReader::PostJob(const char* pName, Job pfnJob, void* pArg)
{
  Request request;
  request.pfnJob = pfnJob;
  request.pJobArg = pArg;
  uint32_t uNumber = Enqueue(std::move(request));
  CR_PRINT(g_chDebug, "[AsyncReader] job %u: %s", uNumber, pName ? pName : "");
  return uNumber;
}

// The caller must hold m_ResultsLock. Each outcome replaces the pending entry and lowers the
// current count once, which is why the list is cleared in the same locked step.
void CCorvelAsyncReader::DrainDoneList()
{
  for (const auto& [uNumber, nStatus] : m_Done) {
    m_Results[uNumber] = nStatus;
    s_uCurrentReads.fetch_sub(1, std::memory_order_relaxed);
  }
  m_Done.clear();
}

int32_t CCorvelAsyncReader::GetStatus(uint32_t uRequest)
{
  std::lock_guard<std::mutex> guard(m_ResultsLock);
  DrainDoneList();
  auto it = m_Results.find(uRequest);
  if (it == m_Results.end())
    return AsyncRead::STATUS_UNKNOWN;
  int32_t nStatus = it->second;
  // A final status is handed out once: asking again for the same number gives STATUS_UNKNOWN. A
  // pending entry stays for the next call.
  if (nStatus != AsyncRead::STATUS_PENDING)
    m_Results.erase(it);
  return nStatus;
}

// On return the request is no longer queued or running, so its buffer is no longer in use by a
// reader thread. A callback or job must not cancel its own request, as the wait below would never
// end.
void CCorvelAsyncReader::Cancel(uint32_t uRequest)
{
  {
    std::lock_guard<std::mutex> guard(m_ResultsLock);
    DrainDoneList();
    auto it = m_Results.find(uRequest);
    if (it == m_Results.end())
      return;
    if (it->second != AsyncRead::STATUS_PENDING) {
      m_Results.erase(it);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    auto it = std::find_if(m_Queue.begin(), m_Queue.end(), [&](const Request& r) { return r.uNumber == uRequest; });
    if (it != m_Queue.end()) {
      // A request removed here never reaches m_Done, so its count has to be lowered by hand. The
      // wait further down then passes at once.
      m_Queue.erase(it);
      s_uCurrentReads.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  // Not queued: a thread took it (it entered m_InProgress under the queue
  // lock), or it has already finished. Wait only while it is in progress.
  std::unique_lock<std::mutex> lock(m_ResultsLock);
  m_DoneCond.wait(lock, [&] { return m_InProgress.count(uRequest) == 0; });
  // Drained before the erase: an outcome left in m_Done would put the number back into m_Results
  // at the next drain.
  DrainDoneList();
  m_Results.erase(uRequest);
}

uint32_t CCorvelAsyncReader::CountPending()
{
  std::lock_guard<std::mutex> guard(m_ResultsLock);
  DrainDoneList();
  return uint32_t(std::count_if(m_Results.begin(), m_Results.end(),
                                [](const auto& entry) { return entry.second == AsyncRead::STATUS_PENDING; }));
}

int32_t CCorvelAsyncReader::Serve(Request& request, int32_t& nCallbackResult)
{
  int32_t nStatus = AsyncRead::STATUS_DONE;
  // Jobs return here, so they open no file and run no callback; a job reports success with 0.
  if (request.pfnJob)
    return request.pfnJob(request.pJobArg) == 0 ? AsyncRead::STATUS_DONE : AsyncRead::STATUS_FAILED;
  RCPtr<IBlock> block;
  // With an empty path no file is opened, yet the callback below still runs with the request's own
  // values.
  if (!request.path.empty()) {
    if (FS::Open(block, request.path.c_str(), kReadMode) || !block)
      return AsyncRead::STATUS_FAILED;
    uint32_t uFileSize = block->GetSize();
    // Only callback requests are shortened at the end of the file: for 1000 bytes, offset 900 and
    // size 200, the callback gets 100. Other range reads pass their size to Read unchanged.
    if (request.pfnCallback && uFileSize - request.uOffset < request.uSize)
      request.uSize = uFileSize - request.uOffset;
    if (request.pResult) {
      request.uSize = uFileSize;
      // At least one byte is allocated, so an empty file also gives a buffer that is not null and
      // a size of 0.
      request.pBuffer = MemAlloc(uFileSize ? uFileSize : 1);
      if (!request.pBuffer)
        return AsyncRead::STATUS_FAILED;
    }
    if (request.uSize && (!request.pBuffer || block->Read(request.uOffset, request.pBuffer, request.uSize)))
      nStatus = AsyncRead::STATUS_FAILED;
    if (request.pResult) {
      // A failed whole-file read hands out no buffer: nobody would free it.
      if (nStatus != AsyncRead::STATUS_DONE) {
        MemFree(request.pBuffer);
        request.pBuffer = nullptr;
        request.uSize = 0;
      }
      // Filled in before ThreadMain posts the status, so a requester that has seen STATUS_DONE can
      // read both fields. When the open or the allocation fails, the function has already returned
      // and *pResult is untouched.
      request.pResult->pData = request.pBuffer;
      request.pResult->uSize = request.uSize;
    }
  }
  // Runs on the reader thread with neither lock held, so the callback may make new requests. After
  // a failed read it is not called, and the failure shows only in the status.
  if (nStatus == AsyncRead::STATUS_DONE && request.pfnCallback)
    nCallbackResult = request.pfnCallback(request.path.c_str(), request.uOffset, request.uSize, request.pBuffer,
                                          request.pUser);
  return nStatus;
}

void CCorvelAsyncReader::ThreadMain()
{
  SetThreadName("AsyncReader");
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(m_QueueLock);
      m_WorkCond.wait(lock, [&] { return !m_Queue.empty() || m_nQuitting.load() != 0; });
      // Tested before the queue, so quitting wins over work that is still waiting.
      if (m_nQuitting.load() != 0)
        return;
      request = std::move(m_Queue.front());
      m_Queue.pop_front();
      // Taken while the queue lock is still held, so that Cancel can never find the request in
      // neither m_Queue nor m_InProgress and return while it is about to run.
      std::lock_guard<std::mutex> results(m_ResultsLock);
      m_InProgress.insert(request.uNumber);
    }
    int32_t nCallbackResult = 0;
    int32_t nStatus = Serve(request, nCallbackResult);
    {
      std::lock_guard<std::mutex> guard(m_ResultsLock);
      // A callback that returns 1 has dealt with the request itself: the number is forgotten at
      // once, and as it skips m_Done, the count is lowered here.
      if (nCallbackResult == 1) {
        m_Results.erase(request.uNumber);
        s_uCurrentReads.fetch_sub(1, std::memory_order_relaxed);
      } else {
        m_Done.emplace_back(request.uNumber, nStatus);
      }
      // Erasing through the iterator removes a single entry, where erasing by value would remove
      // all equal numbers. It shares the lock with the posting above, so a woken Cancel finds the
      // outcome already there.
      m_InProgress.erase(m_InProgress.find(request.uNumber));
    }
    // All waiters are woken because several Cancel calls may be waiting for different numbers.
    m_DoneCond.notify_all();
  }
}

class CCorvelSyncReader final : public IAsyncReader
{
public:
  int32_t GetStatus(uint32_t uRequest) override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Only successes are kept, so a failed request, an unknown number and one already asked about
    // all give STATUS_FAILED.
    return m_Finished.erase(uRequest) ? AsyncRead::STATUS_DONE : AsyncRead::STATUS_FAILED;
  }
  void Cancel(uint32_t) override {}
  uint32_t RequestFile(const char*, FileResult*) override { return 0xFFFFFFFFu; }
  uint32_t RequestReadCallback(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer, Callback,
                               void*) override
  {
    return RequestRead(pPath, uOffset, uSize, pBuffer);
  }
  uint32_t RequestRead(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    // A failed read gets no number of its own. Numbering starts at 1, so the 0 returned here is
    // not found by GetStatus and reads as failed.
    if (ReadNow(pPath, uOffset, uSize, pBuffer) != AsyncRead::STATUS_DONE)
      return 0;
    std::lock_guard<std::mutex> guard(m_Lock);
    uint32_t uNumber = m_uNextNumber++;
    m_Finished.insert(uNumber);
    return uNumber;
  }
  int32_t ReadNow(const char* pPath, uint32_t uOffset, uint32_t uSize, void* pBuffer) override
  {
    std::string path = m_Root + (pPath ? pPath : "");
    if (!FS::Exists(path.c_str()))
      return AsyncRead::STATUS_FAILED;
    return ReadRange(path, uOffset, uSize, pBuffer);
  }
  uint32_t CountPending() override { return 0; }
  // Runs the job at once on the calling thread.
  uint32_t PostJob(const char*, Job pfnJob, void* pArg) override
  {
    // Run before the lock is taken, so the job may call this reader. A failed job still gets a
    // number, but it is not stored and GetStatus reports STATUS_FAILED.
    bool bDone = pfnJob && pfnJob(pArg) == 0;
    std::lock_guard<std::mutex> guard(m_Lock);
    uint32_t uNumber = m_uNextNumber++;
    if (bDone)
      m_Finished.insert(uNumber);
    return uNumber;
  }

private:
  const std::string m_Root;
  std::mutex m_Lock;
  uint32_t m_uNextNumber = 1;
  std::set<uint32_t> m_Finished;
};

IAsyncReader* CreateAsyncReader(const char* pRoot, uint32_t uThreadCount)
{
  // Gives null when there is no memory for the object. The reader threads start inside the
  // constructor; with a count of 0 nothing would take requests from the queue.
  return new (std::nothrow) CCorvelAsyncReader(pRoot, uThreadCount);
}

IAsyncReader* CreateSyncReader()
{
  return new (std::nothrow) CCorvelSyncReader();
}

AsyncReadCounters GetAsyncReadCounters()
{
  // Three separate loads, not one snapshot: while readers are working the values may belong to
  // slightly different moments.
  return {s_uTotalReads.load(), s_uCurrentReads.load(), s_uPeakReads.load()};
}

} // namespace Corvel
