// The folder file system: name checks, blocks, listings and the operations.
#include "Corvel/fs/fsWinFS.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osFolder.h"

namespace Corvel {

namespace {

constexpr uint32_t kPieceSize = 0x200000;  // plain reads go in pieces of 2 MB

// Gives the bare category, which callers pass to SetError together with the path. Codes without a
// case here, AlreadyExists among them, become the general file system error.
ErrorCategory MapError(OS::FsError err)
{
  switch (err) {
  case OS::FsError::None: return nullptr;
  case OS::FsError::FileNotFound: return Err::FileNotFound;
  case OS::FsError::PathNotFound: return Err::PathNotFound;
  case OS::FsError::AccessDenied: return Err::AccessDenied;
  case OS::FsError::TooManyOpenFiles: return Err::TooManyOpenFiles;
  case OS::FsError::WriteProtect: return Err::WriteProtect;
  case OS::FsError::NotReady: return Err::NotReady;
  case OS::FsError::SharingViolation: return Err::SharingViolation;
  case OS::FsError::DiskFull: return Err::DiskFull;
  default: return Err::FileSystemError;
  }
}

// Tells whether a component's stem, the part before its first '.', is a Windows device name in any
// letter case. The length and first-letter tests turn most names away before the table is
// searched.
bool IsReservedName(const char* pStart, size_t uLen)
{
  if (uLen != 3 && uLen != 4 && uLen != 6)
    return false;
  // Every reserved name starts with one of these letters.
  char cFirst = char(pStart[0] | 0x20);
  if (cFirst != 'c' && cFirst != 'p' && cFirst != 'a' && cFirst != 'n' && cFirst != 'l')
    return false;
  struct Reserved
  {
    const char* pName;
    size_t uLen;
  };
  static const Reserved s_Names[] = {{"CON", 3}, {"PRN", 3}, {"AUX", 3}, {"NUL", 3}, {"CLOCK$", 6}};
  for (const Reserved& name : s_Names)
    if (name.uLen == uLen && FS::EqualNoCase(name.pName, pStart, uLen))
      return true;
  // Covers COM1 to COM9 and LPT1 to LPT9; "COM0" and plain "COM" pass.
  if (uLen == 4 && pStart[3] >= '1' && pStart[3] <= '9')
    return FS::EqualNoCase(pStart, "COM", 3) || FS::EqualNoCase(pStart, "LPT", 3);
  return false;
}

// Characters a Windows name may not hold: controls and "*/:<>?\|.
struct RefusedChars
{
  bool refused[256] = {};
  constexpr RefusedChars()
  {
    for (int c = 0; c < 0x20; ++c)
      refused[c] = true;
    for (const char* p = "\"*/:<>?\\|"; *p; ++p)
      refused[uint8_t(*p)] = true;
  }
};
constexpr RefusedChars kRefused;

// The checks of a component [pStart, pStart + uLen) that come after its
// characters passed: uDot is where its first '.' is (uLen when none).
ErrorCategory CheckComponentEnd(const char* pPath, const char* pStart, size_t uLen, size_t uDot, bool bLast)
{
  if (bLast && uLen && pStart[uLen - 1] == '.')
    return SetError(Err::EndsWithDot, "file %s", pPath);
  if (uLen && (pStart[0] == ' ' || pStart[uLen - 1] == ' '))
    return SetError(Err::BeginsWithSpace, "file %s", pPath);
  // The stem alone is compared, so "con.txt" is refused just like "con", while "console.txt"
  // passes.
  if (IsReservedName(pStart, uDot))
    return SetError(Err::ReservedWinName, "file %s", pPath);
  return nullptr;
}

// How the one-pass check sees each byte: plain, refused, a separator, a dot.
enum : uint8_t { kPlain, kBad, kSep, kDot };
struct ByteClasses
{
  uint8_t cls[256] = {};
  constexpr ByteClasses()
  {
    for (int c = 0; c < 256; ++c)
      cls[c] = kRefused.refused[c] ? kBad : kPlain;
    // These must follow the loop: kRefused also holds both separators, and they would otherwise
    // stay classed as refused characters.
    cls[uint8_t('/')] = cls[uint8_t('\\')] = kSep;
    cls[uint8_t('.')] = kDot;
  }
};
constexpr ByteClasses kClasses;

// Where the checked part of a path starts, after its volume prefix; turns the
// prefix's separator into '\'.
size_t PrefixLength(std::string& s)
{
  auto sepAt = [&s](size_t i) { return i < s.size() && (s[i] == '/' || s[i] == '\\'); };
  // Returns the length of the volume name plus its separator, if one follows: "game:/a" gives 6
  // and "game:a" gives 5.
  auto volume = [&s, &sepAt](size_t uLen) {
    if (sepAt(uLen)) {
      s[uLen] = '\\';
      return uLen + 1;
    }
    return uLen;
  };
  // Both backslashes are stepped over unchanged, and the component check begins at the name after
  // them.
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\')
    return 2;
  // The volume forms have to be recognised here because the component check refuses ':'. "C:/a"
  // gives 3 and becomes "C:\a"; in "a/C:" the colon is refused.
  if (s.size() >= 2 && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z') && s[1] == ':')
    return volume(2);
  if (s.size() >= 5 && FS::EqualNoCase(s.c_str(), "game:", 5))
    return volume(5);
  if (s.size() >= 6 && FS::EqualNoCase(s.c_str(), "cache:", 6))
    return volume(6);
  if (s[0] == '/') {
    s[0] = '\\';
    return 1;
  }
  if (s.size() >= 2 && s[0] == '.' && s[1] == '/') {
    s[1] = '\\';
    return 2;
  }
  if (s.size() >= 3 && s[0] == '.' && s[1] == '.' && s[2] == '/') {
    s[2] = '\\';
    return 3;
  }
  return 0;
}

ErrorCategory NotImplemented()
{
  return SetError(Err::FileSystemError, "Not Implemented");
}

uint32_t ToAttributes(const OS::PathInfo& info)
{
  return (info.bDirectory ? FS::ATTR_DIRECTORY : 0) | (info.bReadOnly ? FS::ATTR_READONLY : 0) |
         (info.bHidden ? FS::ATTR_HIDDEN : 0) | (info.bLink ? FS::ATTR_LINK : 0);
}

// One open file.
class CFolderBlock : public IBlock, public virtual CFSRefCounted
{
public:
  CFolderBlock(uint32_t uMode, const char* pPath) : m_uMode(uMode), m_Name(pPath) {}

  ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override;
  ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override;
  uint32_t GetSize() override;
  ErrorCategory SetSize(uint32_t uSize) override;
  ErrorCategory Flush() override;

  // Opened by OpenOnDisk after construction; the methods below expect it to be open.
  OS::File m_File;
  // Files nobody may write while this block is open keep the size they were
  // opened with, so reads need no system call beyond the read itself.
  void KeepSizeIfFixed();

private:
  // True when no bit beyond read, share-read and raw is set. Read then skips the lock, so several
  // threads can read one block at the same time.
  bool IsPlainRead() const { return (m_uMode & ~(FS::OPEN_READ | FS::OPEN_SHARE_READ | FS::OPEN_RAW)) == 0; }
  bool CanWrite() const { return m_uMode & (FS::OPEN_WRITE | FS::OPEN_SHARE_WRITE); }
  ErrorCategory CheckBounds(uint32_t uOffset, uint32_t uSize);
  ErrorCategory ReadPieces(uint32_t uOffset, char* pDest, uint32_t uSize);

  uint32_t m_uMode;
  std::string m_Name;  // for messages
  // Held over a whole read, write, resize or flush, so that a write through this block can't fall
  // between two pieces of one read.
  std::mutex m_Lock;
  // Set once, by KeepSizeIfFixed before the block is handed out, and not changed later; that is
  // why it is read without the lock.
  bool m_bSizeKnown = false;
  uint32_t m_uKnownSize = 0;
};

void CFolderBlock::KeepSizeIfFixed()
{
  if (m_uMode & (FS::OPEN_WRITE | FS::OPEN_SHARE_WRITE))
    return;
  // Sizes are 32-bit in this interface, so a longer file is cut to 0xFFFFFFFF and the bytes past
  // that can't be reached.
  m_uKnownSize = uint32_t(std::min<uint64_t>(m_File.GetOpenedSize(), 0xFFFFFFFFu));
  m_bSizeKnown = true;
}

ErrorCategory CFolderBlock::CheckBounds(uint32_t uOffset, uint32_t uSize)
{
  uint64_t uFileSize = m_uKnownSize;
  // The system is asked only when no fixed size was kept; otherwise the kept size is used as it
  // is.
  if (!m_bSizeKnown && m_File.GetSize(uFileSize) != OS::FsError::None)
    return SetError(Err::FileSystemError, "GetFileSize failed on %s", m_Name.c_str());
  uint32_t uSize32 = uint32_t(std::min<uint64_t>(uFileSize, 0xFFFFFFFFu));
  // Written without uOffset + uSize, which could wrap. In a file of 100 bytes, offset 90 with size
  // 10 passes (90 > 90 is false) and size 11 fails (90 > 89). The second test keeps the
  // subtraction from going below zero.
  if (uOffset > uSize32 || uSize > uSize32 || uOffset > uSize32 - uSize)
    return SetError(Err::FileSystemError, "Bounding check error on %s", m_Name.c_str());
  return nullptr;
}

ErrorCategory CFolderBlock::ReadPieces(uint32_t uOffset, char* pDest, uint32_t uSize)
{
  // A read of 5 MB takes pieces of 2, 2 and 1 MB; a size of 0 does nothing. After an error the
  // earlier pieces are already in the destination.
  while (uSize) {
    uint32_t uPiece = std::min(uSize, kPieceSize);
    uint32_t uDone;
    OS::FsError err = m_File.ReadAt(uOffset, pDest, uPiece, uDone);
    if (err != OS::FsError::None)
      return SetError(MapError(err), "ReadFile failed on %s", m_Name.c_str());
    // A short read is an error even though the system reported none: the bounds were checked, so
    // the file must have shrunk or failed to deliver, and callers rely on a full buffer.
    if (uDone != uPiece)
      return SetError(Err::FileSystemError, "trying to read %d bytes from %s, read %d bytes", int(uPiece),
                      m_Name.c_str(), int(uDone));
    uOffset += uPiece;
    pDest += uPiece;
    uSize -= uPiece;
  }
  return nullptr;
}

ErrorCategory CFolderBlock::Read(uint32_t uOffset, void* pDest, uint32_t uSize)
{
  if (ErrorCategory err = CheckBounds(uOffset, uSize))
    return err;
  if (IsPlainRead())
    return ReadPieces(uOffset, static_cast<char*>(pDest), uSize);
  std::lock_guard<std::mutex> lock(m_Lock);
  return ReadPieces(uOffset, static_cast<char*>(pDest), uSize);
}

ErrorCategory CFolderBlock::Write(uint32_t uOffset, const void* pSrc, uint32_t uSize)
{
  // Writing stays within the current size and does not grow the file; callers use SetSize first,
  // as FS::WriteFile does.
  if (ErrorCategory err = CheckBounds(uOffset, uSize))
    return err;
  if (!CanWrite())
    return SetError(Err::WriteProtect, "%s is write protected", m_Name.c_str());
  std::lock_guard<std::mutex> lock(m_Lock);
  uint32_t uDone;
  OS::FsError err = m_File.WriteAt(uOffset, pSrc, uSize, uDone);
  if (err != OS::FsError::None)
    return SetError(MapError(err), "WriteFile failed on %s", m_Name.c_str());
  if (uDone != uSize)
    return SetError(Err::FileSystemError, "trying to write %d bytes in %s, written %d bytes", int(uSize),
                    m_Name.c_str(), int(uDone));
  return nullptr;
}

uint32_t CFolderBlock::GetSize()
{
  if (m_bSizeKnown)
    return m_uKnownSize;
  uint64_t uSize;
  // A failed size query reads as 0, which can't be told from an empty file here.
  return m_File.GetSize(uSize) == OS::FsError::None ? uint32_t(uSize) : 0;
}

ErrorCategory CFolderBlock::SetSize(uint32_t uSize)
{
  if (!CanWrite())
    return SetError(Err::WriteProtect, "%s is write protected", m_Name.c_str());
  std::lock_guard<std::mutex> lock(m_Lock);
  OS::FsError err = m_File.SetSize(uSize);
  return err == OS::FsError::None ? nullptr : SetError(MapError(err), "SetEndOfFile failed on %s", m_Name.c_str());
}

ErrorCategory CFolderBlock::Flush()
{
  // A block that can't write has nothing to store, so flushing it succeeds without a system call.
  if (!CanWrite())
    return nullptr;
  std::lock_guard<std::mutex> lock(m_Lock);
  OS::FsError err = m_File.Sync();
  return err == OS::FsError::None ? nullptr : SetError(MapError(err), "Flush failed on %s", m_Name.c_str());
}

// A snapshot of one folder's entries; names beginning with '.' are left out.
class CWinFolderEnum : public FS::IEnum, public virtual CFSRefCounted
{
public:
  explicit CWinFolderEnum(const char* pFolder) : m_Folder(pFolder)
  {
    // An empty folder stays empty, so its entries get plain relative paths: "" lists "x" as "x"
    // and "data" lists it as "data/x".
    if (!m_Folder.empty() && m_Folder.back() != '/')
      m_Folder += '/';
  }

  ErrorCategory Start(const std::string& disk)
  {
    // Attributes are read only when asked for: a listing by name costs one
    // pass over the folder.
    m_Disk = disk;
    OS::FsError err = OS::ListFolder(disk.c_str(), m_Entries, false);
    if (err != OS::FsError::None)
      return SetError(MapError(err), "FindFirstFileW failed for %s", m_Folder.c_str());
    // Filtered once here, so the index, IsValid and Next need not step over hidden names later.
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [](const OS::FolderEntry& e) { return e.name[0] == '.'; }),
                    m_Entries.end());
    return nullptr;
  }
  bool IsValid() override { return m_uIndex < m_Entries.size(); }
  ErrorCategory Next() override
  {
    if (!IsValid())
      return SetError(Err::FileSystemError, "enum is not valid");
    ++m_uIndex;
    return nullptr;
  }
  const char* GetName() override { return IsValid() ? m_Entries[m_uIndex].name.c_str() : ""; }
  const char* GetPath() override
  {
    if (!IsValid())
      return nullptr;
    // The returned text is a buffer of this enumerator that the next GetPath call overwrites;
    // callers that need it longer copy it.
    m_Path = m_Folder + m_Entries[m_uIndex].name;
    return m_Path.c_str();
  }
  uint32_t GetAttributes() override
  {
    if (!IsValid())
      return 0;
    OS::FolderEntry& entry = m_Entries[m_uIndex];
    // The first call for an entry fills entry.info in place, and later calls use it while bExists
    // is set. An entry that can't be looked up, perhaps deleted since the listing, gives 0.
    if (!entry.info.bExists && OS::GetEntryInfo(m_Disk.c_str(), entry.name.c_str(), entry.info) != OS::FsError::None)
      return 0;
    return ToAttributes(entry.info);
  }

private:
  std::string m_Folder;  // as given, with a '/' unless empty
  std::string m_Disk;    // the folder on the disk
  std::vector<OS::FolderEntry> m_Entries;
  size_t m_uIndex = 0;
  std::string m_Path;
};

// Create decides whether a missing file is made, and truncate whether old contents are dropped.
// Create alone opens or makes the file, truncate alone needs an existing one, and neither bit
// opens what is there.
OS::File::Disposition ToDisposition(uint32_t uMode)
{
  bool bCreate = uMode & FS::OPEN_CREATE, bTruncate = uMode & FS::OPEN_TRUNCATE;
  if (bCreate)
    return bTruncate ? OS::File::CreateAlways : OS::File::OpenAlways;
  return bTruncate ? OS::File::TruncateExisting : OS::File::OpenExisting;
}

// Checks the path against the Windows naming rules in one pass and gives it
// with every separator written as cSep; a refused name leaves the category in
// err and gives "".
std::string CheckedForm(const char* pPath, ErrorCategory& err, char cSep)
{
  // Cleared on entry, so callers may pass an unset err; it also means that an earlier error in the
  // same variable is lost.
  err = nullptr;
  std::string s = pPath;
  if (s.empty())
    return s;
  size_t uStart = PrefixLength(s);
  // One leading backslash names no volume and no folder.
  if (uStart == 0 && s[0] == '\\') {
    err = SetError(Err::InvalidChar, "file %s, char %c", pPath, '\\');
    return {};
  }
  char* p = s.data();
  // PrefixLength leaves its separators as '\'; here they get the form the caller asked for.
  for (size_t i = 0; i < uStart; ++i)
    p[i] = p[i] == '\\' ? cSep : p[i];
  size_t uSize = s.size(), i = uStart;
  // Each round handles one component and the separators after it. For "game:/save/con.txt" the
  // prefix takes 6 characters; "save" has a stem of 4, is looked at and passes; "con.txt" has a
  // stem of 3 and is refused as a reserved name.
  while (i < uSize) {
    size_t uBegin = i, uDot = 0;
    bool bDot = false;
    for (;; ++i) {
      while (i < uSize && kClasses.cls[uint8_t(p[i])] == kPlain)
        ++i;
      // The end of the text counts as a separator, so the last component ends the same way as the
      // others.
      uint8_t uClass = i < uSize ? kClasses.cls[uint8_t(p[i])] : uint8_t(kSep);
      if (uClass == kSep)
        break;
      if (uClass == kBad) {
        err = SetError(Err::InvalidChar, "file %s, char %c", pPath, uint8_t(p[i]));
        return {};
      }
      // Only the first dot is kept, as it ends the stem: "a.tar.gz" has the stem "a". The scan
      // goes on past dots, which are allowed inside a name.
      if (!bDot)
        uDot = i - uBegin;
      bDot = true;
    }
    size_t uLen = i - uBegin;
    size_t uStem = bDot ? uDot : uLen;
    // Most components can trip none of the remaining rules: no space or dot
    // at their ends and no stem as long as a reserved name.
    bool bMayTrip = uLen && (p[uBegin] == ' ' || p[i - 1] == ' ' || p[i - 1] == '.' || uStem == 3 || uStem == 4 ||
                             uStem == 6);
    if (bMayTrip && (err = CheckComponentEnd(pPath, p + uBegin, uLen, uStem, i == uSize)))
      return {};
    // Separators are rewritten one for one and runs are not merged, so the text keeps its length:
    // "a//b" stays "a//b".
    for (; i < uSize && kClasses.cls[uint8_t(p[i])] == kSep; ++i)
      p[i] = cSep;
  }
  return s;
}

} // namespace

