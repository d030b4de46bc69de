// Shared test helper: a disk that fills up. A path translator over a real
// folder whose files refuse, with "Disk Full", every size or write that
// would take the bytes written through it past a budget, as a nearly full
// volume does; reads and everything else go through unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Corvel/core/crError.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

namespace Corvel::Test {

class FullDiskFS : public CTransFS
{
public:
  FullDiskFS(const char* pFolder, RCPtr<IFileSystem> disk, uint32_t uBudget)
      : CTransFS(pFolder, disk), m_pLeft(std::make_shared<std::atomic<int64_t>>(uBudget))
  {
  }

  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override
  {
    RCPtr<IBlock> inner;
    if (ErrorCategory err = CTransFS::Open(inner, pPath, uMode))
      return err;
    out = (uMode & FS::OPEN_WRITE) ? RCPtr<IBlock>(new Filling(inner, m_pLeft)) : inner;
    return nullptr;
  }

private:
  class Filling : public IBlock, public virtual CFSRefCounted
  {
  public:
    Filling(RCPtr<IBlock> inner, std::shared_ptr<std::atomic<int64_t>> pLeft) : m_pInner(inner), m_pLeft(pLeft) {}

    ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override
    {
      return m_pInner->Read(uOffset, pDest, uSize);
    }
    ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override
    {
      if (ErrorCategory err = Take(uSize))
        return err;
      return m_pInner->Write(uOffset, pSrc, uSize);
    }
    uint32_t GetSize() override { return m_pInner->GetSize(); }
    ErrorCategory SetSize(uint32_t uSize) override
    {
      uint32_t uNow = m_pInner->GetSize();
      if (ErrorCategory err = uSize > uNow ? Take(uSize - uNow) : nullptr)
        return err;
      return m_pInner->SetSize(uSize);
    }
    ErrorCategory Flush() override { return m_pInner->Flush(); }

  private:
    ErrorCategory Take(uint32_t uBytes)
    {
      if (m_pLeft->fetch_sub(uBytes) < int64_t(uBytes)) {
        m_pLeft->store(0);
        return SetError(Err::DiskFull, "%s", "no space left on the volume");
      }
      return nullptr;
    }

    RCPtr<IBlock> m_pInner;
    std::shared_ptr<std::atomic<int64_t>> m_pLeft;
  };

  std::shared_ptr<std::atomic<int64_t>> m_pLeft;  // bytes the volume still takes
};

// A full-disk view of the folder (which ends with '/') holding uBudget more bytes.
inline RCPtr<IFileSystem> CreateFullDisk(const std::string& folder, uint32_t uBudget)
{
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  return RCPtr<IFileSystem>(new FullDiskFS(folder.c_str(), disk, uBudget));
}

} // namespace Corvel::Test
