// Folder objects of the pack file system, its opened files and enumerators.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsPackImpl.h"
#include "Corvel/fs/fsUtil.h"

namespace Corvel {

namespace {

// Folds the name byte by byte into the key the index is stored under. Find looks names up in
// lowered form too, so both foldings must agree or entries present in the folder would not be
// found.
std::string LowerName(const char* pName, size_t uLength)
{
  std::string key(pName, uLength);
  for (char& c : key)
    c = FS::LowerAscii(c);
  return key;
}

// Lowest byte first, whatever the byte order of the host: the bytes 01 02 00 00 give 1 + 2 * 256 =
// 513.
uint32_t GetU32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * i));
}

} // namespace

using CDir = CPackFS::CDir;

CDir::CDir(RCPtr<IPool> pPool, uint32_t uHandle, std::string path, std::shared_ptr<FolderParents> pParents)
    : m_pPool(pPool), m_uHandle(uHandle), m_path(std::move(path)), m_pParents(std::move(pParents))
{
}

// Last chance to save changes nobody wrote back. A destructor can not return the error, so it is
// only printed.
CDir::~CDir()
{
  if (WriteBack())
    CR_PRINT_ERROR(Debug::g_chDebug, "Pack folder '%s' lost its changes: %s", m_path.c_str(), GetThreadErrorText());
}

// Reads the whole block at once and accepts it only if every entry passes; a refused folder is
// left without entries. SetAncestors has to run before this, otherwise IsAbove can compare with
// the folder's own handle only.
ErrorCategory CDir::Load()
{
  RCPtr<IBlock> block;
  ErrorCategory err = m_pPool->OpenBlock(block, m_uHandle);
  if (err)
    return err;
  m_entries.resize(block->GetSize());
  if (!m_entries.empty() && (err = block->Read(0, m_entries.data(), uint32_t(m_entries.size()))))
    return err;
  // Every entry must lie inside the block, name a handle and hold a name
  // without '/': anything else would lead walks astray.
  PackEntry e;
  size_t uPos = 0;
  // Every entry owns its block: two names on one handle would hand one
  // file's bytes out under the other's name.
  std::unordered_set<uint32_t> handles;
  while (uPos < m_entries.size()) {
    // EntryAt also fails on leftover bytes too few for another entry, so the entries must fill the
    // block exactly.
    if (!EntryAt(uPos, e) || e.uHandle == 0 || e.uNameLength == 0 || std::memchr(e.pName, '/', e.uNameLength)) {
      m_entries.clear();
      return SetError(Err::InvalidFormat, "invalid pack folder '%s'", m_path.c_str());
    }
    if (std::memchr(e.pName, 0, e.uNameLength) || IsAbove(e.uHandle) || IsMisplaced(e)) {
      m_entries.clear();
      return SetError(Err::FileCorrupt, "pack folder '%s' leads back to itself", m_path.c_str());
    }
    if (!handles.insert(e.uHandle).second) {
      std::string name(e.pName, e.uNameLength);
      m_entries.clear();
      return SetError(Err::FileCorrupt, "pack folder '%s': '%s' shares its block %u with another entry",
                      m_path.c_str(), name.c_str(), e.uHandle);
    }
    uPos = e.GetEnd();
  }
  // Done only after the full pass, so that a refused folder leaves nothing in the map it shares
  // with other folders.
  NoteFolders();
  return nullptr;
}

// The shared map leads from a folder's handle to the handle of the folder that lists it. If folder
// 7 is known under 3, an entry for 7 met in folder 5 is misplaced. Handles not in the map pass,
// and without a map nothing is checked.
bool CDir::IsMisplaced(const PackEntry& e) const
{
  if (!m_pParents)
    return false;
  auto it = m_pParents->find(e.uHandle);
  if (it == m_pParents->end())
    return false;
  // A known folder read as a file, or listed by a second folder.
  return !(e.uAttributes & FS::ATTR_DIRECTORY) || it->second != m_uHandle;
}

void CDir::NoteFolders()
{
  if (!m_pParents)
    return;
  PackEntry e;
  for (size_t uPos = 0; EntryAt(uPos, e); uPos = e.GetEnd())
    if (e.uAttributes & FS::ATTR_DIRECTORY)
      (*m_pParents)[e.uHandle] = m_uHandle;
}

