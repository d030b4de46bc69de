// The mount dispatcher and its enumerator.
#include "Corvel/fs/fsDispatch.h"

#include <cstring>
#include <new>

#include "Corvel/fs/fsUtil.h"

namespace Corvel {

namespace {

// Reports entry paths in the dispatcher's name space, with the folder's
// prefix spelt as the caller wrote it.
class CDispatchEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  // An empty prefix gets no '/', so entries found through the top mount keep their paths
  // unchanged. m_uPrefix counts the '/' too and marks the part of the buffer that stays.
  CDispatchEnum(std::string prefix, RCPtr<FS::IEnum> inner) : m_Path(std::move(prefix)), m_pInner(inner)
  {
    if (!m_Path.empty())
      m_Path += '/';
    m_uPrefix = m_Path.size();
  }
  bool IsValid() override { return m_pInner->IsValid(); }
  ErrorCategory Next() override { return m_pInner->Next(); }
  const char* GetName() override { return m_pInner->GetName(); }
  uint32_t GetAttributes() override { return m_pInner->GetAttributes(); }
  // Cuts the buffer back to the prefix and appends the inner path: prefix "Data" and inner path
  // "maps/a.txt" give "Data/maps/a.txt". The next call reuses the buffer, so a caller that needs
  // the path for longer must copy it.
  const char* GetPath() override
  {
    const char* pInner = m_pInner->GetPath();
    if (!pInner)
      return nullptr;
    m_Path.resize(m_uPrefix);
    m_Path += pInner;
    return m_Path.c_str();
  }

private:
  std::string m_Path;
  size_t m_uPrefix;
  RCPtr<FS::IEnum> m_pInner;
};

} // namespace

void CDispatchFS::Mount(RCPtr<IFileSystem> fs, const char* pPath)
{
  FS::ScopedFSLock lock;
  // A second mount of the same path serves nothing until the first is unmounted, because FindMount
  // prefers a later mount only when its path is longer.
  m_Mounts.push_back({pPath, fs});
}

ErrorCategory CDispatchFS::Unmount(const char* pPath)
{
  FS::ScopedFSLock lock;
  size_t uLen = strlen(pPath);
  for (auto it = m_Mounts.begin(); it != m_Mounts.end(); ++it) {
    // The lengths must agree first, since the comparison covers uLen characters only and "data"
    // would otherwise remove "data/maps".
    if (it->path.size() == uLen && FS::EqualNoCase(it->path.c_str(), pPath, uLen)) {
      m_Mounts.erase(it);
      return nullptr;
    }
  }
  return SetError(Err::PathNotFound, "can't unregister FS: %s", pPath);
}

// The returned reference keeps the file system alive for the caller's operation. The index holds
// only as long as the mount list is unchanged.
RCPtr<IFileSystem> CDispatchFS::Resolve(const char* pPath, const char*& pRest, int& nIndex)
{
  nIndex = FindMount(pPath, pRest);
  if (nIndex < 0)
    return {};
  return m_Mounts[size_t(nIndex)].fs;
}

// Scans all mounts and keeps the longest match. With mounts "", "data" and "data/maps", the path
// "data/maps/a.txt" goes to the third with "a.txt" left over, and "other.txt" goes to the first
// unchanged.
int CDispatchFS::FindMount(const char* pPath, const char*& pRest) const
{
  size_t uLen = strlen(pPath);
  long nBest = -1;
  int nIndex = -1;
  for (size_t i = 0; i < m_Mounts.size(); ++i) {
    size_t m = m_Mounts[i].path.size();
    // Skips mounts no longer than the best so far, which lets the earliest of equal paths win.
    // Mounts longer than the path are skipped too, so the index below stays inside the string.
    if (long(m) <= nBest || m > uLen)
      continue;
    // A match must end at a component boundary: "data" does not serve "database/x", as the
    // character after the prefix is 'b'.
    if (m != 0 && m < uLen && pPath[m] != '/')
      continue;
    if (m != 0 && !FS::EqualNoCase(m_Mounts[i].path.c_str(), pPath, m))
      continue;
    nBest = long(m);
    nIndex = int(i);
  }
  // A path equal to its mount path leaves no remainder, which includes the empty path under a
  // mount at "". Otherwise the remainder starts after the '/', except under "", where there is no
  // separator to step over.
  if (nIndex < 0 || size_t(nBest) == uLen)
    pRest = nullptr;
  else
    pRest = nBest == 0 ? pPath : pPath + nBest + 1;
  return nIndex;
}

