// The pack file system's operations: path resolution through the folder
// cache, opening with sharing checks, and changes of the tree.
#include "Corvel/fs/fsPack.h"

#include <cstring>

#include "Corvel/fs/fsPackImpl.h"
#include "Corvel/fs/fsUtil.h"

namespace Corvel {

namespace {

// Splits a path at its last '/': folder part and name.
struct SplitPath
{
  // "data/maps/e1.map" gives uFolderLength 9, pName "e1.map" and uNameLength 6; a path without '/'
  // gives folder length 0, which resolves to the root. pName points into the caller's string,
  // which must outlive the split.
  explicit SplitPath(const char* pPath)
  {
    const char* pSlash = std::strrchr(pPath, '/');
    uFolderLength = pSlash ? size_t(pSlash - pPath) : 0;
    pName = pSlash ? pSlash + 1 : pPath;
    uNameLength = std::strlen(pName);
  }
  size_t uFolderLength;
  const char* pName;
  size_t uNameLength;
};

bool IsFolder(const PackEntry& e) { return (e.uAttributes & FS::ATTR_DIRECTORY) != 0; }

// pPath[0, uLength) is dir's path or lies below it.
bool IsPrefixOf(const std::string& dir, const char* pPath, size_t uLength)
{
  // The prefix must end at a '/' or at the end of the path, so "data" covers "data" and "data/x"
  // but not "database". An empty dir is the root and covers every path.
  size_t n = dir.size();
  if (n == 0)
    return true;
  return n <= uLength && FS::EqualNoCase(dir.c_str(), pPath, n) && (n == uLength || pPath[n] == '/');
}

} // namespace

CPackFS::CPackFS(RCPtr<IPool> pPool) : m_pPool(pPool) {}

CPackFS::~CPackFS()
{
  SetDirCacheSize(0);
}

RCPtr<IFileSystem> CreatePackFS(RCPtr<IPool> pPool)
{
  return RCPtr<IFileSystem>(new CPackFS(pPool));
}

// A folder's key follows from its path, so whoever changes the path must move the key as well, as
// RenamePaths does.
std::string CPackFS::CacheKey(const char* pPath, size_t uLength)
{
  std::string key(pPath, uLength);
  for (char& c : key)
    c = FS::LowerAscii(c);
  return key;
}

void CPackFS::DropLeastRecent()
{
  auto it = m_cacheByPath.find(CacheKey(m_cache.back()->GetPath().c_str(), m_cache.back()->GetPath().size()));
  // InsertCached overwrites the slot of an equal path, so the slot may already belong to a newer
  // folder; it is erased only while it still names this list node.
  if (it != m_cacheByPath.end() && it->second == std::prev(m_cache.end()))
    m_cacheByPath.erase(it);
  m_cache.pop_back();  // written back by its last holder
}

void CPackFS::SetDirCacheSize(int32_t nCount)
{
  m_nCacheCapacity = nCount < 0 ? 0 : nCount;
  while (m_cache.size() > size_t(m_nCacheCapacity))
    DropLeastRecent();
}

void CPackFS::InsertCached(CDir* pDir)
{
  // With capacity 0 a folder lives only as long as its callers hold it, and the next Resolve reads
  // it again.
  if (m_nCacheCapacity == 0)
    return;
  // Room is made before the insertion, so the list never exceeds its capacity: at 512 of 512 one
  // folder goes, then the new one enters.
  while (m_cache.size() >= size_t(m_nCacheCapacity))
    DropLeastRecent();
  m_cache.push_front(RCPtr<CDir>(pDir));
  m_cacheByPath[CacheKey(pDir->GetPath().c_str(), pDir->GetPath().size())] = m_cache.begin();
}

void CPackFS::Touch(CacheList::iterator it)
{
  // splice relinks the node without moving it, so the iterators kept in m_cacheByPath stay valid.
  m_cache.splice(m_cache.begin(), m_cache, it);
}

CPackFS::CDir* CPackFS::FindCachedByHandle(uint32_t uHandle) const
{
  for (const RCPtr<CDir>& d : m_cache)
    if (d->GetHandle() == uHandle)
      return d.Get();
  return nullptr;
}

void CPackFS::RemoveCached(CDir* pDir)
{
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
    if (it->Get() == pDir) {
      // The key is taken from pDir before the list node goes, because erasing the node may release
      // the last reference and destroy pDir.
      auto byPath = m_cacheByPath.find(CacheKey(pDir->GetPath().c_str(), pDir->GetPath().size()));
      if (byPath != m_cacheByPath.end() && byPath->second == it)
        m_cacheByPath.erase(byPath);
      m_cache.erase(it);
      return;
    }
}

ErrorCategory CPackFS::LoadRoot(RCPtr<CDir>& out)
{
  uint32_t uRoot = m_pPool->GetRootHandle();
  ErrorCategory err;
  // A root handle of 0 means the pool has no tree yet: a block is allocated for the root and
  // recorded before the folder is loaded.
  if (uRoot == 0) {
    if ((err = m_pPool->AllocHandle(uRoot)))
      return err;
    m_pPool->SetRootHandle(uRoot);
  }
  RCPtr<CDir> dir(new CDir(m_pPool, uRoot, std::string(), m_pFolderParents));
  if ((err = dir->Load()))
    return err;
  InsertCached(dir);
  out = dir;
  return nullptr;
}

ErrorCategory CPackFS::Resolve(const char* pPath, size_t uLength, bool bCreate, RCPtr<CDir>& out)
{
  out.Reset();
  // The longest cached folder the path begins with: the whole path, then
  // each shorter beginning that ends before a '/', then the root.
  FS::LoweredName lowered(pPath, uLength);
  std::string_view key = lowered.View();
  RCPtr<CDir> best;
  size_t uBest = key.size();
  // For "data/maps/e1" with only "data" cached, the lengths tried are 12, 9 and 4; the hit at 4
  // makes Walk start at position 5. Only a hit on the whole path moves the folder to the front of
  // the cache.
  for (;;) {
    auto it = m_cacheByPath.find(key.substr(0, uBest));
    if (it != m_cacheByPath.end()) {
      if (uBest == uLength) {
        out = *it->second;
        Touch(it->second);
        return nullptr;
      }
      best = *it->second;
      break;
    }
    if (uBest == 0)
      break;
    size_t uSlash = key.rfind('/', uBest - 1);
    uBest = uSlash == std::string::npos ? 0 : uSlash;
  }
  ErrorCategory err;
  if (!best && (err = LoadRoot(best)))
    return err;
  if (uLength == 0) {
    out = best;
    return nullptr;
  }
  return Walk(best, pPath, uLength, uBest ? uBest + 1 : 0, bCreate, out);
}

ErrorCategory CPackFS::Walk(RCPtr<CDir> best, const char* pPath, size_t uLength, size_t uPos, bool bCreate,
                           RCPtr<CDir>& out)
{
  ErrorCategory err;
  bool bCreating = false;
  for (;;) {
    const char* pSlash = static_cast<const char*>(std::memchr(pPath + uPos, '/', uLength - uPos));
    size_t uEnd = pSlash ? size_t(pSlash - pPath) : uLength;
    const char* pName = pPath + uPos;
    size_t uNameLength = uEnd - uPos;
    PackEntry e;
    uint32_t uHandle = 0;
    if (!bCreating && best->Find(pName, uNameLength, e)) {
      if (!IsFolder(e))
        return SetError(Err::AccessDenied, "the resolved entry must be directory");
      uHandle = e.uHandle;
    } else if (!bCreate) {
      // Success with out still null means that a folder on the way is missing; the callers turn
      // this into "Path Not Found".
      return nullptr;
    } else {
      // uHandle is 0 here, so Add takes a new handle and hands it back. A folder just made has no
      // entries, so later components skip the lookup: for "a/b/c" with only "a" present, "b" is
      // looked up and added, then "c" is added directly.
      if ((err = best->Add(pName, uNameLength, FS::ATTR_DIRECTORY, uHandle)))
        return err;
      bCreating = true;
    }
    RCPtr<CDir> next(new CDir(m_pPool, uHandle, std::string(pPath, uEnd), m_pFolderParents));
    // The ancestors must be known before Load, which refuses entries that name a folder above this
    // one.
    next->SetAncestors(*best);
    if ((err = next->Load()))
      return err;
    InsertCached(next);
    best = next;
    if (uEnd == uLength)
      break;
    uPos = uEnd + 1;
  }
  out = best;
  return nullptr;
}

ErrorCategory CPackFS::FindEntry(const char* pPath, const char* pMissingName, RCPtr<CDir>& dir, size_t& uEntry,
                                 PackEntry& entry)
{
  bool bFound = false;
  if (ErrorCategory err = ResolveEntry(pPath, dir, uEntry, bFound))
    return err;
  if (!bFound)
    return SetError(Err::FileNotFound, "%s", pMissingName);
  dir->EntryAt(uEntry, entry);
  return nullptr;
}

// A missing folder is an error, but a missing last component is success with bFound false, which
// lets Open create the file. uEntry has a meaning only when bFound is true, and only until the
// folder's entries change.
ErrorCategory CPackFS::ResolveEntry(const char* pPath, RCPtr<CDir>& dir, size_t& uEntry, bool& bFound)
{
  SplitPath split(pPath);
  ErrorCategory err = Resolve(pPath, split.uFolderLength, false, dir);
  if (err)
    return err;
  if (!dir)
    return SetError(Err::PathNotFound, "%s", pPath);
  PackEntry e;
  bFound = dir->Find(split.pName, split.uNameLength, e);
  uEntry = e.uPos;
  return nullptr;
}

ErrorCategory CPackFS::Share(uint32_t uHandle, uint32_t uMode, const char* pPath, RCPtr<CBlock>& file)
{
  // uAllow keeps the sharing that all openers grant, and uUnion gathers the access that some
  // opener has. The new mode must fit both ways: after an open with read and share-read, a second
  // reader that does not grant share-read is refused. With no opener, uAllow is full and uUnion 0,
  // so the open passes.
  uint32_t uAllow = FS::OPEN_SHARE_READ | FS::OPEN_SHARE_WRITE, uUnion = 0;
  CBlock* pFirst = nullptr;
  auto opened = m_openByHandle.find(uHandle);
  size_t uOpen = opened == m_openByHandle.end() ? 0 : opened->second.size();
  for (size_t i = uOpen; i-- > 0;) {  // newest first
    CBlock* p = opened->second[i];
    uAllow &= p->m_uMode;
    uUnion |= p->m_uMode;
    pFirst = pFirst ? pFirst : p;
    if (p->m_uMode == uMode && !file)
      file = p;
  }
  if (((uMode & FS::OPEN_WRITE) && !(uAllow & FS::OPEN_SHARE_WRITE)) ||
      ((uMode & FS::OPEN_READ) && !(uAllow & FS::OPEN_SHARE_READ)) ||
      ((uUnion & FS::OPEN_WRITE) && !(uMode & FS::OPEN_SHARE_WRITE)) ||
      ((uUnion & FS::OPEN_READ) && !(uMode & FS::OPEN_SHARE_READ))) {
    // An opener with the same mode may have been picked already, yet two equal modes can still
    // exclude each other, as two writers without share-write do.
    file.Reset();
    return SetError(Err::SharingViolation, "%s", pPath);
  }
  if (file)
    return nullptr;
  // Every opener of one file shares its pool block.
  RCPtr<IBlock> inner = pFirst ? pFirst->m_pInner : nullptr;
  ErrorCategory err;
  if (!inner && (err = m_pPool->OpenBlock(inner, uHandle)))
    return err;
  file = new CBlock(this, uHandle, uMode);
  file->m_pInner = inner;
  return nullptr;
}

ErrorCategory CPackFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  out.Reset();
  if ((uMode & FS::OPEN_TRUNCATE) && !(uMode & FS::OPEN_WRITE))
    return SetError(Err::AccessDenied, "cannot truncate a file without write permission %s", pPath);
  RCPtr<CDir> dir;
  size_t uPos = 0;
  bool bFound = false;
  ErrorCategory err = ResolveEntry(pPath, dir, uPos, bFound);
  if (err)
    return err;
  SplitPath split(pPath);
  PackEntry e;
  uint32_t uHandle = 0;
  if (!bFound) {
    if (!(uMode & FS::OPEN_CREATE))
      return SetError(Err::FileNotFound, "%s", pPath);
    // Attributes of 0 make a file entry. Only the file itself is created here; its folder must
    // exist, since ResolveEntry does not create folders.
    if ((err = dir->Add(split.pName, split.uNameLength, 0, uHandle)))
      return err;
  } else {
    dir->EntryAt(uPos, e);
    if (IsFolder(e))
      return SetError(Err::AccessDenied, "the file exists %s", pPath);
    // A file entry must never open a folder's block as its contents.
    if (m_pFolderParents->count(e.uHandle))
      return SetError(Err::FileCorrupt, "pack file '%s' names a folder", pPath);
    uHandle = e.uHandle;
  }
  RCPtr<CBlock> file;
  if ((err = Share(uHandle, uMode, pPath, file)))
    return err;
  // Truncation waits until Share has agreed, so a sharing violation leaves the contents as they
  // were.
  if ((uMode & FS::OPEN_TRUNCATE) && (err = file->m_pInner->SetSize(0)))
    return err;
  out = file.Get();
  return nullptr;
}

