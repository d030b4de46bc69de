// The asynchronous reader's numbering, statuses, callbacks, whole-file reads
// and cancellation, and the synchronous reader.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Corvel/mem/memAlloc.h"
#include "ioDiskRoot.h"

using namespace Corvel;

namespace {

using ReaderTest = DiskRootTest;

// Polls until the status leaves pending; reads complete in microseconds, the
// bound only keeps a broken reader from hanging the suite.
int32_t WaitFinal(IAsyncReader& reader, uint32_t uRequest)
{
  // Up to 20000 waits of a millisecond make a bound of at least 20 seconds. The GetStatus call
  // that sees a final status also uses it up, so callers must take it from the return value and
  // not ask the reader again.
  for (int i = 0; i < 20000; ++i) {
    int32_t nStatus = reader.GetStatus(uRequest);
    if (nStatus != AsyncRead::STATUS_PENDING)
      return nStatus;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return AsyncRead::STATUS_PENDING;
}

// A callback that blocks its reader thread until the test opens the gate.
struct Gate
{
  // Guards the flags between the reader's thread and the test; the one condition variable carries
  // both signals, callback entered and gate opened.
  std::mutex lock;
  std::condition_variable cond;
  // Stays true once set, so later callbacks on the same gate pass straight through.
  bool bOpen = false;
  bool bEntered = false;
  int nCalls = 0;
};

// Reports its entry before it waits, so a test can be sure that the read is in progress. The wait
// gives up the lock, which lets the test set bOpen. Returning 0 keeps the request, whose status
// then becomes STATUS_DONE.
int32_t GateCallback(const char*, uint32_t, uint32_t, void*, void* pUser)
{
  Gate& gate = *static_cast<Gate*>(pUser);
  std::unique_lock<std::mutex> lock(gate.lock);
  gate.bEntered = true;
  ++gate.nCalls;
  gate.cond.notify_all();
  gate.cond.wait(lock, [&] { return gate.bOpen; });
  return 0;
}

// Copies the bytes out before returning, as the status will tell nothing afterwards: returning 1
// makes the reader drop the request, and its number becomes unknown.
int32_t ForgetCallback(const char*, uint32_t, uint32_t uSize, void* pBuffer, void* pUser)
{
  static_cast<std::string*>(pUser)->assign(static_cast<const char*>(pBuffer), uSize);
  return 1;
}

} // namespace

TEST_F(ReaderTest, NumbersFromOneAndReportsEachFinalStatusOnce)
{
  WriteDisk("a.bin", "0123456789");
  // The reader puts "t/" before the names it is given, so "a.bin" here is the "t/a.bin" that a
  // reader without a prefix must ask for.
  std::unique_ptr<IAsyncReader> reader(CreateAsyncReader("t/", 1));
  char buffer[4] = {};
  // Four bytes from offset 3 of "0123456789" are "3456".
  uint32_t uFirst = reader->RequestRead("a.bin", 3, 4, buffer);
  uint32_t uSecond = reader->RequestRead("missing.bin", 0, 4, buffer);
  EXPECT_EQ(uFirst, 1u);
  EXPECT_EQ(uSecond, 2u);
  EXPECT_EQ(WaitFinal(*reader, uFirst), AsyncRead::STATUS_DONE);
  // WaitFinal has already taken the final status, so the number is now as unknown as 12345, which
  // was never given out.
  EXPECT_EQ(reader->GetStatus(uFirst), AsyncRead::STATUS_UNKNOWN);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(WaitFinal(*reader, uSecond), AsyncRead::STATUS_FAILED);
  EXPECT_EQ(reader->GetStatus(12345), AsyncRead::STATUS_UNKNOWN);
  EXPECT_EQ(reader->CountPending(), 0u);
}

TEST_F(ReaderTest, PendingUntilTakenAndCallbackOfOneForgetsTheRequest)
{
  WriteDisk("a.bin", "abcdef");
  // With a single thread, the gated first request keeps the second one in the queue, so the
  // pending status and the count of 2 below do not depend on timing.
  std::unique_ptr<IAsyncReader> reader(CreateAsyncReader("t/", 1));
  Gate gate;
  char first[1];
  uint32_t uBlocked = reader->RequestReadCallback("a.bin", 0, 1, first, &GateCallback, &gate);
  std::string seen;
  char second[16] = {};
  // The size is cut to the end of the file for a callback request.
  uint32_t uForgotten = reader->RequestReadCallback("a.bin", 2, 16, second, &ForgetCallback, &seen);
  EXPECT_EQ(reader->GetStatus(uForgotten), AsyncRead::STATUS_PENDING);
  EXPECT_EQ(reader->CountPending(), 2u);
  {
    std::lock_guard<std::mutex> lock(gate.lock);
    gate.bOpen = true;
  }
  gate.cond.notify_all();
  EXPECT_EQ(WaitFinal(*reader, uBlocked), AsyncRead::STATUS_DONE);
  // Waits on the count, because a forgotten request leaves no final status to wait for.
  for (int i = 0; i < 20000 && reader->CountPending() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(reader->GetStatus(uForgotten), AsyncRead::STATUS_UNKNOWN);
  // Sixteen bytes were asked for from offset 2 of a six-byte file, so four arrive.
  EXPECT_EQ(seen, "cdef");
}

TEST_F(ReaderTest, MissingFileFailsWithoutCallingBack)
{
  std::unique_ptr<IAsyncReader> reader(CreateAsyncReader("t/", 2));
  Gate gate;
  // The gate is open from the start: a callback made by mistake would return and be counted, not
  // block the reader's thread.
  gate.bOpen = true;
  char buffer[1];
  uint32_t uRequest = reader->RequestReadCallback("nothing.bin", 0, 1, buffer, &GateCallback, &gate);
  EXPECT_EQ(WaitFinal(*reader, uRequest), AsyncRead::STATUS_FAILED);
  EXPECT_EQ(gate.nCalls, 0);
}

TEST_F(ReaderTest, WholeFileRequestFillsTheResult)
{
  WriteDisk("dir/whole.txt", "the whole file");
  std::unique_ptr<IAsyncReader> reader(CreateAsyncReader("t/", 2));
  IAsyncReader::FileResult result;
  uint32_t uRequest = reader->RequestFile("dir/whole.txt", &result);
  ASSERT_EQ(WaitFinal(*reader, uRequest), AsyncRead::STATUS_DONE);
  ASSERT_NE(result.pData, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(result.pData), result.uSize), "the whole file");
  // The reader allocates the buffer for a whole-file request and the caller owns it, to be
  // released with MemFree.
  MemFree(result.pData);
}

TEST_F(ReaderTest, CancelRemovesQueuedAndWaitsForReadInProgress)
{
  WriteDisk("a.bin", "xyz");
  // Declared before the reader and so destroyed after it, since the callback on the reader's
  // thread uses the gate.
  Gate gate;
  auto reader = std::unique_ptr<IAsyncReader>(CreateAsyncReader("t/", 1));
  char blocked[1], queued[1] = {'-'};
  uint32_t uBlocked = reader->RequestReadCallback("a.bin", 0, 1, blocked, &GateCallback, &gate);
  uint32_t uQueued = reader->RequestRead("a.bin", 1, 1, queued);
  {
    std::unique_lock<std::mutex> lock(gate.lock);
    // Without this wait the first request might still be queued, and its cancel would not meet a
    // read in progress.
    gate.cond.wait(lock, [&] { return gate.bEntered; });
  }
  reader->Cancel(uQueued);
  EXPECT_EQ(reader->GetStatus(uQueued), AsyncRead::STATUS_UNKNOWN);
  // The cancel of the read in progress returns once its callback is done.
  std::thread opener([&] {
    // The delay gives the main thread time to enter Cancel while the gate is shut. The gate must
    // be opened from a second thread, as the first is held inside Cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::lock_guard<std::mutex> lock(gate.lock);
    gate.bOpen = true;
    gate.cond.notify_all();
  });
  reader->Cancel(uBlocked);
  opener.join();
  EXPECT_EQ(reader->GetStatus(uBlocked), AsyncRead::STATUS_UNKNOWN);
  // Ends the reader while the buffers, declared after it, still exist. The thread can write
  // nothing more, so the check below is final; a read that ran anyway would have left 'y'.
  reader.reset();
  EXPECT_EQ(queued[0], '-');
}

TEST_F(ReaderTest, DestructionDropsQueuedReads)
{
  WriteDisk("a.bin", "q");
  Gate gate;
  auto reader = std::unique_ptr<IAsyncReader>(CreateAsyncReader("t/", 1));
  char blocked[1], queued[1] = {'-'};
  reader->RequestReadCallback("a.bin", 0, 1, blocked, &GateCallback, &gate);
  reader->RequestRead("a.bin", 0, 1, queued);
  {
    std::unique_lock<std::mutex> lock(gate.lock);
    gate.cond.wait(lock, [&] { return gate.bEntered; });
  }
  // The destructor drops the queue before it waits for the thread; the gate
  // opens well after that has had every chance to happen.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::lock_guard<std::mutex> lock(gate.lock);
    gate.bOpen = true;
    gate.cond.notify_all();
  });
  // Blocks until the callback returns, which is why the opener thread must already be running.
  reader.reset();
  opener.join();
  // Had the queued read run, the buffer would hold 'q'.
  EXPECT_EQ(queued[0], '-');
}

