// The statistics wrapper: passes every operation to its inner file system,
// counts opens, Exists and FindFirst calls, times every read through the
// blocks it hands out and keeps an access log. Scripts find it by following
// GetInner from the root. Counters are atomic; the logs, the shared sequence
// counter and the reports are guarded by one statistics lock, which may be
// taken while the FS lock is held but never the other way round.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class IStatFS : public IFileSystem
{
public:
  // The statistics report.
  virtual std::string PrintStats() = 0;
  // Writes the access log of this wrapper merged with those below it to a file
  // (through the facade); an unopenable file is dropped silently.
  virtual void DumpLog(const char* pPath) = 0;
  // Paths in the order of their first read, one per line, packs left out.
  virtual std::string GetLoadOrder() = 0;
  // Zeroes the counters and empties the access log.
  virtual void ResetStats() = 0;
};

class CStatFS : public IStatFS, public virtual CFSRefCounted
{
public:
  struct LogRecord
  {
    enum : uint32_t { KindRead = 1, KindOpen = 2 };
    uint32_t uKind;
    std::string path;
    uint32_t uOffset = 0;     // reads only
    uint32_t uSize = 0;       // reads only, bytes asked
    uint32_t uBlockSize = 0;  // reads only, the file's size at the time
    uint32_t uTime;           // ms since program start
    uint32_t uLevel = 0;      // filled in while a merged log is written
    uint32_t uSequence;       // shared by all wrappers
  };

  explicit CStatFS(RCPtr<IFileSystem> inner) : m_pInner(inner) {}

  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  uint32_t GetFileSize(const char* pPath) override { return m_pInner->GetFileSize(pPath); }
  ErrorCategory Delete(const char* pPath) override { return m_pInner->Delete(pPath); }
  ErrorCategory Rename(const char* pOld, const char* pNew) override { return m_pInner->Rename(pOld, pNew); }
  ErrorCategory Replace(const char* pFrom, const char* pTo) override { return m_pInner->Replace(pFrom, pTo); }
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override
  {
    return m_pInner->GetAttributes(uAttributes, pPath);
  }
  ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) override
  {
    return m_pInner->SetAttributes(pPath, uSet, uClear);
  }
  ErrorCategory CreateDirectory(const char* pPath) override { return m_pInner->CreateDirectory(pPath); }
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override
  {
    return m_pInner->GetFileMemory(pPath, pData, uSize);
  }
  ErrorCategory ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB) override
  {
    return m_pInner->ReservedQuery(pPath, uA, uB);
  }
  ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out) override
  {
    return m_pInner->GetMetadata(pPath, key, out);
  }
  ErrorCategory ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB) override
  {
    return m_pInner->ReservedUpdate(pPath, uA, uB);
  }
  ErrorCategory SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value) override
  {
    return m_pInner->SetMetadata(pPath, key, value);
  }
  ErrorCategory Flush() override { return m_pInner->Flush(); }
  RCPtr<IFileSystem> GetInner() override { return m_pInner; }

  std::string PrintStats() override;
  void DumpLog(const char* pPath) override;
  std::string GetLoadOrder() override;
  void ResetStats() override;

  // Called by the blocks after each successful read.
  void AddRead(const char* pPath, uint32_t uOffset, uint32_t uSize, uint32_t uBlockSize, uint32_t uTime,
               uint64_t uTicks);
  // A copy of the access log, taken under the statistics lock.
  std::vector<LogRecord> CopyLog();

private:
  void AddRecord(LogRecord record);

  RCPtr<IFileSystem> m_pInner;
  std::vector<LogRecord> m_Log;
  std::atomic<int32_t> m_nReadKB{0};
  std::atomic<uint64_t> m_uReadTicks{0};  // performance-counter ticks
  std::atomic<int32_t> m_nReads{0};
  std::atomic<int32_t> m_nOpens{0};
  std::atomic<int32_t> m_nFindFirsts{0};
  std::atomic<int32_t> m_nExists{0};
};

// A statistics wrapper over inner; null when memory runs out.
RCPtr<IStatFS> CreateStatFS(RCPtr<IFileSystem> inner);

} // namespace Corvel