ErrorCategory CPackFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  out.Reset();
  RCPtr<CDir> dir;
  ErrorCategory err = Resolve(pFolder, std::strlen(pFolder), false, dir);
  if (err)
    return err;
  if (!dir)
    return SetError(Err::PathNotFound, "%s", pFolder);
  RCPtr<CEnum> e(new CEnum(this, *dir));
  e->m_pCopy->SetPath(pFolder); // paths come back as the caller spelled the folder
  // Moves onto the first entry, so callers test IsValid before their first step, and an empty
  // folder gives an enumerator that is not valid.
  e->Next();
  out = e.Get();
  return nullptr;
}

bool CPackFS::Exists(const char* pPath)
{
  if (!pPath || !*pPath)
    return false;
  RCPtr<CDir> dir;
  size_t uPos = 0;
  bool bFound = false;
  // ResolveEntry runs first and sets bFound. An error on the way, such as a missing or malformed
  // folder, counts as not existing.
  return !ResolveEntry(pPath, dir, uPos, bFound) && bFound;
}

ErrorCategory CPackFS::GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  RCPtr<CDir> dir;
  size_t uPos = 0;
  PackEntry e;
  if (ErrorCategory err = FindEntry(pPath, pPath, dir, uPos, e))
    return err;
  uAttributes = e.uAttributes;
  return nullptr;
}