std::string CWinFS::CheckName(const char* pPath, ErrorCategory& err)
{
  // Unlike ToDiskPath this keeps the volume and resolves nothing: "game:/a/b" gives "game:\a\b".
  return CheckedForm(pPath, err, '\\');
}

std::string CWinFS::ToDiskPath(const char* pPath, ErrorCategory& err, bool* pMissing)
{
  // The form the disk is asked with: '/' between the names.
  std::string s = CheckedForm(pPath, err, '/');
  if (err)
    return {};
  // The game's volume is the current folder.
  char cFirst = s.empty() ? 0 : char(s[0] | 0x20);
  // The volume goes together with its separator, so "game:/a" and "game:a" both become "a".
  // Leaving the '/' would make the path start at the disk's root instead of the current folder.
  if (cFirst == 'g' && s.size() >= 5 && FS::EqualNoCase(s.c_str(), "game:", 5))
    s.erase(0, s.size() > 5 && s[5] == '/' ? 6 : 5);
  else if (cFirst == 'c' && s.size() >= 6 && FS::EqualNoCase(s.c_str(), "cache:", 6))
    s.erase(0, s.size() > 6 && s[6] == '/' ? 7 : 6);
  OS::ResolvePathInPlace(s, pMissing);
  return s;
}

namespace {

// Opens the resolved disk path; the system's error is left in osErr.
RCPtr<CFolderBlock> OpenOnDisk(const std::string& disk, const char* pPath, uint32_t uMode, OS::FsError& osErr)
{
  uint32_t uAccess = ((uMode & FS::OPEN_READ) ? OS::File::AccessRead : 0) |
                     ((uMode & FS::OPEN_WRITE) ? OS::File::AccessWrite : 0) |
                     ((uMode & FS::OPEN_SHARE_READ) ? OS::File::ShareRead : 0) |
                     ((uMode & FS::OPEN_SHARE_WRITE) ? OS::File::ShareWrite : 0);
  // Three outcomes: a system error in osErr with a null block, a null block without an error when
  // memory ran out, or an open block. Callers must test osErr before the pointer to tell the first
  // two apart.
  RCPtr<CFolderBlock> block = new (std::nothrow) CFolderBlock(uMode, pPath);
  osErr = OS::FsError::None;
  if (!block)
    return block;
  osErr = block->m_File.Open(disk.c_str(), uAccess, ToDisposition(uMode));
  if (osErr != OS::FsError::None)
    return {};
  // Must come after the open, since the size kept is the one the file had when it was opened.
  block->KeepSizeIfFixed();
  return block;
}

} // namespace