ErrorCategory CDispatchFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  const char* pRest;
  int nIndex;
  RCPtr<IFileSystem> fs = Resolve(pPath, pRest, nIndex);
  if (!fs)
    return SetError(Err::PathNotFound, "%s", pPath);
  // A mount point is a folder, so there is no file to open there.
  if (!pRest)
    return SetError(Err::FileNotFound, "%s", pPath);
  return fs->Open(out, pRest, uMode);
}

ErrorCategory CDispatchFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  const char* pRest;
  int nIndex;
  RCPtr<IFileSystem> fs = Resolve(pFolder, pRest, nIndex);
  if (!fs)
    return SetError(Err::PathNotFound, "%s", pFolder);
  RCPtr<FS::IEnum> inner;
  // For the mount point itself the inner file system is asked to list its own top folder.
  if (ErrorCategory err = fs->FindFirst(inner, pRest ? pRest : ""))
    return err;
  std::string prefix;
  // The prefix is what was cut off the folder, without the '/'. For "Data/maps" on the mount
  // "data" the remainder starts at 5, so the first 4 characters, "Data", are kept. Under the top
  // mount nothing was cut and the prefix stays empty.
  if (!pRest)
    prefix = pFolder;
  else if (pRest != pFolder)
    prefix.assign(pFolder, size_t(pRest - pFolder - 1));
  RCPtr<FS::IEnum> e = new (std::nothrow) CDispatchEnum(std::move(prefix), inner);
  if (!e)
    return SetError(Err::AllocationError, "%s", pFolder);
  out = e;
  return nullptr;
}

bool CDispatchFS::Exists(const char* pPath)
{
  // The mount list holds the file system for the call (the caller holds the
  // FS lock), so the lookup takes no reference of its own.
  const char* pRest;
  int nIndex = FindMount(pPath, pRest);
  if (nIndex < 0)
    return false;
  // A mount point exists by being mounted; its file system isn't asked.
  return !pRest || m_Mounts[size_t(nIndex)].fs->Exists(pRest);
}

uint32_t CDispatchFS::GetFileSize(const char* pPath)
{
  const char* pRest;
  int nIndex;
  RCPtr<IFileSystem> fs = Resolve(pPath, pRest, nIndex);
  // Zero stands for an unserved path and for a mount point as well as for an empty file.
  return fs && pRest ? fs->GetFileSize(pRest) : 0;
}

ErrorCategory CDispatchFS::Delete(const char* pPath)
{
  const char* pRest;
  int nIndex;
  RCPtr<IFileSystem> fs = Resolve(pPath, pRest, nIndex);
  if (!fs)
    return SetError(Err::PathNotFound, "%s", pPath);
  if (!pRest)
    return SetError(Err::FileNotFound, "%s", pPath);
  return fs->Delete(pRest);
}

ErrorCategory CDispatchFS::ResolvePair(const char* pOld, const char* pNew, RCPtr<IFileSystem>& fs,
                                       const char*& pOldRest, const char*& pNewRest)
{
  int nOld, nNew;
  fs = Resolve(pOld, pOldRest, nOld);
  if (!fs)
    return SetError(Err::PathNotFound, "%s", pOld);
  RCPtr<IFileSystem> newFS = Resolve(pNew, pNewRest, nNew);
  if (!newFS)
    return SetError(Err::PathNotFound, "%s", pNew);
  // Compares the file systems, not the mount indices, so one file system mounted at two paths
  // still allows a move between them.
  if (static_cast<IFileSystem*>(fs) != static_cast<IFileSystem*>(newFS))
    return SetError(Err::RenameCrossFSs, "%s - %s", pOld, pNew);
  // Neither path may be a mount point: its name belongs to the mount list, and the inner file
  // system could not change it.
  if (!pOldRest || !pNewRest)
    return SetError(Err::PathNotFound, "%s - %s", pOldRest ? pOldRest : "", pNewRest ? pNewRest : "");
  return nullptr;
}