ErrorCategory CPackFS::SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear)
{
  RCPtr<CDir> dir;
  size_t uPos = 0;
  PackEntry e;
  if (ErrorCategory err = FindEntry(pPath, pPath, dir, uPos, e))
    return err;
  // Clearing wins over setting: with attributes 1, set 2 and clear 2 the result is 1, and nothing
  // is written.
  uint32_t uNew = (e.uAttributes | uSet) & ~uClear;
  if (uNew == e.uAttributes)
    return nullptr;
  if ((uNew ^ e.uAttributes) & FS::ATTR_DIRECTORY)
    return SetError(Err::AccessDenied, "client can not change FS::faDirectory attribute %s", pPath);
  // The entry is removed and appended again with its old handle, so the contents stay in their
  // block. The entry moves to the folder's end and takes the spelling used in pPath.
  uint32_t uHandle = e.uHandle;
  SplitPath split(pPath);
  dir->Remove(e);
  return dir->Add(split.pName, split.uNameLength, uNew, uHandle);
}

ErrorCategory CPackFS::CreateDirectory(const char* pPath)
{
  SplitPath split(pPath);
  RCPtr<CDir> dir;
  // Missing parent folders are created too, and a folder that already exists counts as success.
  ErrorCategory err = Resolve(pPath, split.uFolderLength, true, dir);
  if (err)
    return err;
  if (!dir)
    return SetError(Err::PathNotFound, "%s", pPath);
  PackEntry e;
  if (dir->Find(split.pName, split.uNameLength, e))
    return IsFolder(e) ? nullptr : SetError(Err::AccessDenied, "%s", pPath);
  uint32_t uHandle = 0;
  return dir->Add(split.pName, split.uNameLength, FS::ATTR_DIRECTORY, uHandle);
}

