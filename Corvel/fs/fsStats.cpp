// The statistics wrapper, its timed blocks and its reports.
#include "Corvel/fs/fsStats.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_set>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/os/osClock.h"

namespace Corvel {

namespace {

// One lock serves the logs of all wrappers and the shared sequence counter, so records from
// different wrappers can be put in one order. It is not recursive: code holding it must not call
// AddRecord.
std::mutex& StatLock()
{
  static std::mutex s_lock;
  return s_lock;
}

uint32_t s_uSequence = 0;  // guarded by StatLock

// Times and logs every read of the inner block. Holds its wrapper, so the
// wrapper outlives every block it handed out.
class CStatBlock : public IBlock, public virtual CFSRefCounted
{
public:
  CStatBlock(RCPtr<IBlock> inner, const char* pPath, RCPtr<CStatFS> owner)
    : m_pInner(inner), m_Path(pPath), m_pOwner(owner) {}

  ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override
  {
    // The counter gives the duration, the tick value the time of day in the log, taken at the
    // start. A failed read is returned without being recorded, and the GetSize call below falls
    // outside the measured time.
    uint64_t uStart = OS::GetCounter();
    uint32_t uTime = GetTicks();
    if (ErrorCategory err = m_pInner->Read(uOffset, pDest, uSize))
      return err;
    uint64_t uTicks = OS::GetCounter() - uStart;
    m_pOwner->AddRead(m_Path.c_str(), uOffset, uSize, m_pInner->GetSize(), uTime, uTicks);
    return nullptr;
  }
  ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override
  {
    return m_pInner->Write(uOffset, pSrc, uSize);
  }
  uint32_t GetSize() override { return m_pInner->GetSize(); }
  ErrorCategory SetSize(uint32_t uSize) override { return m_pInner->SetSize(uSize); }
  ErrorCategory Flush() override { return m_pInner->Flush(); }
  ErrorCategory Move(uint32_t uDest, uint32_t uSrc, uint32_t uSize) override
  {
    return m_pInner->Move(uDest, uSrc, uSize);
  }

private:
  RCPtr<IBlock> m_pInner;
  std::string m_Path;
  RCPtr<CStatFS> m_pOwner;
};

// Size text of a value in KB.
std::string SizeText(int32_t nKB)
{
  char buf[256];
  // 1023 gives "1023 KB" and 1536 gives "1.50 MB".
  if (uint32_t(nKB) < 1024)
    snprintf(buf, sizeof(buf), "%d KB", nKB);
  else
    snprintf(buf, sizeof(buf), "%.02f MB", double(nKB) / 1024.0);
  return buf;
}

bool IsPackPath(const std::string& path)
{
  size_t uDot = path.rfind('.');
  if (uDot == std::string::npos)
    return false;
  const char* pExt = path.c_str() + uDot + 1;
  // Setting bit 0x20 folds ASCII upper case to lower, so ".QPK" matches as well. The length test
  // comes first and keeps the letter tests inside the string.
  return path.size() - uDot - 1 == 3 && (pExt[0] | 0x20) == 'q' && (pExt[1] | 0x20) == 'p' &&
         (pExt[2] | 0x20) == 'k';
}

std::string FormatLogLine(const CStatFS::LogRecord& r)
{
  char time[256], what[256];
  uint32_t uMs = r.uTime;
  // 3723004 ms prints as 01:02:03.004. Hours are not wrapped at 24.
  snprintf(time, sizeof(time), "%02d:%02d:%02d.%03d, ", int(uMs / 3600000), int(uMs / 60000 % 60),
           int(uMs / 1000 % 60), int(uMs % 1000));
  if (r.uKind == CStatFS::LogRecord::KindRead)
    snprintf(what, sizeof(what), "read, %s, %d, %d, %d", r.path.c_str(), int(r.uOffset), int(r.uSize),
             int(r.uBlockSize));
  else
    snprintf(what, sizeof(what), "open, %s", r.path.c_str());
  // Each level indents by two spaces, so calls passed down to an inner wrapper appear nested. The
  // newline is added after snprintf may have cut a long path, so every record still ends its line.
  return std::string(time) + std::string(2 * r.uLevel, ' ') + what + "\n";
}

// Merges the logs by sequence number, each record taking its list's level.
std::vector<CStatFS::LogRecord> MergeLogs(std::vector<std::vector<CStatFS::LogRecord>>& logs)
{
  std::vector<CStatFS::LogRecord> merged;
  std::vector<size_t> next(logs.size(), 0);
  // Each round takes the lowest unused sequence number among the list heads. Lists {0, 3} and {1,
  // 2} merge to 0, 1, 2, 3 with levels 0, 1, 1, 0. This needs every list in ascending order, which
  // AddRecord ensures.
  for (;;) {
    size_t uBest = logs.size();
    for (size_t i = 0; i < logs.size(); ++i)
      if (next[i] < logs[i].size() &&
          (uBest == logs.size() || logs[i][next[i]].uSequence < logs[uBest][next[uBest]].uSequence))
        uBest = i;
    if (uBest == logs.size())
      return merged;
    merged.push_back(logs[uBest][next[uBest]++]);
    merged.back().uLevel = uint32_t(uBest);
  }
}

} // namespace

void CStatFS::AddRecord(LogRecord record)
{
  // Numbering and appending share one lock hold; otherwise two threads could append out of order
  // and break MergeLogs.
  std::lock_guard<std::mutex> lock(StatLock());
  record.uSequence = s_uSequence++;
  m_Log.push_back(std::move(record));
}

ErrorCategory CStatFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  // Recorded and counted before the inner call, so failed opens show up too, and the record comes
  // before those of a wrapper further in. AddRecord fills in the sequence number and MergeLogs the
  // level.
  AddRecord({LogRecord::KindOpen, pPath, 0, 0, 0, GetTicks(), 0, 0});
  m_nOpens.fetch_add(1, std::memory_order_relaxed);
  RCPtr<IBlock> inner;
  if (ErrorCategory err = m_pInner->Open(inner, pPath, uMode))
    return err;
  // The block takes this wrapper as its owner and reports its reads to it. out is assigned only on
  // success.
  RCPtr<IBlock> block = new (std::nothrow) CStatBlock(inner, pPath, this);
  if (!block)
    return SetError(Err::AllocationError, "%s", pPath);
  out = block;
  return nullptr;
}