ErrorCategory CDispatchFS::RoutePair(const char* pOld, const char* pNew, PairOperation pfnOperation)
{
  RCPtr<IFileSystem> fs;
  const char *pOldRest, *pNewRest;
  if (ErrorCategory err = ResolvePair(pOld, pNew, fs, pOldRest, pNewRest))
    return err;
  // The call through the member pointer is virtual, so it reaches the mounted file system's own
  // Rename or Replace.
  return (fs.Get()->*pfnOperation)(pOldRest, pNewRest);
}

ErrorCategory CDispatchFS::Rename(const char* pOld, const char* pNew)
{
  return RoutePair(pOld, pNew, &IFileSystem::Rename);
}

ErrorCategory CDispatchFS::Replace(const char* pFrom, const char* pTo)
{
  return RoutePair(pFrom, pTo, &IFileSystem::Replace);
}

ErrorCategory CDispatchFS::GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  const char* pRest;
  int nIndex;
  RCPtr<IFileSystem> fs = Resolve(pPath, pRest, nIndex);
  if (!fs)
    return SetError(Err::PathNotFound, "%s", pPath);
  // A mount point reports itself as a plain folder, whatever its file system would say of its top.
  if (!pRest) {
    uAttributes = FS::ATTR_DIRECTORY;
    return nullptr;
  }
  return fs->GetAttributes(uAttributes, pRest);
}

ErrorCategory CDispatchFS::SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear)
{
  const char* pRest;
  int nIndex;
  RCPtr<IFileSystem> fs = Resolve(pPath, pRest, nIndex);
  if (!fs)
    return SetError(Err::PathNotFound, "%s", pPath);
  // A mount point's attributes are fixed, so only a request that leaves them as they are succeeds.
  // Clearing a bit it doesn't have is accepted; setting another bit, or clearing the directory
  // bit, is refused.
  if (!pRest)
    return ((FS::ATTR_DIRECTORY | uSet) & ~uClear) == FS::ATTR_DIRECTORY ? nullptr
                                                                         : SetError(Err::AccessDenied, "%s", pPath);
  return fs->SetAttributes(pRest, uSet, uClear);
}

// The operations that refuse a mount point with "Access Denied".
#define DISPATCH_ROUTE(call)                                   \
  const char* pRest;                                           \
  int nIndex;                                                  \
  RCPtr<IFileSystem> fs = Resolve(pPath, pRest, nIndex);       \
  if (!fs)                                                     \
    return SetError(Err::PathNotFound, "%s", pPath);           \
  if (!pRest)                                                  \
    return SetError(Err::AccessDenied, "%s", pPath);           \
  return fs->call

ErrorCategory CDispatchFS::CreateDirectory(const char* pPath)
{
  // The argument pRest is the local variable the macro declares, and the macro also relies on the
  // parameter being called pPath.
  DISPATCH_ROUTE(CreateDirectory(pRest));
}

ErrorCategory CDispatchFS::GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize)
{
  DISPATCH_ROUTE(GetFileMemory(pRest, pData, uSize));
}

ErrorCategory CDispatchFS::ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB)
{
  DISPATCH_ROUTE(ReservedQuery(pRest, uA, uB));
}

ErrorCategory CDispatchFS::GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out)
{
  DISPATCH_ROUTE(GetMetadata(pRest, key, out));
}

ErrorCategory CDispatchFS::ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB)
{
  DISPATCH_ROUTE(ReservedUpdate(pRest, uA, uB));
}

ErrorCategory CDispatchFS::SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value)
{
  DISPATCH_ROUTE(SetMetadata(pRest, key, value));
}

#undef DISPATCH_ROUTE

ErrorCategory CDispatchFS::Flush()
{
  // A nested call that comes back through a mounted dispatcher returns success here; otherwise the
  // two would call each other without end.
  if (m_bFlushing)
    return nullptr;
  m_bFlushing = true;
  // A copy: a flushed file system may not change the list, but must not break the walk either.
  std::vector<MountPoint> mounts = m_Mounts;
  for (MountPoint& mount : mounts) {
    // The first failure ends the walk, leaving later mounts unflushed. The flag must be reset on
    // this way out too, or every later Flush would do nothing.
    if (ErrorCategory err = mount.fs->Flush()) {
      m_bFlushing = false;
      return err;
    }
  }
  m_bFlushing = false;
  return nullptr;
}

RCPtr<IDispatchFS> CreateDispatchFS()
{
  return RCPtr<IDispatchFS>(new (std::nothrow) CDispatchFS);
}

} // namespace Corvel