ErrorCategory CWinFS::Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  ErrorCategory err;
  std::string disk = ToDiskPath(pPath, err);
  if (err) {
    out = nullptr;
    return err;
  }
  OS::FsError osErr;
  RCPtr<CFolderBlock> block = OpenOnDisk(disk, pPath, uMode, osErr);
  if (osErr != OS::FsError::None)
    return SetError(MapError(osErr), "CreateFile failed with file %s", pPath);
  if (!block)
    return SetError(Err::AllocationError, "%s", pPath);
  out = block.Get();
  return nullptr;
}

// Exists and Open with one lookup of the path: a path the index knows to be
// missing is not tried, and a failed open asks the disk whether the entry is
// there (a dangling link or a folder is, and its error is given back).
ErrorCategory CWinFS::OpenIfExists(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode, bool& bExists)
{
  ErrorCategory err;
  bool bMissing = false;
  std::string disk = ToDiskPath(pPath, err, &bMissing);
  out = nullptr;
  // A name that breaks the naming rules counts as missing, just as in Exists, and its own error is
  // not passed on.
  bExists = !err && !bMissing;
  if (!bExists)
    return Err::PathNotFound;
  OS::FsError osErr;
  RCPtr<CFolderBlock> block = OpenOnDisk(disk, pPath, uMode, osErr);
  if (osErr != OS::FsError::None) {
    // Asked after the failure, so that the caller can tell a file that is there but can't be
    // opened from one that is not there.
    bExists = OS::HasEntry(disk.c_str());
    return bExists ? SetError(MapError(osErr), "CreateFile failed with file %s", pPath) : Err::PathNotFound;
  }
  // bExists stays true here: the file was opened and only the block's memory was lacking.
  if (!block)
    return SetError(Err::AllocationError, "%s", pPath);
  out = block.Get();
  return nullptr;
}

