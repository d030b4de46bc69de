// The pack file system: a tree of folders and files inside a block pool (a
// *.qpk pack archive or a save game). Every folder and file is one pool
// block; a folder's block lists its entries {handle u32, attributes u32,
// name length u16, name} with nothing between them; the pool's root-handle
// word names the root folder. Names keep their spelling and compare without
// regard to ASCII case.
//
// Rules: operations run under the FS lock (the facade takes it); reads and
// writes of an opened file and enumerator steps do not. Folders read are
// cached (512, most recently used first) and written back when they leave the
// cache, on Flush and at the end. A pack is outside input: malformed folders
// are refused with "Invalid Format", never a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvel {

struct PackEntry;

class CPackFS : public IFileSystem, public virtual CFSRefCounted
{
public:
  class CDir;
  class CBlock;
  class CEnum;

  explicit CPackFS(RCPtr<IPool> pPool);
  ~CPackFS() override;

  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  // Always 0: sizes are learnt by opening the file.
  uint32_t GetFileSize(const char*) override { return 0; }
  ErrorCategory Delete(const char* pPath) override;
  ErrorCategory Rename(const char* pOld, const char* pNew) override;
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override;
  ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) override;
  ErrorCategory CreateDirectory(const char* pPath) override;
  // The stored bytes when the file lies in one span of a pool in memory.
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override;
  ErrorCategory ReservedQuery(const char*, uint32_t, uint32_t) override { return nullptr; }
  // A pack keeps no metadata: success without a block.
  ErrorCategory GetMetadata(const char*, const StrID&, RCPtr<IBlock>& out) override;
  ErrorCategory ReservedUpdate(const char*, uint32_t, uint32_t) override { return nullptr; }
  ErrorCategory SetMetadata(const char*, const StrID&, RCPtr<IBlock>) override { return nullptr; }
  // Writes back every folder, flushes open files, then the pool.
  ErrorCategory Flush() override;
  RCPtr<IFileSystem> GetInner() override { return nullptr; }

  // Keeps at most n folders cached, releasing the least recently used.
  virtual void SetDirCacheSize(int32_t nCount);

  IPool* GetPool() const { return m_pPool.Get(); }

private:
  friend class CBlock;
  friend class CEnum;

  // The folder named by pPath[0, uLength); null with success when a folder
  // on the way is missing and bCreate is false.
  ErrorCategory Resolve(const char* pPath, size_t uLength, bool bCreate, RCPtr<CDir>& out);
  // Walks the components of pPath from uPos on, starting in folder best.
  ErrorCategory Walk(RCPtr<CDir> best, const char* pPath, size_t uLength, size_t uPos, bool bCreate, RCPtr<CDir>& out);
  ErrorCategory LoadRoot(RCPtr<CDir>& out);
  // Applies the sharing rules of the open files of uHandle; file is the
  // opened object (an existing one with the same mode, or a new one).
  ErrorCategory Share(uint32_t uHandle, uint32_t uMode, const char* pPath, RCPtr<CBlock>& file);
  void InsertCached(CDir* pDir);
  CDir* FindCachedByHandle(uint32_t uHandle) const;
  void RemoveCached(CDir* pDir);
  // Resolves the folder part of a path and finds its last component.
  ErrorCategory ResolveEntry(const char* pPath, RCPtr<CDir>& dir, size_t& uEntry, bool& bFound);
  // The existing entry of the path: "File Not Found" naming pMissingName when
  // there is none.
  ErrorCategory FindEntry(const char* pPath, const char* pMissingName, RCPtr<CDir>& dir, size_t& uEntry,
                          PackEntry& entry);
  void RenamePaths(const std::string& oldPath, const std::string& newPath);

  using CacheList = std::list<RCPtr<CDir>>;
  // Moves the folder to the front of the cache.
  void Touch(CacheList::iterator it);
  void DropLeastRecent();
  static std::string CacheKey(const char* pPath, size_t uLength);

  RCPtr<IPool> m_pPool;
  CBlock* m_pOpenFiles = nullptr; // newest first, no references
  std::unordered_map<uint32_t, std::vector<CBlock*>> m_openByHandle; // oldest first, no references
  CacheList m_cache; // most recently used first
  FS::ViewMap<CacheList::iterator> m_cacheByPath; // lower-cased path
  int32_t m_nCacheCapacity = 512;
  CEnum* m_pEnums = nullptr; // newest first, no references
  // Folder handle -> the handle of the folder that lists it, for every
  // folder read or made so far; shared with the folders themselves.
  std::shared_ptr<std::unordered_map<uint32_t, uint32_t>> m_pFolderParents =
      std::make_shared<std::unordered_map<uint32_t, uint32_t>>();
};

// A pack file system over the pool; the pool is kept for its life.
RCPtr<IFileSystem> CreatePackFS(RCPtr<IPool> pPool);

} // namespace Corvel
