// The union file system and its merging enumerator.
#include "Corvel/fs/fsMulti.h"

#include <new>
#include <string>
#include <unordered_map>

#include "Corvel/fs/fsUtil.h"

namespace Corvel {

namespace {

// Presents several file systems as one tree, searched from the last member added to the first, so
// a newer member's file hides an older one at the same path. Calls on a single path go to the
// newest member that has it, and creating, deleting and renaming are refused. Listing a folder
// builds a CMultiEnum, which runs the members' own enumerators one after another and uses a
// case-blind name map to drop entries that a newer member has already shown.
struct NoCaseHash
{
  size_t operator()(const std::string& s) const
  {
    size_t h = 14695981039346656037ull;
    // Each character is lowered before it is mixed in, because names that NoCaseEqual treats as
    // equal must get the same hash.
    for (char c : s)
      h = (h ^ uint8_t(FS::LowerAscii(c))) * 1099511628211ull;
    return h;
  }
};

struct NoCaseEqual
{
  bool operator()(const std::string& a, const std::string& b) const
  {
    // The size test comes first, so a name never matches a longer one that merely begins with it.
    return a.size() == b.size() && FS::EqualNoCase(a.c_str(), b.c_str(), a.size());
  }
};

// Walks its own copy of the member list from the last added to the first.
// Members are called under the FS lock: mounts may change on another thread.
class CMultiEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  // The position starts one past the last member because OpenPrevious decrements before use: three
  // members are visited as 2, 1, 0.
  CMultiEnum(const std::vector<RCPtr<IFileSystem>>& members, const char* pFolder)
    : m_Members(members), m_nPosition(int(members.size())), m_Folder(pFolder) {}

  ErrorCategory Start();
  bool IsValid() override { return static_cast<FS::IEnum*>(m_pInner) != nullptr; }
  ErrorCategory Next() override;
  const char* GetName() override { return m_pInner ? m_pInner->GetName() : ""; }
  const char* GetPath() override { return m_pInner ? m_pInner->GetPath() : nullptr; }
  uint32_t GetAttributes() override { return m_pInner ? m_pInner->GetAttributes() : 0; }

private:
  // Lists the folder in the member before the current one; false past the start.
  // bStrict returns members' errors other than "Path Not Found".
  bool OpenPrevious(ErrorCategory& err, bool bStrict);
  // True when the current entry's name was new.
  bool RecordName();

  // These references keep a member alive for the walk even if it is removed from the union
  // meanwhile.
  std::vector<RCPtr<IFileSystem>> m_Members;
  int m_nPosition;
  RCPtr<FS::IEnum> m_pInner;
  std::string m_Folder;
  // Counts how often each name has come up, across all members walked so far.
  std::unordered_map<std::string, uint32_t, NoCaseHash, NoCaseEqual> m_Names;
};

bool CMultiEnum::OpenPrevious(ErrorCategory& err, bool bStrict)
{
  err = nullptr;
  // Dropped first, so that running out of members leaves the enumerator invalid.
  m_pInner = nullptr;
  while (--m_nPosition >= 0) {
    FS::ScopedFSLock lock;
    IFileSystem* pMember = m_Members[size_t(m_nPosition)];
    // An empty folder name means the root, which is listed without asking whether it exists.
    if (!m_Folder.empty() && !pMember->Exists(m_Folder.c_str()))
      continue;
    RCPtr<FS::IEnum> inner;
    ErrorCategory memberErr = pMember->FindFirst(inner, m_Folder.c_str());
    if (memberErr) {
      if (bStrict && memberErr != Err::PathNotFound) {
        // Stops the walk with no inner enumerator, so the caller gets the error and an invalid
        // enumerator.
        err = memberErr;
        return false;
      }
      continue;
    }
    // A member whose folder is empty is passed over, so success always means there is a current
    // entry.
    if (inner && inner->IsValid()) {
      m_pInner = inner;
      return true;
    }
  }
  return false;
}

bool CMultiEnum::RecordName()
{
  // A name not yet in the map starts at 0, so only its first appearance counts up to 1.
  return ++m_Names[m_pInner->GetName()] == 1;
}

ErrorCategory CMultiEnum::Start()
{
  ErrorCategory err;
  // The map is still empty, so the first entry is certainly new and the result needs no check. If
  // no member has entries, the enumerator is invalid and err is null.
  if (OpenPrevious(err, true))
    RecordName();
  return err;
}

ErrorCategory CMultiEnum::Next()
{
  if (!m_pInner)
    return SetError(Err::FileSystemError, "enum is not valid");
  // The result is not used; IsValid below decides whether this member has run out.
  m_pInner->Next();
  for (;;) {
    ErrorCategory err;
    if (!m_pInner->IsValid() && !OpenPrevious(err, false))
      return nullptr;
    // Repeats are skipped until a new name turns up. If the newer member lists A and b and the
    // older one a and c, the walk gives A, b, c.
    if (RecordName())
      return nullptr;
    m_pInner->Next();
  }
}

} // namespace

void CMultiFS::Add(RCPtr<IFileSystem> fs)
{
  FS::ScopedFSLock lock;
  // Appending gives the new member precedence over all the earlier ones.
  m_Members.push_back(fs);
}