ErrorCategory CWinFS::FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder)
{
  CWinFolderEnum* pEnum = new (std::nothrow) CWinFolderEnum(pFolder);
  RCPtr<FS::IEnum> e = pEnum;
  if (!e)
    return SetError(Err::AllocationError, "%s", pFolder);
  // Set before the path is checked, so even after an error the caller holds an enumerator; it has
  // no entries and IsValid is false.
  out = e;
  ErrorCategory err;
  std::string disk = ToDiskPath(pFolder, err);
  if (err)
    return err;
  return pEnum->Start(disk);
}

bool CWinFS::Exists(const char* pPath)
{
  ErrorCategory err;
  bool bMissing = false;
  std::string disk = ToDiskPath(pPath, err, &bMissing);
  // A refused name is simply not there. The missing flag from the path lookup saves a question to
  // the disk.
  return !err && !bMissing && OS::HasEntry(disk.c_str());
}

uint64_t CWinFS::GetFileSize64(const char* pPath)
{
  ErrorCategory err;
  std::string disk = ToDiskPath(pPath, err);
  OS::PathInfo info;
  // A refused name, a failed lookup and a folder give 0, the same as an empty file; callers that
  // need to tell them apart use Exists or GetAttributes.
  if (err || OS::GetPathInfo(disk.c_str(), info) != OS::FsError::None || info.bDirectory)
    return 0;
  return info.uSize;
}