TEST_F(ReaderTest, SyncReaderReadsAtOnce)
{
  WriteDisk("s.bin", "sync");
  std::unique_ptr<IAsyncReader> reader(CreateSyncReader());
  char buffer[4];
  // The read is complete when RequestRead returns, so the buffer can be checked without waiting.
  // This reader has no prefix and needs the whole path.
  uint32_t uRequest = reader->RequestRead("t/s.bin", 0, 4, buffer);
  EXPECT_NE(uRequest, 0u);
  EXPECT_EQ(std::string(buffer, 4), "sync");
  EXPECT_EQ(reader->GetStatus(uRequest), AsyncRead::STATUS_DONE);
  // A status is used up by asking here too, but a second question gives STATUS_FAILED, not
  // STATUS_UNKNOWN as with the asynchronous reader.
  EXPECT_EQ(reader->GetStatus(uRequest), AsyncRead::STATUS_FAILED);
  EXPECT_EQ(reader->RequestRead("t/none.bin", 0, 4, buffer), 0u);
  // Two bytes remain after offset 2, so a read of four fails; it is not cut to the end of the file
  // as a callback request is.
  EXPECT_EQ(reader->ReadNow("t/s.bin", 2, 4, buffer), AsyncRead::STATUS_FAILED);
  IAsyncReader::FileResult result;
  EXPECT_EQ(reader->RequestFile("t/s.bin", &result), 0xFFFFFFFFu);
}