ErrorCategory CStatFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  m_nFindFirsts.fetch_add(1, std::memory_order_relaxed);
  return m_pInner->FindFirst(out, pFolder);
}

bool CStatFS::Exists(const char* pPath)
{
  m_nExists.fetch_add(1, std::memory_order_relaxed);
  return m_pInner->Exists(pPath);
}

void CStatFS::AddRead(const char* pPath, uint32_t uOffset, uint32_t uSize, uint32_t uBlockSize, uint32_t uTime,
                      uint64_t uTicks)
{
  // Each read is rounded down to whole KB before it is added: 1500 bytes count as 1 and 800 as 0.
  // The counters are atomic and change outside the lock, so they can briefly be ahead of the log.
  m_nReadKB.fetch_add(int32_t(uSize / 1024), std::memory_order_relaxed);
  m_nReads.fetch_add(1, std::memory_order_relaxed);
  m_uReadTicks.fetch_add(uTicks, std::memory_order_relaxed);
  AddRecord({LogRecord::KindRead, pPath, uOffset, uSize, uBlockSize, uTime, 0, 0});
}

std::vector<CStatFS::LogRecord> CStatFS::CopyLog()
{
  std::lock_guard<std::mutex> lock(StatLock());
  return m_Log;
}

std::string CStatFS::PrintStats()
{
  std::lock_guard<std::mutex> lock(StatLock());
  int nWhole = 0;
  // A read counts as whole when its size equals the block's size at that moment.
  for (const LogRecord& r : m_Log)
    if (r.uKind == LogRecord::KindRead && r.uSize == r.uBlockSize)
      ++nWhole;
  int32_t nKB = m_nReadKB.load();
  int32_t nReads = m_nReads.load();
  uint32_t uMs = uint32_t(m_uReadTicks.load() * 1000 / OS::GetCounterFrequency());
  char line[512];
  std::string text;
  snprintf(line, sizeof(line), "Calls (Open/Exists/FindFirst: %d / %d / %d\n", m_nOpens.load(), m_nExists.load(),
           m_nFindFirsts.load());
  text += line;
  snprintf(line, sizeof(line), "Total reads: %d\n", nReads);
  text += line;
  snprintf(line, sizeof(line), "Whole file reads: %d\n", nWhole);
  text += line;
  snprintf(line, sizeof(line), "Total size/time of reads: %s, %.02f sec\n", SizeText(nKB).c_str(), uMs * 0.001);
  text += line;
  // 2048 KB in 500 ms gives 4096, printed as 4.00 MB/s. A total under 1 ms, or no reads at all
  // below, takes the fixed text and avoids a division by zero.
  std::string rate = uMs ? SizeText(int32_t(uint32_t(nKB) * 1000u / uMs)) : "0 bytes";
  snprintf(line, sizeof(line), "Average read rate: %s/s\n", rate.c_str());
  text += line;
  std::string average = nReads ? SizeText(nKB / nReads) : "0 bytes";
  snprintf(line, sizeof(line), "Average read size: %s\n", average.c_str());
  text += line;
  return text;
}