ErrorCategory CWinFS::GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  uint32_t uAll = 0;
  if (ErrorCategory err = GetAttributesWithLink(uAll, pPath))
    return err;
  // The link bit is removed here; Delete needs it and calls GetAttributesWithLink instead. On
  // failure the caller's value is left alone.
  uAttributes = uAll & ~FS::ATTR_LINK;
  return nullptr;
}

ErrorCategory CWinFS::GetAttributesWithLink(uint32_t& uAttributes, const char* pPath)
{
  ErrorCategory err;
  std::string disk = ToDiskPath(pPath, err);
  if (err)
    return err;
  OS::PathInfo info;
  OS::FsError osErr = OS::GetPathInfo(disk.c_str(), info);
  if (osErr != OS::FsError::None)
    return SetError(MapError(osErr), "GetFileAttributes failed for %s", pPath);
  uAttributes = ToAttributes(info);
  return nullptr;
}

ErrorCategory CWinFS::SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear)
{
  // Other bits are refused before anything changes, even when they would only be cleared.
  if ((uSet | uClear) & ~uint32_t(FS::ATTR_READONLY | FS::ATTR_HIDDEN))
    return SetError(Err::FileSystemError, "not supported attribs on %s", pPath);
  uint32_t uOld;
  if (ErrorCategory err = GetAttributes(uOld, pPath))
    return err;
  ErrorCategory err;
  // err needs no test here: GetAttributes has just accepted the same path.
  std::string disk = ToDiskPath(pPath, err);
  // Clearing wins when a bit is in both masks: a read-only file with read-only set and cleared at
  // once ends up writable.
  uint32_t uNew = (uOld | uSet) & ~uClear;
  OS::FsError osErr = OS::FsError::None;
  // Read-only is written when it changes, hidden whenever a mask names it. If the second step
  // fails, the first one stays done.
  if ((uNew ^ uOld) & FS::ATTR_READONLY)
    osErr = OS::SetReadOnly(disk.c_str(), uNew & FS::ATTR_READONLY);
  if (osErr == OS::FsError::None && ((uSet | uClear) & FS::ATTR_HIDDEN))
    osErr = OS::SetHidden(disk.c_str(), uNew & FS::ATTR_HIDDEN);
  return osErr == OS::FsError::None ? nullptr
                                    : SetError(MapError(osErr), "SetFileAttributes failed for %s", pPath);
}

