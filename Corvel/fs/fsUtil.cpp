// Whole-file and whole-folder helpers over the process-wide root.
#include "Corvel/fs/fsUtil.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Corvel/core/crMD5.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace {

// Drops one separator at most: "a/" becomes "a", "a//" becomes "a/" and "/" becomes "".
std::string WithoutTrailingSeparator(const char* pFolder, bool bBackslashToo)
{
  std::string folder = pFolder;
  if (!folder.empty() && (folder.back() == '/' || (bBackslashToo && folder.back() == '\\')))
    folder.pop_back();
  return folder;
}

// Lists a folder tree depth first: a folder's contents come before the
// folder entry itself. The top of the stack is the level being listed.
class CFolderEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  // Called once, before the other methods: it pushes the top level and moves to the first entry to
  // report, which may lie several folders down.
  ErrorCategory Start(const char* pFolder)
  {
    RCPtr<FS::IEnum> top;
    if (ErrorCategory err = FS::FindFirst(top, pFolder))
      return err;
    m_Stack.push_back(top);
    return Descend();
  }
  // Goes down while the current entry is a folder (never into a link).
  ErrorCategory Descend()
  {
    // For a folder holding b (with x inside) and y, the first call stops at x. Next then reports b
    // once its level has run out, then y, and the last pop empties the stack.
    while (!m_Stack.empty() && m_Stack.back()->IsValid() && IsFolder(m_Stack.back()->GetAttributes())) {
      RCPtr<FS::IEnum> level;
      if (ErrorCategory err = FS::FindFirst(level, m_Stack.back()->GetPath()))
        return err;
      m_Stack.push_back(level);
    }
    // One pop is enough: the level below still stands on the folder whose listing just ended, and
    // that entry is valid and due to be reported now.
    if (!m_Stack.empty() && !m_Stack.back()->IsValid())
      m_Stack.pop_back();
    return nullptr;
  }
  bool IsValid() override { return !m_Stack.empty() && m_Stack.back()->IsValid(); }
  ErrorCategory Next() override
  {
    if (m_Stack.empty())
      return SetError(Err::FileSystemError, "enum is not valid");
    // The current entry is left before descending again; a folder reported after its contents
    // would otherwise be entered a second time.
    if (ErrorCategory err = m_Stack.back()->Next())
      return err;
    return Descend();
  }
  const char* GetName() override { return m_Stack.empty() ? "" : m_Stack.back()->GetName(); }
  const char* GetPath() override { return m_Stack.empty() ? nullptr : m_Stack.back()->GetPath(); }
  // The link bit is hidden from callers; Descend reads the levels' own attributes, where it is
  // still set.
  uint32_t GetAttributes() override { return m_Stack.empty() ? 0 : m_Stack.back()->GetAttributes() & ~FS::ATTR_LINK; }

  static bool IsFolder(uint32_t uAttributes)
  {
    return (uAttributes & FS::ATTR_DIRECTORY) && !(uAttributes & FS::ATTR_LINK);
  }

private:
  std::vector<RCPtr<FS::IEnum>> m_Stack;
};

} // namespace

