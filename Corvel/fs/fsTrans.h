// The path-translating file system: shows a subtree of its inner file system
// by putting a fixed prefix before every path (no separator is added, so
// prefixes normally end with '/'). Listed paths are translated back.
#pragma once

#include <string>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class CTransFS : public IFileSystem, public virtual CFSRefCounted
{
public:
  CTransFS(const char* pPrefix, RCPtr<IFileSystem> inner) : m_Prefix(pPrefix), m_pInner(inner) {}

  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  uint32_t GetFileSize(const char* pPath) override;
  ErrorCategory Delete(const char* pPath) override;
  ErrorCategory Rename(const char* pOld, const char* pNew) override;
  ErrorCategory Replace(const char* pFrom, const char* pTo) override;
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override;
  ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) override;
  ErrorCategory CreateDirectory(const char* pPath) override;
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override;
  ErrorCategory ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB) override;
  ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out) override;
  ErrorCategory ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB) override;
  ErrorCategory SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value) override;
  ErrorCategory Flush() override { return m_pInner->Flush(); }
  RCPtr<IFileSystem> GetInner() override { return m_pInner; }

  const std::string& GetPrefix() const { return m_Prefix; }

private:
  std::string Inner(const char* pPath) const { return m_Prefix + pPath; }

  const std::string m_Prefix;
  const RCPtr<IFileSystem> m_pInner;  // never null
};

// A translator over inner (which must not be null); null when memory runs out.
RCPtr<IFileSystem> CreateTransFS(const char* pPrefix, RCPtr<IFileSystem> inner);

} // namespace Corvel