ErrorCategory CWinFS::Delete(const char* pPath)
{
  uint32_t uAttributes = 0;
  if (ErrorCategory err = GetAttributesWithLink(uAttributes, pPath))
    return err;
  ErrorCategory err;
  std::string disk = ToDiskPath(pPath, err);
  // A link to a folder carries both bits and must go the file way below, which removes the link
  // and not the folder it leads to.
  if ((uAttributes & FS::ATTR_DIRECTORY) && !(uAttributes & FS::ATTR_LINK)) {
    OS::FsError osErr = OS::RemoveFolder(disk.c_str());
    return osErr == OS::FsError::None ? nullptr : SetError(MapError(osErr), "RemoveDirectory failed for %s", pPath);
  }
  // As on Windows, read-only files and files open in the engine stay.
  OS::FsError osErr = OS::FsError::None;
  if ((uAttributes & FS::ATTR_READONLY) && !(uAttributes & FS::ATTR_LINK))
    osErr = OS::FsError::AccessDenied;
  else if (OS::IsOpenInProcess(disk.c_str()))
    osErr = OS::FsError::SharingViolation;
  else
    osErr = OS::RemoveFile(disk.c_str());
  return osErr == OS::FsError::None ? nullptr : SetError(MapError(osErr), "DeleteFile failed for %s", pPath);
}

