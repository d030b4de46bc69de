// The per-thread registration table of model file reads.
#include "Vistra/granny/grnReader.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crError.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/os/osThread.h"

namespace Vistra {

namespace {

std::mutex s_ReaderLock;

// The table is built on first use. It has no lock of its own: callers hold s_ReaderLock while they
// use the reference.
std::map<uint32_t, Corvel::RCPtr<Corvel::IBlock>>& Registrations()
{
  static std::map<uint32_t, Corvel::RCPtr<Corvel::IBlock>> s_Table;
  return s_Table;
}

// Answers a counted reference, not a pointer into the table, so the block stays alive while the
// caller reads it after the lock is gone. A thread without a registration gets a null reference.
Corvel::RCPtr<Corvel::IBlock> ThreadBlock()
{
  std::lock_guard<std::mutex> lock(s_ReaderLock);
  auto it = Registrations().find(Corvel::OS::GetCurrentThreadId());
  return it == Registrations().end() ? Corvel::RCPtr<Corvel::IBlock>() : it->second;
}

// Does nothing unless debugger output is on. The file(line) prefix is the form debuggers can jump
// to.
void PrintLocatedError(uint32_t uLine)
{
  if (!Corvel::Debug::GetDebuggerOutput())
    return;
  const char* pText = Corvel::GetThreadErrorText();
  char line[512];
  std::snprintf(line, sizeof line, "%s%s(%d) :[ERROR] %s\n", "", __FILE__, int(uLine), pText ? pText : "");
  Corvel::OS::DebugOutput(line);
}

} // namespace

// The reader object holds no state, so the out parameter is unused; the registration under the
// thread id is what links later reads to the block.
void GrannyReader::Open(GrannyReader& /*out*/, Corvel::RCPtr<Corvel::IBlock> block)
{
  Corvel::RCPtr<Corvel::IBlock> old;
  {
    std::lock_guard<std::mutex> lock(s_ReaderLock);
    Corvel::RCPtr<Corvel::IBlock>& entry = Registrations()[Corvel::OS::GetCurrentThreadId()];
    old = std::move(entry);
    entry = std::move(block);
  }
  // The earlier block is released outside the lock.
}

uint32_t GrannyReader::ReadAtMost(uint32_t uPos, uint32_t uCount, void* pDest)
{
  Corvel::RCPtr<Corvel::IBlock> block = ThreadBlock();
  if (!block)
    return 0;
  uint32_t uSize = block->GetSize();
  if (uPos >= uSize)
    return 0;
  // Cuts the request at the end of the block: size 100, position 90 and count 20 give 10. The test
  // above ensures that uSize - uPos cannot wrap.
  uint32_t uRead = std::min(uCount, uSize - uPos);
  if (block->Read(uPos, pDest, uRead) != nullptr) {
    PrintLocatedError(__LINE__);
    return 0;  // the runtime refuses the file rather than reading garbage
  }
  return uRead;
}

void GrannyReader::Close()
{
  // Declared before the lock so that it is destroyed after it: the block is released with the
  // mutex already free.
  Corvel::RCPtr<Corvel::IBlock> old;
  std::lock_guard<std::mutex> lock(s_ReaderLock);
  auto it = Registrations().find(Corvel::OS::GetCurrentThreadId());
  if (it != Registrations().end()) {
    old = std::move(it->second);
    Registrations().erase(it);
  }
}

uint32_t GrannyReader::RegisteredThreads()
{
  std::lock_guard<std::mutex> lock(s_ReaderLock);
  return uint32_t(Registrations().size());
}

// All three steps must run on one thread, since the block is found by thread id. Close follows a
// failed read as well, so no registration keeps the block alive.
vmdl::File* ReadModelFile(Corvel::RCPtr<Corvel::IBlock> block, std::string* pError)
{
  GrannyReader reader;
  GrannyReader::Open(reader, std::move(block));
  vmdl::File* pFile = vmdl::ReadFile(reader, pError);
  reader.Close();
  return pFile;
}

} // namespace Vistra
