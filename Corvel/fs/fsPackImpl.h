// The pack file system's private classes: cached folders, opened files and
// enumerators. Only the pack's own sources and its tests include this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/fs/fsPack.h"

namespace Corvel {

// One entry of a folder block, pointing into the folder's bytes.
struct PackEntry
{
  size_t uPos = 0; // where the entry begins
  uint32_t uHandle = 0;
  uint32_t uAttributes = 0;
  uint16_t uNameLength = 0;
  const char* pName = nullptr;
  size_t GetEnd() const { return uPos + 10 + uNameLength; }
};

// A folder's entries in memory, written back to its block when dirty.
class CPackFS::CDir : public virtual CFSRefCounted
{
public:
  using FolderParents = std::unordered_map<uint32_t, uint32_t>;
  // pParents (null for a copy) is the pack's record of which folder lists
  // each folder.
  CDir(RCPtr<IPool> pPool, uint32_t uHandle, std::string path,
       std::shared_ptr<FolderParents> pParents = nullptr);
  ~CDir() override;

  // Reads and checks the folder block. An entry naming this folder or one
  // above it, a name holding a zero byte, a file naming a folder's handle or
  // a folder already listed by another folder is refused ("File is
  // corrupt"): each would make walks of the tree go round or read a folder
  // as a file.
  ErrorCategory Load();
  // The handles of the folders above this one, the root first.
  void SetAncestors(const CDir& parent);
  // A copy for an enumerator: never loaded, never written.
  void CopyFrom(const CDir& other);

  // Entries at uPos; false at the end.
  bool EntryAt(size_t uPos, PackEntry& out) const;
  bool Find(const char* pName, size_t uLength, PackEntry& out) const;
  // Appends an entry; a handle of 0 takes a new one from the pool.
  ErrorCategory Add(const char* pName, size_t uLength, uint32_t uAttributes, uint32_t& uHandle);
  void Remove(const PackEntry& entry);
  ErrorCategory WriteBack();
  // The handle is this folder's or one above it.
  bool IsAbove(uint32_t uHandle) const;

  uint32_t GetHandle() const { return m_uHandle; }
  const std::string& GetPath() const { return m_path; }
  void SetPath(std::string path) { m_path = std::move(path); }
  bool IsEmpty() const { return m_entries.empty(); }

private:
  RCPtr<IPool> m_pPool;
  uint32_t m_uHandle;
  std::string m_path; // as spelled when resolved; empty for the root
  // Lower-cased name -> position of the first entry of that name; rebuilt
  // on the next lookup after an entry was removed (later entries move).
  mutable FS::ViewMap<size_t> m_index;
  mutable bool m_bIndexValid = false;
  void BuildIndex() const;
  // The entry names a known folder as a file, or one another folder lists.
  bool IsMisplaced(const PackEntry& e) const;
  // Records the folders this one lists in the pack's record.
  void NoteFolders();
  std::vector<uint8_t> m_entries;
  std::vector<uint32_t> m_ancestors;
  std::shared_ptr<FolderParents> m_pParents;
  bool m_bDirty = false;
  bool m_bCopy = false;
};

// An opened file: every block operation goes to the file's pool block.
class CPackFS::CBlock : public IBlock, public virtual CFSRefCounted
{
public:
  CBlock(CPackFS* pFS, uint32_t uHandle, uint32_t uMode);
  ~CBlock() override;

  ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override { return m_pInner->Read(uOffset, pDest, uSize); }
  ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override
  {
    return m_pInner->Write(uOffset, pSrc, uSize);
  }
  uint32_t GetSize() override { return m_pInner->GetSize(); }
  ErrorCategory SetSize(uint32_t uSize) override { return m_pInner->SetSize(uSize); }
  ErrorCategory Flush() override { return m_pInner->Flush(); }
  ErrorCategory Move(uint32_t uDest, uint32_t uSrc, uint32_t uSize) override { return m_pInner->Move(uDest, uSrc, uSize); }
  void* GetMemory() override { return m_pInner->GetMemory(); }

  RCPtr<CPackFS> m_pFS; // released last
  uint32_t m_uHandle;
  RCPtr<IBlock> m_pInner;
  uint32_t m_uMode;
  CBlock* m_pPrev = nullptr;
  CBlock* m_pNext = nullptr;
};

// Lists a private copy of a folder's entries.
class CPackFS::CEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  CEnum(CPackFS* pFS, const CDir& dir);
  ~CEnum() override;

  bool IsValid() override { return m_bValid; }
  ErrorCategory Next() override;
  const char* GetName() override;
  const char* GetPath() override;
  uint32_t GetAttributes() override { return m_bValid ? m_current.uAttributes : 0; }

  RCPtr<CPackFS> m_pFS; // released last
  RCPtr<CDir> m_pCopy;
  bool m_bValid = false;
  PackEntry m_current;
  size_t m_uNext = 0;
  std::string m_text;
  CEnum* m_pPrev = nullptr;
  CEnum* m_pNextEnum = nullptr;
};

} // namespace Corvel
