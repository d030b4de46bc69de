// The path-translating file system and its enumerator.
#include "Corvel/fs/fsTrans.h"

#include <cstring>
#include <new>

namespace Corvel {

namespace {

// Wraps a listing made with prefixed paths and cuts the prefix off again in GetPath. Names and
// attributes pass through, since the prefix can only show in the path.
class CTransEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  CTransEnum(size_t uStrip, RCPtr<FS::IEnum> inner) : m_uStrip(uStrip), m_pInner(inner) {}
  bool IsValid() override { return m_pInner->IsValid(); }
  ErrorCategory Next() override { return m_pInner->Next(); }
  const char* GetName() override { return m_pInner->GetName(); }
  uint32_t GetAttributes() override { return m_pInner->GetAttributes(); }
  const char* GetPath() override
  {
    const char* pPath = m_pInner->GetPath();
    if (!pPath)
      return nullptr;
    // Inner paths begin with the prefix; a shorter one (the prefix's own folder) loses it all.
    size_t uLen = 0;
    // With the prefix "data/" (5 characters), "data/x/y" becomes "x/y" and "data" becomes "". The
    // result points into the inner enumerator's text, so it lives no longer than that text does.
    while (uLen < m_uStrip && pPath[uLen])
      ++uLen;
    return pPath + uLen;
  }

private:
  size_t m_uStrip;
  RCPtr<FS::IEnum> m_pInner;
};

// The prefix and a path joined on the stack when they fit, so that the many
// existence checks through a translator allocate nothing.
class JoinedPath
{
public:
  JoinedPath(const std::string& prefix, const char* pPath)
  {
    size_t uPath = std::strlen(pPath);
    // The >= leaves room for the terminating zero: up to 511 characters fit in the 512 bytes, and
    // 512 go to the heap string.
    if (prefix.size() + uPath >= sizeof(m_Short)) {
      m_Long = prefix + pPath;
      m_pPath = m_Long.c_str();
      return;
    }
    std::memcpy(m_Short, prefix.data(), prefix.size());
    // The + 1 copies the path's terminating zero as well.
    std::memcpy(m_Short + prefix.size(), pPath, uPath + 1);
    m_pPath = m_Short;
  }
  const char* c_str() const { return m_pPath; }

private:
  char m_Short[512];
  std::string m_Long;
  // Points into m_Short or m_Long of this same object, so a copied JoinedPath would refer to the
  // original's buffer.
  const char* m_pPath;
};

} // namespace

ErrorCategory CTransFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  return m_pInner->Open(out, Inner(pPath).c_str(), uMode);
}

ErrorCategory CTransFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  std::string folder = Inner(pFolder);
  // An empty folder turns the prefix "data/" into "data/", and the inner file system is asked for
  // "data". One separator is dropped, not a run of them.
  if (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  RCPtr<FS::IEnum> inner;
  if (ErrorCategory err = m_pInner->FindFirst(inner, folder.c_str()))
    return err;
  // The full prefix length is stripped although the folder may have lost its '/', because the
  // paths of listed entries carry that separator again.
  RCPtr<FS::IEnum> e = new (std::nothrow) CTransEnum(m_Prefix.size(), inner);
  if (!e)
    return SetError(Err::AllocationError, "%s", pFolder);
  out = e;
  return nullptr;
}

bool CTransFS::Exists(const char* pPath)
{
  return m_pInner->Exists(JoinedPath(m_Prefix, pPath).c_str());
}

uint32_t CTransFS::GetFileSize(const char* pPath)
{
  return m_pInner->GetFileSize(Inner(pPath).c_str());
}

ErrorCategory CTransFS::Delete(const char* pPath)
{
  return m_pInner->Delete(Inner(pPath).c_str());
}

// Both names get the prefix, so the two ends of the move are named relative to the same subtree.
ErrorCategory CTransFS::Rename(const char* pOld, const char* pNew)
{
  return m_pInner->Rename(Inner(pOld).c_str(), Inner(pNew).c_str());
}

ErrorCategory CTransFS::Replace(const char* pFrom, const char* pTo)
{
  return m_pInner->Replace(Inner(pFrom).c_str(), Inner(pTo).c_str());
}

ErrorCategory CTransFS::GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  return m_pInner->GetAttributes(uAttributes, Inner(pPath).c_str());
}

ErrorCategory CTransFS::SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear)
{
  return m_pInner->SetAttributes(Inner(pPath).c_str(), uSet, uClear);
}

ErrorCategory CTransFS::CreateDirectory(const char* pPath)
{
  return m_pInner->CreateDirectory(Inner(pPath).c_str());
}

ErrorCategory CTransFS::GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize)
{
  return m_pInner->GetFileMemory(Inner(pPath).c_str(), pData, uSize);
}

ErrorCategory CTransFS::ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB)
{
  return m_pInner->ReservedQuery(Inner(pPath).c_str(), uA, uB);
}

// The value comes back as the inner file system made it: a path held in a metadata value is not
// translated, unlike the paths of a listing.
ErrorCategory CTransFS::GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out)
{
  return m_pInner->GetMetadata(Inner(pPath).c_str(), key, out);
}

ErrorCategory CTransFS::ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB)
{
  return m_pInner->ReservedUpdate(Inner(pPath).c_str(), uA, uB);
}

ErrorCategory CTransFS::SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value)
{
  return m_pInner->SetMetadata(Inner(pPath).c_str(), key, value);
}

RCPtr<IFileSystem> CreateTransFS(const char* pPrefix, RCPtr<IFileSystem> inner)
{
  // The prefix text is copied into the object, so the caller's buffer need not outlive this call.
  return RCPtr<IFileSystem>(new (std::nothrow) CTransFS(pPrefix, inner));
}

} // namespace Corvel