ErrorCategory CPackFS::GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize)
{
  RCPtr<IBlock> file;
  // Opening applies the sharing rules: a file open for writing is refused, because this mode does
  // not grant share-write.
  ErrorCategory err = Open(file, pPath, FS::OPEN_READ | FS::OPEN_SHARE_READ);
  if (err)
    return err;
  pData = file->GetMemory();
  uSize = file->GetSize();
  return nullptr;
}

ErrorCategory CPackFS::GetMetadata(const char*, const StrID&, RCPtr<IBlock>& out)
{
  out.Reset();
  return nullptr;
}

ErrorCategory CPackFS::Delete(const char* pPath)
{
  RCPtr<CDir> dir;
  size_t uPos = 0;
  SplitPath split(pPath);
  PackEntry e;
  ErrorCategory err = FindEntry(pPath, split.pName, dir, uPos, e);
  if (err)
    return err;
  uint32_t uHandle = e.uHandle;
  if (IsFolder(e)) {
    for (CEnum* p = m_pEnums; p; p = p->m_pNextEnum)
      if (p->m_pCopy->GetHandle() == uHandle)
        return SetError(Err::AccessDenied, "there is an enumerator to deleted dir %s", pPath);
    // A cached folder may hold changes not yet written to its block, so its entries decide when it
    // is cached; the block's size is consulted only otherwise. It leaves the cache because Resolve
    // would go on finding the deleted folder by its path.
    if (CDir* pCached = FindCachedByHandle(uHandle)) {
      if (!pCached->IsEmpty())
        return SetError(Err::AccessDenied, "directory is not empty %s", pPath);
      RemoveCached(pCached);
    } else {
      RCPtr<IBlock> block;
      if ((err = m_pPool->OpenBlock(block, uHandle)))
        return err;
      if (block->GetSize() != 0)
        return SetError(Err::AccessDenied, "directory is not empty %s", pPath);
    }
  } else if (m_openByHandle.count(uHandle)) {
    return SetError(Err::AccessDenied, "the file is opened %s", pPath);
  }
  // Freed before the entry is removed, so that a refusal by the pool leaves the entry listed.
  if ((err = m_pPool->FreeHandle(uHandle)))
    return err;
  dir->EntryAt(uPos, e); // the folder did not change meanwhile
  dir->Remove(e);
  return nullptr;
}