ErrorCategory CWinFS::Rename(const char* pOld, const char* pNew)
{
  ErrorCategory err;
  // The new name is checked first, so its error is the one reported when both names are refused.
  std::string newDisk = ToDiskPath(pNew, err);
  if (err)
    return err;
  std::string oldDisk = ToDiskPath(pOld, err);
  if (err)
    return err;
  OS::PathInfo oldInfo;
  OS::FsError osErr = OS::GetPathInfo(oldDisk.c_str(), oldInfo);
  // An open file can't be renamed, so blocks on it must be released first. A missing source keeps
  // its own error.
  if (osErr == OS::FsError::None && OS::IsOpenInProcess(oldDisk.c_str()))
    osErr = OS::FsError::SharingViolation;
  if (osErr == OS::FsError::None) {
    // The new name finds the old entry only when the two differ in letter
    // case alone; another link to the same file is another entry.
    bool bSameEntry = newDisk == oldDisk;
    // For "Data/readme.txt" to "Data/README.txt" both resolve to the same entry. The folder part
    // is taken from the resolved path and the last name from pNew, as the resolved name would
    // still have the old letters.
    if (bSameEntry) {
      // A change of spelling only: the new name keeps the caller's letters.
      std::string target = newDisk.substr(0, newDisk.find_last_of('/') + 1);
      const char* pSlash = strrchr(pNew, '/');
      target += pSlash ? pSlash + 1 : pNew;
      osErr = OS::RenameEntry(oldDisk.c_str(), target.c_str());
    } else {
      osErr = OS::RenameNoReplace(oldDisk.c_str(), newDisk.c_str());
    }
  }
  return osErr == OS::FsError::None ? nullptr
                                    : SetError(MapError(osErr), "MoveFile failed to move %s to %s", pOld, pNew);
}

ErrorCategory CWinFS::Replace(const char* pFrom, const char* pTo)
{
  ErrorCategory err;
  std::string fromDisk = ToDiskPath(pFrom, err);
  // The second path is skipped after an error, because ToDiskPath clears err on entry and the
  // first error would be lost.
  std::string toDisk = err ? std::string() : ToDiskPath(pTo, err);
  if (err)
    return err;
  OS::PathInfo info;
  OS::FsError osErr = OS::GetPathInfo(fromDisk.c_str(), info);
  // Either end being open stops the replacement, which is why SaveFileReplacing closes its new
  // file first.
  if (osErr == OS::FsError::None && (OS::IsOpenInProcess(fromDisk.c_str()) || OS::IsOpenInProcess(toDisk.c_str())))
    osErr = OS::FsError::SharingViolation;
  // A target that doesn't exist is no error: the lookup fails, the test is skipped and the rename
  // goes ahead. An existing folder is not replaced by a file.
  if (osErr == OS::FsError::None && OS::GetPathInfo(toDisk.c_str(), info) == OS::FsError::None && info.bDirectory)
    osErr = OS::FsError::AccessDenied;
  if (osErr == OS::FsError::None)
    osErr = OS::RenameEntry(fromDisk.c_str(), toDisk.c_str());
  return osErr == OS::FsError::None ? nullptr
                                    : SetError(MapError(osErr), "MoveFileEx failed to move %s over %s", pFrom, pTo);
}