TEST(AsyncReaderJobs, RunInQueueOrderAndReportTheirResult)
{
  std::unique_ptr<Corvel::IAsyncReader> reader(Corvel::CreateAsyncReader("", 1));
  // Static storage lets the lambda reach the vector without a capture, and a lambda without
  // captures converts to a plain function pointer.
  static std::vector<int> order;
  // The static vector outlives the test, so a repeated run in the same process would otherwise
  // still hold the earlier entries.
  order.clear();
  auto job = [](void* pArg) -> int32_t {
    order.push_back(int(reinterpret_cast<intptr_t>(pArg)));
    // A non-zero result marks a job as failed, whereas from a read callback a 1 means forget the
    // request.
    return pArg == reinterpret_cast<void*>(2) ? 1 : 0;
  };
  uint32_t uFirst = reader->PostJob("first", job, reinterpret_cast<void*>(1));
  uint32_t uSecond = reader->PostJob("second", job, reinterpret_cast<void*>(2));
  while (reader->CountPending() != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(reader->GetStatus(uFirst), Corvel::AsyncRead::STATUS_DONE);
  EXPECT_EQ(reader->GetStatus(uSecond), Corvel::AsyncRead::STATUS_FAILED);
  EXPECT_EQ(reader->GetStatus(uFirst), Corvel::AsyncRead::STATUS_UNKNOWN);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ReaderTest, FaultInACallbackGetsTheCrashReport)
{
  // A reader thread runs protected: the fault ends the process with the
  // crash code and a report, not with the signal.
  WriteDisk("f.bin", "bytes");
  std::string logs = (m_Dir / "logs/").string();
  // The statement runs in a child process, so the fault does not end the test program. If no fault
  // came, the child would leave with code 3 after its 20-second sleep and fail the check for 255.
  EXPECT_EXIT(
      {
        Corvel::Debug::Init(logs.c_str(), "", (m_Dir / "x.dmp").c_str());
        std::unique_ptr<IAsyncReader> reader(CreateAsyncReader("t/", 1));
        char buffer[8];
        auto crash = [](const char*, uint32_t, uint32_t, void*, void*) -> int32_t {
          *reinterpret_cast<volatile int*>(uintptr_t(16)) = 1;
          return 0;
        };
        reader->RequestReadCallback("f.bin", 0, 5, buffer, crash, nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::exit(3);
      },
      ::testing::ExitedWithCode(255), "");
  // The report's file name is not fixed here, so one file ending in ".crash" in the log folder is
  // enough.
  bool bReport = false;
  for (auto& e : std::filesystem::directory_iterator(logs))
    bReport |= e.path().extension() == ".crash";
  EXPECT_TRUE(bReport);
}