bool CDir::IsAbove(uint32_t uHandle) const
{
  return uHandle == m_uHandle || std::find(m_ancestors.begin(), m_ancestors.end(), uHandle) != m_ancestors.end();
}

// Builds the chain from the top down: if 1 holds 4 and 4 holds 9, folder 9 gets {1, 4}. The chain
// is a copy and does not follow later changes of the parent.
void CDir::SetAncestors(const CDir& parent)
{
  m_ancestors = parent.m_ancestors;
  m_ancestors.push_back(parent.m_uHandle);
}

// Takes a snapshot of the bytes. The copy mark makes WriteBack skip it, so it never overwrites the
// real folder's block.
void CDir::CopyFrom(const CDir& other)
{
  m_entries = other.m_entries;
  m_bIndexValid = false;
  m_bCopy = true;
}

// An entry is 4 bytes of handle, 4 of attributes, 2 of name length and the name without a closing
// zero; a 3-letter name at position 0 ends at 13. The name pointer leads into m_entries and dies
// when that buffer changes. On false the output may be partly filled.
bool CDir::EntryAt(size_t uPos, PackEntry& out) const
{
  if (uPos + 10 > m_entries.size())
    return false;
  const uint8_t* p = m_entries.data() + uPos;
  out.uPos = uPos;
  out.uHandle = GetU32(p);
  out.uAttributes = GetU32(p + 4);
  out.uNameLength = uint16_t(p[8] | p[9] << 8);
  out.pName = reinterpret_cast<const char*>(p + 10);
  return out.GetEnd() <= m_entries.size();
}

void CDir::BuildIndex() const
{
  m_index.clear();
  PackEntry e;
  for (size_t uPos = 0; EntryAt(uPos, e); uPos = e.GetEnd())
    m_index.emplace(LowerName(e.pName, e.uNameLength), uPos);  // the first of a name stays
  m_bIndexValid = true;
}

// The index is built by the first search that needs it. It holds positions, not entries, so it is
// only good while no entry moves.
bool CDir::Find(const char* pName, size_t uLength, PackEntry& out) const
{
  if (!m_bIndexValid)
    BuildIndex();
  auto it = m_index.find(FS::LoweredName(pName, uLength).View());
  return it != m_index.end() && EntryAt(it->second, out);
}

// Appends an entry at the end; a handle of 0 asks the pool for a new one, any other is used as
// given. Existing names are not checked: a second entry of the same name is stored, but Find keeps
// returning the first. The length limit comes from the two bytes that hold it.
ErrorCategory CDir::Add(const char* pName, size_t uLength, uint32_t uAttributes, uint32_t& uHandle)
{
  if (uLength == 0 || uLength > 65535)
    return SetError(Err::FileSystemError, "invalid name %.*s or name length %d", int(uLength > 1024 ? 1024 : uLength),
                    pName, int(uLength));
  if (uHandle == 0) {
    ErrorCategory err = m_pPool->AllocHandle(uHandle);
    if (err)
      return err;
  }
  size_t uPos = m_entries.size();
  m_entries.resize(uPos + 10 + uLength);
  uint8_t* p = m_entries.data() + uPos;
  PutU32(p, uHandle);
  PutU32(p + 4, uAttributes);
  p[8] = uint8_t(uLength);
  p[9] = uint8_t(uLength >> 8);
  std::memcpy(p + 10, pName, uLength);
  m_bDirty = true;
  if (m_pParents && (uAttributes & FS::ATTR_DIRECTORY))
    (*m_pParents)[uHandle] = m_uHandle;
  if (m_bIndexValid)
    m_index.emplace(LowerName(pName, uLength), uPos);
  return nullptr;
}

// Takes the entry out of the list but leaves its block in the pool alone. The entry must have been
// read from the present bytes, since its positions are used as they are.
void CDir::Remove(const PackEntry& entry)
{
  if (m_pParents && (entry.uAttributes & FS::ATTR_DIRECTORY)) {
    auto it = m_pParents->find(entry.uHandle);
    // Erased only while this folder is the recorded parent: if the folder was already added
    // elsewhere, the new record has to stay.
    if (it != m_pParents->end() && it->second == m_uHandle)
      m_pParents->erase(it);
  }
  m_entries.erase(m_entries.begin() + ptrdiff_t(entry.uPos), m_entries.begin() + ptrdiff_t(entry.GetEnd()));
  m_bDirty = true;
  // Later entries moved down, so their indexed positions are wrong: with entries at 0 and 13,
  // removing the first puts the second at 0.
  m_bIndexValid = false;
}