ErrorCategory CWinFS::CreateDirectory(const char* pPath)
{
  ErrorCategory err;
  std::string disk = ToDiskPath(pPath, err);
  if (err)
    return err;
  OS::FsError osErr = OS::MakeFolder(disk.c_str());
  // An existing entry counts as success, so creating a folder again does no harm and the calls for
  // parents can meet folders already made.
  if (osErr == OS::FsError::None || osErr == OS::FsError::AlreadyExists)
    return nullptr;
  // Missing parents are made by recursion, each call with a shorter path. For "a/b/c" with only
  // "a" present, the first try fails, "a/b" is made and then "a/b/c" is tried once more.
  if (osErr == OS::FsError::PathNotFound) {
    // The search starts at the second character, so the '/' that begins "/a" is not taken for the
    // end of an empty parent.
    const char* pSlash = strrchr(pPath + 1, '/');
    if (pPath[0] && pSlash) {
      std::string parent(pPath, size_t(pSlash - pPath));
      if (ErrorCategory parentErr = CreateDirectory(parent.c_str()))
        return parentErr;
    }
    // Resolved anew, because the first result was found while the parent folders were still
    // missing.
    disk = ToDiskPath(pPath, err);
    osErr = OS::MakeFolder(disk.c_str());
    if (osErr == OS::FsError::None || osErr == OS::FsError::AlreadyExists)
      return nullptr;
  }
  return SetError(MapError(osErr), "CreateDirectory failed for %s", pPath);
}

ErrorCategory CWinFS::GetFileMemory(const char*, const void*& pData, uint32_t& uSize)
{
  // The outputs are cleared before the error, so a caller that ignores it sees no data.
  pData = nullptr;
  uSize = 0;
  return NotImplemented();
}

ErrorCategory CWinFS::GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out)
{
  bool bOSPath = key == FS::KeyOSPath();
  bool bCreation = key == FS::KeyCreationTime();
  // An unknown key is not an error: it gives success with a null block, so callers must test the
  // pointer, as FS::GetCreationTime does.
  if (!bOSPath && !bCreation && !(key == FS::KeyModificationTime())) {
    out = nullptr;
    return nullptr;
  }
  ErrorCategory err;
  std::string disk = ToDiskPath(pPath, err);
  if (err)
    return err;
  std::string value;
  if (bOSPath) {
    value = OS::GetFullPath(disk.c_str());
  } else {
    OS::TimeRecord creation, modification;
    OS::FsError osErr = OS::GetPathTimes(disk.c_str(), creation, modification);
    if (osErr != OS::FsError::None)
      return SetError(MapError(osErr), "CreateFileW failed for %s", pPath);
    const OS::TimeRecord& t = bCreation ? creation : modification;
    // Eight 16-bit fields in the order of a Windows SYSTEMTIME make the 16 bytes that
    // FS::GetCreationTime expects. Each is stored low byte first: 2024 (0x07E8) becomes E8 07.
    const uint16_t fields[8] = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.millisecond};
    for (uint16_t v : fields) {
      value += char(v & 0xFF);
      value += char(v >> 8);
    }
  }
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  // The size is set before the write, and a failure of any of these steps is reported as lack of
  // memory. out is assigned after them, so it stays unchanged on failure.
  if (!block || block->SetSize(uint32_t(value.size())) || block->Write(0, value.data(), uint32_t(value.size())))
    return SetError(Err::AllocationError, "%s", pPath);
  out = block;
  return nullptr;
}

ErrorCategory CreateWinFS(RCPtr<IFileSystem>& out)
{
  // Lack of memory shows as a null out and not in the returned category, so callers test the
  // pointer, as IsFolderUnpacked does.
  out = new (std::nothrow) CWinFS;
  return nullptr;
}

} // namespace Corvel