ErrorCategory CMultiFS::Remove(RCPtr<IFileSystem> fs)
{
  FS::ScopedFSLock lock;
  for (auto it = m_Members.begin(); it != m_Members.end(); ++it) {
    if (static_cast<IFileSystem*>(*it) == static_cast<IFileSystem*>(fs)) {
      // Takes out one entry only, the earliest added, and returns at once because erase
      // invalidates the iterator. A file system added twice stays in the union once.
      m_Members.erase(it);
      return nullptr;
    }
  }
  return SetError(Err::PathNotFound, "can't unregister FS");
}

int CMultiFS::FindMember(const char* pPath) const
{
  // The test reads i before decrementing it, so the unsigned index runs from size - 1 to 0 and an
  // empty list skips the loop.
  for (size_t i = m_Members.size(); i-- > 0;)
    if (m_Members[i]->Exists(pPath))
      return int(i);
  return -1;
}

RCPtr<IFileSystem> CMultiFS::FindFS(const char* pPath)
{
  int nMember = FindMember(pPath);
  return nMember < 0 ? RCPtr<IFileSystem>() : m_Members[size_t(nMember)];
}

ErrorCategory CMultiFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  if (uMode & FS::OPEN_CREATE)
    return SetError(Err::AccessDenied, "file creation is not allowed in multiFS");
  // The newest member that has the path opens it; each member is asked
  // once, so a disk member looks the path up once for both questions.
  for (size_t i = m_Members.size(); i-- > 0;) {
    bool bExists = false;
    // bExists tells a missing path from a failed open: when the newest holder cannot open the
    // file, its error is returned and no older copy is tried.
    ErrorCategory err = m_Members[i]->OpenIfExists(out, pPath, uMode, bExists);
    if (bExists)
      return err;
  }
  out = nullptr;
  return SetError(Err::PathNotFound, "%s", pPath);
}

ErrorCategory CMultiFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  CMultiEnum* pEnum = new (std::nothrow) CMultiEnum(m_Members, pFolder);
  RCPtr<FS::IEnum> e = pEnum;
  if (!e)
    return SetError(Err::AllocationError, "%s", pFolder);
  ErrorCategory err = pEnum->Start();
  // Handed out even when Start failed, so the caller can receive an error together with an
  // enumerator that is not valid.
  out = e;
  return err;
}

bool CMultiFS::Exists(const char* pPath)
{
  return FindMember(pPath) >= 0;
}

uint32_t CMultiFS::GetFileSize(const char* pPath)
{
  RCPtr<IFileSystem> fs = FindFS(pPath);
  // A path that no member has gives 0, the same as an empty file.
  return fs ? fs->GetFileSize(pPath) : 0;
}

ErrorCategory CMultiFS::Delete(const char*)
{
  return SetError(Err::AccessDenied, "deleting files is not allowed in MultiFS");
}

ErrorCategory CMultiFS::Rename(const char*, const char*)
{
  return SetError(Err::AccessDenied, "renaming files is not allowed in MultiFS");
}

ErrorCategory CMultiFS::CreateDirectory(const char*)
{
  return SetError(Err::AccessDenied, "path creation is not allowed in MultiFS");
}

// The operations served by the member that has the path.
#define MULTI_ROUTE(call)                                      \
  RCPtr<IFileSystem> fs = FindFS(pPath);                       \
  if (!fs)                                                     \
    return SetError(Err::PathNotFound, "%s", pPath);           \
  return fs->call

ErrorCategory CMultiFS::GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  // The macro takes the path from the parameter named pPath, so each function using it must keep
  // that name.
  MULTI_ROUTE(GetAttributes(uAttributes, pPath));
}

ErrorCategory CMultiFS::SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear)
{
  MULTI_ROUTE(SetAttributes(pPath, uSet, uClear));
}

ErrorCategory CMultiFS::ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB)
{
  MULTI_ROUTE(ReservedQuery(pPath, uA, uB));
}

ErrorCategory CMultiFS::GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out)
{
  MULTI_ROUTE(GetMetadata(pPath, key, out));
}

ErrorCategory CMultiFS::ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB)
{
  MULTI_ROUTE(ReservedUpdate(pPath, uA, uB));
}

ErrorCategory CMultiFS::SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value)
{
  MULTI_ROUTE(SetMetadata(pPath, key, value));
}

#undef MULTI_ROUTE

ErrorCategory CMultiFS::GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize)
{
  for (size_t i = m_Members.size(); i-- > 0;)
    if (!m_Members[i]->GetFileMemory(pPath, pData, uSize))
      return nullptr;
  return SetError(Err::PathNotFound, "%s", pPath);
}

ErrorCategory CMultiFS::Flush()
{
  // The first failure ends the loop, so members added before the failing one are not flushed.
  for (size_t i = m_Members.size(); i-- > 0;)
    if (ErrorCategory err = m_Members[i]->Flush())
      return err;
  return nullptr;
}

RCPtr<IMultiFS> CreateMultiFS()
{
  return RCPtr<IMultiFS>(new (std::nothrow) CMultiFS);
}

} // namespace Corvel
