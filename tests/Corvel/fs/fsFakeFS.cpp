// The in-memory test file system.
#include "fsFakeFS.h"

#include <strings.h>

#include "Corvel/fs/fsMemBlock.h"

using namespace Corvel;

namespace FsTest {

namespace {

// Keeps a whole file system in two maps keyed by path, one for contents and one for folders, and
// answers the file system calls from them. Folders hold no child lists: FindFirst finds the
// children by comparing the parent part of each stored path, which works because adding a file
// also adds the folders above it. Calls for a single path note it in m_LastPath before looking it
// up, so tests can see the path of a failed call too.
std::string Parent(const std::string& path)
{
  size_t uSlash = path.rfind('/');
  return uSlash == std::string::npos ? "" : path.substr(0, uSlash);
}

std::string Name(const std::string& path)
{
  size_t uSlash = path.rfind('/');
  return uSlash == std::string::npos ? path : path.substr(uSlash + 1);
}

// Walks a list copied when the search began, so files added or deleted meanwhile do not disturb
// it. Next may step past the end; the getters test IsValid first and then give an empty name and
// no attributes.
class CFakeEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  struct Entry
  {
    std::string name;
    uint32_t uAttributes;
  };
  CFakeEnum(std::string folder, std::vector<Entry> entries) : m_Folder(std::move(folder)), m_Entries(std::move(entries)) {}
  bool IsValid() override { return m_uIndex < m_Entries.size(); }
  ErrorCategory Next() override
  {
    ++m_uIndex;
    return nullptr;
  }
  const char* GetName() override { return IsValid() ? m_Entries[m_uIndex].name.c_str() : ""; }
  const char* GetPath() override
  {
    // The returned pointer refers to m_Path, so it holds until the next GetPath call on this
    // object.
    m_Path = m_Folder.empty() ? GetName() : m_Folder + "/" + GetName();
    return m_Path.c_str();
  }
  uint32_t GetAttributes() override { return IsValid() ? m_Entries[m_uIndex].uAttributes : 0; }

private:
  std::string m_Folder;
  std::vector<Entry> m_Entries;
  size_t m_uIndex = 0;
  std::string m_Path;
};

} // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
  // Two paths count as the same key when neither is less than the other, so "A/b" and "a/B" meet
  // in one entry.
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void CFakeFS::AddFolder(const std::string& path)
{
  // "a/b/c" adds itself, "a/b" and "a", then stops at the empty parent. emplace leaves an existing
  // entry alone, so the first spelling of a folder stays.
  for (std::string p = path; !p.empty(); p = Parent(p))
    m_Folders.emplace(p, p);
}

void CFakeFS::AddFile(const std::string& path, const std::string& contents)
{
  m_Files[path] = contents;
  AddFolder(Parent(path));
}

ErrorCategory CFakeFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  m_LastPath = pPath;
  m_uLastMode = uMode;
  auto it = m_Files.find(pPath);
  // The mode is recorded but not obeyed: even a call meant to create a file fails if the path was
  // not added before.
  if (it == m_Files.end())
    return SetError(Err::FileNotFound, "%s", pPath);
  RCPtr<IBlock> block;
  // The caller gets a copy, so writing to the block does not change the stored file.
  CreateMemBlock(block, 256);
  block->SetSize(uint32_t(it->second.size()));
  block->Write(0, it->second.data(), uint32_t(it->second.size()));
  out = block;
  return nullptr;
}

ErrorCategory CFakeFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  m_LastPath = pFolder;
  std::string folder = pFolder;
  // AddFolder never stores the empty path, so the root must be let through here by hand.
  if (!folder.empty() && !m_Folders.count(folder))
    return SetError(Err::PathNotFound, "%s", pFolder);
  std::vector<CFakeEnum::Entry> entries;
  // A strict order cannot hold both ways, so equal answers mean both are false and the paths
  // match; the file loop below spells out the same test.
  for (auto& [spelling, unused] : m_Folders)
    if (NoCaseLess()(Parent(spelling), folder) == NoCaseLess()(folder, Parent(spelling)))
      entries.push_back({Name(spelling), FS::ATTR_DIRECTORY});
  for (auto& [path, unused] : m_Files)
    if (!NoCaseLess()(Parent(path), folder) && !NoCaseLess()(folder, Parent(path)))
      entries.push_back({Name(path), 0});
  out = new CFakeEnum(folder, std::move(entries));
  return nullptr;
}

bool CFakeFS::Exists(const char* pPath)
{
  m_LastPath = pPath;
  return m_Files.count(pPath) || m_Folders.count(pPath) || !*pPath;
}

uint32_t CFakeFS::GetFileSize(const char* pPath)
{
  m_LastPath = pPath;
  auto it = m_Files.find(pPath);
  // A missing file and an empty one both give 0; Exists tells them apart.
  return it == m_Files.end() ? 0 : uint32_t(it->second.size());
}

ErrorCategory CFakeFS::Delete(const char* pPath)
{
  m_LastPath = pPath;
  // Looks among the files alone, so deleting a folder reports FileNotFound.
  return m_Files.erase(pPath) ? nullptr : SetError(Err::FileNotFound, "%s", pPath);
}

ErrorCategory CFakeFS::Rename(const char* pOld, const char* pNew)
{
  // Just records the request; the file stays under its old path.
  m_LastRename = std::string(pOld) + " -> " + pNew;
  return nullptr;
}

ErrorCategory CFakeFS::GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  m_LastPath = pPath;
  if (m_Folders.count(pPath) || !*pPath)
    uAttributes = FS::ATTR_DIRECTORY;
  else if (m_Files.count(pPath))
    uAttributes = 0;
  else
    return SetError(Err::FileNotFound, "%s", pPath);
  return nullptr;
}

ErrorCategory CFakeFS::CreateDirectory(const char* pPath)
{
  m_LastPath = pPath;
  AddFolder(pPath);
  return nullptr;
}

ErrorCategory CFakeFS::GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize)
{
  m_LastPath = pPath;
  if (!m_bHasMemory)
    return SetError(Err::FileSystemError, "Not Implemented");
  pData = nullptr;
  uSize = GetFileSize(pPath);
  return nullptr;
}

ErrorCategory CFakeFS::GetMetadata(const char* pPath, const StrID&, RCPtr<IBlock>& out)
{
  m_LastPath = pPath;
  out = nullptr;
  return nullptr;
}

ErrorCategory CFakeFS::Flush()
{
  // Counted before passing the call on, so in a cycle each return to this object shows up. Nothing
  // here ends such a cycle; the code under test has to.
  ++m_nFlushes;
  return m_pFlushAlso ? m_pFlushAlso->Flush() : nullptr;
}

} // namespace FsTest