// Rewrites the whole folder block. The dirty mark is cleared only on success, so a failed write
// can be tried again.
ErrorCategory CDir::WriteBack()
{
  if (!m_bDirty || m_bCopy)
    return nullptr;
  RCPtr<IBlock> block;
  ErrorCategory err = m_pPool->OpenBlock(block, m_uHandle);
  if (!err)
    err = block->SetSize(uint32_t(m_entries.size()));
  if (!err && !m_entries.empty())
    err = block->Write(0, m_entries.data(), uint32_t(m_entries.size()));
  if (!err)
    m_bDirty = false;
  return err;
}

// Enters the file at the head of the list of all open files and in the list kept per handle. The
// destructor undoes both, so the file system must outlive its open files.
CPackFS::CBlock::CBlock(CPackFS* pFS, uint32_t uHandle, uint32_t uMode) : m_pFS(pFS), m_uHandle(uHandle), m_uMode(uMode)
{
  m_pNext = pFS->m_pOpenFiles;
  if (m_pNext)
    m_pNext->m_pPrev = this;
  pFS->m_pOpenFiles = this;
  pFS->m_openByHandle[uHandle].push_back(this);
}

CPackFS::CBlock::~CBlock()
{
  if (m_pPrev)
    m_pPrev->m_pNext = m_pNext;
  else
    m_pFS->m_pOpenFiles = m_pNext;
  if (m_pNext)
    m_pNext->m_pPrev = m_pPrev;
  auto it = m_pFS->m_openByHandle.find(m_uHandle);
  std::vector<CBlock*>& same = it->second;
  same.erase(std::find(same.begin(), same.end(), this));
  if (same.empty())
    m_pFS->m_openByHandle.erase(it);
}

// Walks a private copy, so entries added or removed meanwhile neither show up nor shift the walk.
// The copy gets no pool, as it is never written back.
CPackFS::CEnum::CEnum(CPackFS* pFS, const CDir& dir) : m_pFS(pFS)
{
  m_pCopy = new CDir(nullptr, dir.GetHandle(), dir.GetPath());
  m_pCopy->CopyFrom(dir);
  m_pNextEnum = pFS->m_pEnums;
  if (m_pNextEnum)
    m_pNextEnum->m_pPrev = this;
  pFS->m_pEnums = this;
}

CPackFS::CEnum::~CEnum()
{
  if (m_pPrev)
    m_pPrev->m_pNextEnum = m_pNextEnum;
  else
    m_pFS->m_pEnums = m_pNextEnum;
  if (m_pNextEnum)
    m_pNextEnum->m_pPrev = m_pPrev;
}

// Position 0 means not started and 1 means finished; no entry can start at 1, as each takes more
// than 10 bytes. Reaching the end is no error and just leaves the enumerator invalid; calling
// again after that is one.
ErrorCategory CPackFS::CEnum::Next()
{
  if (!m_bValid && m_uNext != 0)
    return SetError(Err::FileSystemError, "enum is not valid");
  m_bValid = m_pCopy->EntryAt(m_uNext, m_current);
  if (m_bValid)
    m_uNext = m_current.GetEnd();
  else
    m_uNext = 1; // finished
  return nullptr;
}

const char* CPackFS::CEnum::GetName()
{
  if (!m_bValid)
    return nullptr;
  m_text.assign(m_current.pName, m_current.uNameLength);
  return m_text.c_str();
}

// Shares m_text with GetName, so the pointer returned by either lasts only until the next call of
// one of them.
const char* CPackFS::CEnum::GetPath()
{
  if (!m_bValid)
    return "";
  m_text = m_pCopy->GetPath();
  if (!m_text.empty())
    m_text += '/';
  m_text.append(m_current.pName, m_current.uNameLength);
  return m_text.c_str();
}

} // namespace Corvel