void CStatFS::DumpLog(const char* pPath)
{
  RCPtr<IBlock> file;
  if (FS::Open(file, pPath, FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE))
    return;
  // The chain is walked before the statistics lock is taken: following it counts references under the FS lock.
  std::vector<RCPtr<CStatFS>> chain{this};
  for (RCPtr<IFileSystem> fs = m_pInner; fs; fs = fs->GetInner())
    if (CStatFS* pStat = dynamic_cast<CStatFS*>(static_cast<IFileSystem*>(fs)))
      chain.push_back(pStat);
  // Held while the file is written, which works through a CStatBlock too, as its writes and size
  // calls do not log. Being declared after file and chain, the lock is released before their
  // references are dropped.
  std::lock_guard<std::mutex> lock(StatLock());
  std::vector<std::vector<LogRecord>> logs;
  // The order of the chain, this wrapper first and then inward, becomes the level of each record.
  // Iterating by reference avoids counting references under the lock.
  for (RCPtr<CStatFS>& stat : chain)
    logs.push_back(stat->m_Log);
  for (const LogRecord& r : MergeLogs(logs)) {
    std::string line = FormatLogLine(r);
    uint32_t uEnd = file->GetSize();
    // Every line is appended by growing the file and filling the new part. The first failure ends
    // the dump and keeps the lines already written.
    if (file->SetSize(uEnd + uint32_t(line.size())) || file->Write(uEnd, line.data(), uint32_t(line.size())))
      break;
    CR_PRINT(Debug::g_chDebug, "%s", line.c_str());
  }
  file->Flush();
}

// Lists each path once, in the order its first read was logged, one per line. Opens and reads of
// pack files are left out, so a file that was opened but not read does not appear.
std::string CStatFS::GetLoadOrder()
{
  std::lock_guard<std::mutex> lock(StatLock());
  std::unordered_set<std::string> seen;
  std::string text;
  for (const LogRecord& r : m_Log) {
    if (r.uKind != LogRecord::KindRead || IsPackPath(r.path) || !seen.insert(r.path).second)
      continue;
    text += r.path;
    text += '\n';
  }
  return text;
}

// s_uSequence is left running: other wrappers keep their logs, and starting again at 0 would sort
// new records before their older ones.
void CStatFS::ResetStats()
{
  std::lock_guard<std::mutex> lock(StatLock());
  m_Log.clear();
  m_nReadKB = 0;
  m_uReadTicks = 0;
  m_nReads = 0;
  m_nOpens = 0;
  m_nFindFirsts = 0;
  m_nExists = 0;
}

// The result is null when the allocation fails; no error is set here.
RCPtr<IStatFS> CreateStatFS(RCPtr<IFileSystem> inner)
{
  return RCPtr<IStatFS>(new (std::nothrow) CStatFS(inner));
}

} // namespace Corvel