void CPackFS::RenamePaths(const std::string& oldPath, const std::string& newPath)
{
  auto Rebase = [&](CDir* pDir) {
    const std::string& path = pDir->GetPath();
    if (!IsPrefixOf(oldPath, path.c_str(), path.size()) || oldPath.empty())
      return false;
    // Renaming "data/a" to "old/b" turns "data/a/x" into "old/b/x", while "data/ab" is left alone.
    pDir->SetPath(newPath + path.substr(oldPath.size()));
    return true;
  };
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    // The old key must be built before Rebase changes the path it comes from.
    std::string oldKey = CacheKey((*it)->GetPath().c_str(), (*it)->GetPath().size());
    if (!Rebase(*it))
      continue;
    auto byPath = m_cacheByPath.find(oldKey);
    if (byPath != m_cacheByPath.end() && byPath->second == it)
      m_cacheByPath.erase(byPath);
    m_cacheByPath[CacheKey((*it)->GetPath().c_str(), (*it)->GetPath().size())] = it;
  }
  for (CEnum* p = m_pEnums; p; p = p->m_pNextEnum)
    Rebase(p->m_pCopy);
}

ErrorCategory CPackFS::Rename(const char* pOld, const char* pNew)
{
  RCPtr<CDir> oldDir, newDir;
  size_t uPos = 0;
  bool bFound = false;
  ErrorCategory err = ResolveEntry(pOld, oldDir, uPos, bFound);
  if (err)
    return err;
  if (!bFound)
    return SetError(Err::FileNotFound, "there is not such entry in the the directory %s", pOld);
  SplitPath o(pOld), n(pNew);
  // Both sides must use one CDir. With a cache capacity of 0, a second Resolve would load another
  // copy of the same folder, which would not see the removal below.
  if (o.uFolderLength == n.uFolderLength && FS::EqualNoCase(pOld, pNew, o.uFolderLength)) {
    newDir = oldDir;
  } else {
    if ((err = Resolve(pNew, n.uFolderLength, false, newDir)))
      return err;
    if (!newDir)
      return SetError(Err::PathNotFound, "%s", pNew);
  }
  PackEntry e;
  if (newDir->Find(n.pName, n.uNameLength, e))
    return SetError(Err::AccessDenied, "entry with that name already exists %s", pNew);
  if (n.uNameLength == 0 || n.uNameLength > 65535) // refused before the old entry goes
    return SetError(Err::FileSystemError, "invalid name %s or name length %d", n.pName, int(n.uNameLength));
  oldDir->EntryAt(uPos, e);
  std::string oldFull(pOld), newFull(pNew);
  // Moving "a" to "a/b" would list the folder beneath itself and cut it off from the root.
  if (IsFolder(e) && IsPrefixOf(oldFull, pNew, newFull.size()))
    return SetError(Err::AccessDenied, "can not move a directory into itself %s", pNew);
  uint32_t uHandle = e.uHandle, uAttributes = e.uAttributes;
  oldDir->Remove(e);
  if ((err = newDir->Add(n.pName, n.uNameLength, uAttributes, uHandle)))
    return err;
  // The handle is unchanged, so nothing below the folder moves in the pool; only the paths
  // remembered by cached folders and live enumerators need changing.
  if (IsFolder(e))
    RenamePaths(oldFull, newFull);
  return nullptr;
}

ErrorCategory CPackFS::Flush()
{
  ErrorCategory err;
  // Folders and files go into the pool first, so that the pool's own flush covers them. The first
  // error ends the work.
  for (RCPtr<CDir>& d : m_cache)
    if ((err = d->WriteBack()))
      return err;
  for (CBlock* p = m_pOpenFiles; p; p = p->m_pNext)
    if ((err = p->m_pInner->Flush()))
      return err;
  return m_pPool->Flush();
}

} // namespace Corvel
