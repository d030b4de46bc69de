// The union file system: lays file systems over one another. The newest
// member holding a path answers for it; listings merge all members,
// each name (compared without regard to ASCII case) once. Creating, deleting
// and renaming are refused. Add and Remove take the FS lock; the other
// operations expect the caller to hold it.
#pragma once

#include <vector>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class IMultiFS : public IFileSystem
{
public:
  // Appends a member; the last added is consulted first.
  virtual void Add(RCPtr<IFileSystem> fs) = 0;
  // Removes the earliest entry of that object; "Path Not Found" when none.
  virtual ErrorCategory Remove(RCPtr<IFileSystem> fs) = 0;
};

class CMultiFS : public IMultiFS, public virtual CFSRefCounted
{
public:
  void Add(RCPtr<IFileSystem> fs) override;
  ErrorCategory Remove(RCPtr<IFileSystem> fs) override;
  // The member serving pPath (last added first), or null.
  RCPtr<IFileSystem> FindFS(const char* pPath);
  // Its index in the members, or -1.
  int FindMember(const char* pPath) const;

  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  uint32_t GetFileSize(const char* pPath) override;
  ErrorCategory Delete(const char* pPath) override;
  ErrorCategory Rename(const char* pOld, const char* pNew) override;
  ErrorCategory Replace(const char* pOld, const char* pNew) override { return Rename(pOld, pNew); }
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override;
  ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) override;
  ErrorCategory CreateDirectory(const char* pPath) override;
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override;
  ErrorCategory ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB) override;
  ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out) override;
  ErrorCategory ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB) override;
  ErrorCategory SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value) override;
  ErrorCategory Flush() override;
  RCPtr<IFileSystem> GetInner() override { return {}; }

private:
  std::vector<RCPtr<IFileSystem>> m_Members;  // in the order added
};

// A new, empty union; null when memory runs out.
RCPtr<IMultiFS> CreateMultiFS();

} // namespace Corvel