namespace FS {

ErrorCategory CollectMatches(RCPtr<IEnum> e, const char* pMask, std::vector<std::string>& out)
{
  while (e->IsValid()) {
    // The mask is compared with the entry's name alone, while the path is what gets stored.
    // Matches found before an error stay in out.
    if (WildcardMatch(e->GetName(), pMask))
      out.push_back(e->GetPath());
    if (ErrorCategory err = e->Next())
      return err;
  }
  return nullptr;
}

ErrorCategory FindFiles(std::vector<std::string>& out, const char* pFolder, const char* pMask)
{
  RCPtr<IEnum> e;
  if (ErrorCategory err = FindFirst(e, WithoutTrailingSeparator(pFolder, false).c_str()))
    return err;
  return CollectMatches(e, pMask, out);
}

ErrorCategory FindFirstRecursive(RCPtr<IEnum>& out, const char* pFolder)
{
  CFolderEnum* pEnum = new (std::nothrow) CFolderEnum;
  // From here out owns the enumerator, and the plain pointer stays usable because of that
  // reference.
  out = pEnum;
  if (!pEnum)
    return SetError(Err::AllocationError, "%s", pFolder);
  return pEnum->Start(WithoutTrailingSeparator(pFolder, true).c_str());
}

ErrorCategory FindFilesRecursive(std::vector<std::string>& out, const char* pFolder, const char* pMask)
{
  RCPtr<IEnum> e;
  if (ErrorCategory err = FindFirstRecursive(e, WithoutTrailingSeparator(pFolder, false).c_str()))
    return err;
  return CollectMatches(e, pMask, out);
}

ErrorCategory DeleteFolderTree(const char* pFolder)
{
  RCPtr<IEnum> e;
  if (ErrorCategory err = FindFirst(e, pFolder))
    return err;
  while (e->IsValid()) {
    // The path is copied because the enumerator may reuse its buffer, and it is needed across the
    // recursive call.
    std::string path = e->GetPath();
    // A link is removed as an entry of its own; what it points to stays.
    ErrorCategory err = CFolderEnum::IsFolder(e->GetAttributes()) ? DeleteFolderTree(path.c_str())
                                                                  : Delete(path.c_str());
    if (err)
      return err;
    if ((err = e->Next()))
      return err;
  }
  // The listing is released before the folder it belongs to is deleted.
  e = nullptr;
  return Delete(pFolder);
}

ErrorCategory CopyFile(const char* pSource, const char* pDestination, bool bRaw)
{
  RCPtr<IBlock> src, dst;
  uint32_t uMode = OPEN_READ | OPEN_SHARE_READ | OPEN_SHARE_WRITE | (bRaw ? OPEN_RAW : 0);
  if (ErrorCategory err = Open(src, pSource, uMode))
    return err;
  if (ErrorCategory err = Open(dst, pDestination, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE))
    return err;
  return CopyBlock(src, dst);
}

ErrorCategory WriteFile(const char* pPath, const std::string& text)
{
  RCPtr<IBlock> file;
  if (ErrorCategory err = Open(file, pPath, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE))
    return err;
  // The size is set before writing because a block's Write may refuse to pass the end of the file,
  // which is empty after the truncating open.
  if (ErrorCategory err = file->SetSize(uint32_t(text.size())))
    return err;
  return file->Write(0, text.data(), uint32_t(text.size()));
}

ErrorCategory SaveFileReplacing(const char* pPath, const std::function<ErrorCategory(RCPtr<IBlock>)>& write)
{
  std::string temp = std::string(pPath) + ".new";
  RCPtr<IBlock> file;
  ErrorCategory err = Open(file, temp.c_str(), OPEN_READ | OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE);
  if (err)
    return err;
  // Flushed before the rename, so that a failure to store the data is noticed while the old file
  // is still in place.
  if (!(err = write(file)))
    err = file->Flush();
  // The block must be closed first: the folder file system refuses to replace or delete a file
  // that is open in the process.
  file.Reset();
  if (!err)
    err = Replace(temp.c_str(), pPath);
  if (err)
    Delete(temp.c_str());
  return err;
}

ErrorCategory ReadBlockToString(IBlock* pBlock, std::string& text)
{
  uint32_t uSize = pBlock->GetSize();
  // The engine's new gives null rather than throwing, which a string would
  // write through: the memory is asked for first.
  void* pProbe = uSize > 0xFFFFFFF0u ? nullptr : MemAlloc(uSize + 16);
  if (!pProbe)
    return SetError(Err::AllocationError, "no memory for %u bytes", uSize);
  MemFree(pProbe);
  std::string bytes(uSize, '\0');
  if (ErrorCategory err = uSize ? pBlock->Read(0, bytes.data(), uSize) : nullptr)
    return err;
  // Swapped in after the read succeeded, so a failed read leaves the caller's text alone.
  text.swap(bytes);
  return nullptr;
}

ErrorCategory ReadFileToString(const char* pPath, std::string& text)
{
  RCPtr<IBlock> file;
  std::string bytes;
  ErrorCategory err = Open(file, pPath, OPEN_READ | OPEN_SHARE_READ);
  if (err || (err = ReadBlockToString(file, bytes)))
    return err;
  bytes.resize(strlen(bytes.c_str()));
  text.swap(bytes);
  return nullptr;
}

std::string MD5File(const char* pPath)
{
  if (!pPath || !*pPath)
    return {};
  RCPtr<IBlock> file;
  if (Open(file, pPath, OPEN_READ | OPEN_SHARE_READ))
    return {};
  std::unique_ptr<IHash> hash(CreateHash());
  if (!hash)
    return {};
  hash->Init();
  uint32_t uSize = file->GetSize();
  // The buffer is 512 KB at most: a file of 1200000 bytes is hashed as 524288, 524288 and 151424
  // bytes. An empty file skips the loop and gives the digest of no data.
  std::vector<char> buffer(std::min<uint32_t>(uSize, 0x80000));
  for (uint32_t uDone = 0; uDone < uSize;) {
    uint32_t n = std::min(uint32_t(buffer.size()), uSize - uDone);
    if (file->Read(uDone, buffer.data(), n))
      return {};
    hash->Update(buffer.data(), n);
    uDone += n;
  }
  hash->Final();
  return hash->GetHexDigest();
}

ErrorCategory GetCreationTime(const char* pPath, void* pRecord16)
{
  RCPtr<IBlock> value;
  if (ErrorCategory err = GetMetadata(pPath, KeyCreationTime(), value))
    return err;
  // A missing value or one of another size leaves the record untouched and still counts as
  // success, so callers should preset the record.
  if (value && value->GetSize() == 16)
    return value->Read(0, pRecord16, 16);
  return nullptr;
}

bool IsFolderUnpacked(const char* pPath)
{
  // A folder file system of its own is asked instead of the root, so a folder that exists only
  // inside a pack does not count.
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  uint32_t uAttributes = 0;
  return disk && !disk->GetAttributes(uAttributes, pPath) && (uAttributes & ATTR_DIRECTORY);
}

bool IsFolderSynched(const char* pPath)
{
  if (!IsFolderUnpacked(pPath))
    return false;
  uint32_t uAttributes = 0;
  std::string svn = std::string(pPath) + "/.svn";
  return !GetAttributes(uAttributes, svn.c_str()) && (uAttributes & ATTR_DIRECTORY);
}

} // namespace FS

} // namespace Corvel
