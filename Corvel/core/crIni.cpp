// The in-memory ini document, its two name indexes and its enumerators.
#include "Corvel/core/crIni.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Corvel/core/crIni_internal.h"
#include "Corvel/core/crIni_numbers.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsUtil.h"

namespace Corvel {

namespace IniDoc {

// Names that NamesEqual treats as equal must hash alike, so a..z are folded to upper case here
// too. s sums h after each character: for "ab", h ends as 0x4142 and s as 0x41 + 0x4142 = 0x4183,
// and adding the shifted copies of h gives 0x83838383.
uint32_t NameHash(const char* pName)
{
  uint32_t h = 0, s = 0;
  for (const char* p = pName; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
    h = (h << 8) + uint32_t(int32_t(int8_t(c)));
    s += h;
  }
  return s + (h << 8) + (h << 16) + (h << 24);
}

bool NamesEqual(const char* a, const char* b)
{
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'a' && ca <= 'z')
      ca = char(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z')
      cb = char(cb - 'a' + 'A');
    if (ca != cb)
      return false;
    if (!ca)
      return true;
  }
}

Document::~Document() { Clear(); }

void Document::Clear()
{
  for (Section* pSec = m_pFirst; pSec;) {
    Section* pNext = pSec->pNext;
    // FreeEntries finds the key chains through the section's name, so the section is deleted only
    // afterwards, and the indexes are reset after the last section.
    FreeEntries(pSec);
    delete pSec;
    pSec = pNext;
  }
  m_pFirst = m_pLast = nullptr;
  m_SectionIndex.assign(SectionBuckets, nullptr);
  m_KeyIndex.assign(KeyBuckets, nullptr);
  m_uSectionCount = m_uKeyCount = 0;
}

// The mask picks a bucket correctly only while the index size is a power of two; doubling in
// GrowIndexes preserves that. The result refers to the chain head itself, so callers can push onto
// it, but it dangles once the index is reassigned.
Section*& Document::SectionChain(const char* pName) const
{
  return m_SectionIndex[NameHash(pName) & (m_SectionIndex.size() - 1)];
}

// Only names enter the hash, so sections of the same name share key chains; that is why FindEntry
// also compares the section pointer.
Entry*& Document::KeyChain(const Section* pSec, const char* pKey) const
{
  return m_KeyIndex[(NameHash(pSec->name.c_str()) + NameHash(pKey)) & (m_KeyIndex.size() - 1)];
}

// Doubles an index once it averages more than two items per bucket, so 64 buckets grow at the
// 129th item, and rebuilds it from the document's lists. Walking in document order and pushing at
// the head puts later duplicates in front again, as AddSection and AddEntry do.
void Document::GrowIndexes()
{
  bool bSections = m_uSectionCount > 2 * m_SectionIndex.size();
  bool bKeys = m_uKeyCount > 2 * m_KeyIndex.size();
  if (!bSections && !bKeys)
    return;
  if (bSections)
    m_SectionIndex.assign(2 * m_SectionIndex.size(), nullptr);
  if (bKeys)
    m_KeyIndex.assign(2 * m_KeyIndex.size(), nullptr);
  for (Section* pSec = m_pFirst; pSec; pSec = pSec->pNext) {
    if (bSections) {
      Section*& pHead = SectionChain(pSec->name.c_str());
      pSec->pHashNext = pHead;
      pHead = pSec;
    }
    for (Entry* pEntry = pSec->pFirst; bKeys && pEntry; pEntry = pEntry->pNext) {
      if (pEntry->key.empty())
        continue;
      Entry*& pHead = KeyChain(pSec, pEntry->key.c_str());
      pEntry->pHashNext = pHead;
      pHead = pEntry;
    }
  }
}

void Document::FreeEntries(Section* pSec)
{
  for (Entry* pEntry = pSec->pFirst; pEntry;) {
    Entry* pNext = pEntry->pNext;
    if (!pEntry->key.empty())
      Unhash(pEntry);
    delete pEntry;
    pEntry = pNext;
  }
  pSec->pFirst = pSec->pLast = nullptr;
}

Section* Document::FindSection(const char* pName) const
{
  for (Section* p = SectionChain(pName); p; p = p->pHashNext)
    if (NamesEqual(p->name.c_str(), pName))
      return p;
  return nullptr;
}

Entry* Document::FindEntry(const Section* pSec, const char* pKey) const
{
  // Entries without a key are not in the index, so an empty key has nothing to find. Accepting a
  // null section lets callers pass FindSection's result straight in.
  if (!pSec || !*pKey)
    return nullptr;
  for (Entry* p = KeyChain(pSec, pKey); p; p = p->pHashNext)
    if (p->pSection == pSec && NamesEqual(p->key.c_str(), pKey))
      return p;
  return nullptr;
}

Section* Document::AddSection(const char* pName, const char* pComment)
{
  Section* pSec = new (std::nothrow) Section{};
  if (!pSec)
    return nullptr;
  pSec->name = pName;
  pSec->comment = pComment;
  pSec->pPrev = m_pLast;
  (m_pLast ? m_pLast->pNext : m_pFirst) = pSec;
  m_pLast = pSec;
  // A later section of the same name is found first.
  Section*& pHead = SectionChain(pName);
  pSec->pHashNext = pHead;
  pHead = pSec;
  ++m_uSectionCount;
  // The rebuild walks the section list, so pSec must be linked there first. It may also replace
  // the index, so pHead must not be used after this call.
  GrowIndexes();
  return pSec;
}

Entry* Document::AddEntry(Section* pSec, const char* pKey, const char* pValue, const char* pComment)
{
  Entry* pEntry = new (std::nothrow) Entry{};
  if (!pEntry)
    return nullptr;
  pEntry->key = pKey;
  pEntry->value = pValue;
  pEntry->comment = pComment;
  pEntry->pSection = pSec;
  pEntry->pPrev = pSec->pLast;
  (pSec->pLast ? pSec->pLast->pNext : pSec->pFirst) = pEntry;
  pSec->pLast = pEntry;
  if (*pKey) {
    // A repeated key goes in front of the earlier one in its section, so FindEntry returns the
    // latest.
    Entry*& pHead = KeyChain(pSec, pKey);
    pEntry->pHashNext = pHead;
    pHead = pEntry;
    ++m_uKeyCount;
    GrowIndexes();
  }
  return pEntry;
}

void Document::Unhash(Entry* pEntry)
{
  // Matching by pointer rather than by name leaves duplicates in the chain untouched. An entry
  // that was never indexed, having no key, is not met here, and the count stays as it is.
  for (Entry** pp = &KeyChain(pEntry->pSection, pEntry->key.c_str()); *pp; pp = &(*pp)->pHashNext)
    if (*pp == pEntry) {
      *pp = pEntry->pHashNext;
      --m_uKeyCount;
      return;
    }
}

void Document::RemoveEntry(Entry* pEntry)
{
  Section* pSec = pEntry->pSection;
  Unhash(pEntry);
  (pEntry->pPrev ? pEntry->pPrev->pNext : pSec->pFirst) = pEntry->pNext;
  (pEntry->pNext ? pEntry->pNext->pPrev : pSec->pLast) = pEntry->pPrev;
  delete pEntry;
}

// Once the section is gone, an earlier one of the same name, if there is one, is found again.
void Document::RemoveSection(Section* pSec)
{
  FreeEntries(pSec);
  for (Section** pp = &SectionChain(pSec->name.c_str()); *pp; pp = &(*pp)->pHashNext)
    if (*pp == pSec) {
      *pp = pSec->pHashNext;
      --m_uSectionCount;
      break;
    }
  (pSec->pPrev ? pSec->pPrev->pNext : m_pFirst) = pSec->pNext;
  (pSec->pNext ? pSec->pNext->pPrev : m_pLast) = pSec->pPrev;
  delete pSec;
}

} // namespace IniDoc

namespace {

using namespace IniDoc;

class CSectionEnum : public IIni::IEnum, public CRefCounted
{
public:
  explicit CSectionEnum(const Document* pDoc) : m_pDoc(pDoc) {}
  bool Next() override
  {
    // m_pCur is null both before the first step and past the end. The flag tells the two apart, so
    // calling Next after the end keeps returning false instead of starting over.
    m_pCur = m_bNotStarted ? m_pDoc->First() : (m_pCur ? m_pCur->pNext : nullptr);
    m_bNotStarted = false;
    return m_pCur != nullptr;
  }
  const char* GetName() override { return m_pCur ? m_pCur->name.c_str() : nullptr; }

private:
  bool m_bNotStarted = true;
  // A plain pointer that keeps nothing alive: the ini must outlive the enumerator, and the current
  // section must not be removed between steps.
  const Document* m_pDoc;
  const Section* m_pCur = nullptr;
};

class CKeyEnum : public IIni::IEnum, public CRefCounted
{
public:
  explicit CKeyEnum(const Section* pSec) : m_pSec(pSec) {}
  bool Next() override
  {
    if (m_bNotStarted)
      m_pCur = m_pSec ? m_pSec->pFirst : nullptr;
    else if (m_pCur)
      m_pCur = m_pCur->pNext;
    m_bNotStarted = false;
    // Entries without a key have no name to report, so they are passed over. A section that was
    // not found arrives as a null m_pSec and yields no keys.
    while (m_pCur && m_pCur->key.empty())
      m_pCur = m_pCur->pNext;
    return m_pCur != nullptr;
  }
  const char* GetName() override { return m_pCur ? m_pCur->key.c_str() : nullptr; }

private:
  bool m_bNotStarted = true;
  const Section* m_pSec;
  const Entry* m_pCur = nullptr;
};

// A written line is "key=value ;comment\r\n"; the reader splits lines at
// 16383 characters, so longer ones would not read back.
constexpr size_t MaxLine = 16383;

bool HoldsAny(const char* p, const char* pSet) { return std::strpbrk(p, pSet) != nullptr; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The test for empty text comes first, since strlen(p) - 1 would wrap on it.
bool HasOuterBlank(const char* p) { return *p && (IsBlank(p[0]) || IsBlank(p[std::strlen(p) - 1])); }

class CHashIni : public IIni, public CRefCounted
{
public:
  const char* GetString(const char* pSection, const char* pKey) override
  {
    // The text belongs to the entry, so the returned pointer is good only until that entry is
    // changed or removed.
    Entry* pEntry = m_Doc.FindEntry(m_Doc.FindSection(pSection), pKey);
    return pEntry ? pEntry->value.c_str() : nullptr;
  }

  int32_t GetInt(const char* pSection, const char* pKey) override;
  ErrorCategory SetString(const char* pSection, const char* pKey, const char* pValue) override;

  ErrorCategory SetInt(const char* pSection, const char* pKey, int32_t nValue) override
  {
    char szText[16];
    std::snprintf(szText, sizeof(szText), "%d", nValue);
    return SetString(pSection, pKey, szText);
  }

  ErrorCategory RemoveSection(const char* pSection) override
  {
    Section* pSec = m_Doc.FindSection(pSection);
    if (!pSec)
      return SetError(Err::IniError, "section not found");
    m_Doc.RemoveSection(pSec);
    return nullptr;
  }

  ErrorCategory RemoveKey(const char* pSection, const char* pKey) override
  {
    Entry* pEntry = m_Doc.FindEntry(m_Doc.FindSection(pSection), pKey);
    if (!pEntry)
      return SetError(Err::IniError, "key not found %s - %s", pSection, pKey);
    m_Doc.RemoveEntry(pEntry);
    return nullptr;
  }

  bool TryGetFloat(const char* pSection, const char* pKey, float* pValue) override
  {
    return TryGetFloats(pSection, pKey, pValue, 1);
  }

  float GetFloat(const char* pSection, const char* pKey) override
  {
    float f = 0.0f;
    return TryGetFloat(pSection, pKey, &f) ? f : 0.0f;
  }

  bool TryGetFloats(const char* pSection, const char* pKey, float* pValues, int32_t nCount) override;
  ErrorCategory SetFloats(const char* pSection, const char* pKey, const float* pValues, int32_t nCount) override;
  uint32_t GetColor(const char* pSection, const char* pKey) override;

  bool HasSection(const char* pSection) override { return m_Doc.FindSection(pSection) != nullptr; }
  bool HasKey(const char* pSection, const char* pKey) override
  {
    return m_Doc.FindEntry(m_Doc.FindSection(pSection), pKey) != nullptr;
  }
  RCPtr<IEnum> EnumSections() override { return new (std::nothrow) CSectionEnum(&m_Doc); }
  RCPtr<IEnum> EnumKeys(const char* pSection) override
  {
    return new (std::nothrow) CKeyEnum(m_Doc.FindSection(pSection));
  }

  // A null result from the document functions counts as success, hence the negation; a null block
  // fails before they are called.
  bool Save(RCPtr<IBlock> block) override { return block && !WriteDocument(m_Doc, block); }
  bool Load(RCPtr<IBlock> block) override { return block && !ReadDocument(m_Doc, block); }

  bool SaveFile(const char* pPath) override
  {
    return !FS::SaveFileReplacing(pPath, [this](RCPtr<IBlock> block) { return WriteDocument(m_Doc, block); });
  }

  bool LoadFile(const char* pPath) override
  {
    RCPtr<IBlock> block;
    if (FS::Open(block, pPath, FS::OPEN_READ))
      return false;
    return Load(block);
  }

private:
  Document m_Doc;
};

int32_t CHashIni::GetInt(const char* pSection, const char* pKey)
{
  const char* p = GetString(pSection, pKey);
  if (!p) {
    SetError(Err::IniError, "key not found %s - %s", pSection, pKey);
    return 0;
  }
  while (*p == ' ' || *p == '\t')
    ++p;
  bool bNeg = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  // Digits gather in an unsigned value, so a number that is too large wraps: "4294967295" gives
  // -1. "-0x10" gathers 16 and returns -16.
  uint32_t u = 0;
  // Only a lower-case x marks hex. "0X10" is read as decimal, stops at the X and ends as
  // InvalidFormat.
  bool bHex = p[0] == '0' && p[1] == 'x';
  if (bHex)
    p += 2;
  for (; *p && *p != ' ' && *p != '\t'; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9')
      u = u * (bHex ? 16u : 10u) + uint32_t(c - '0');
    else if (bHex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      u = u * 16u + uint32_t((c | 0x20) - 'a' + 10);
    else
      break;
  }
  while (*p == ' ' || *p == '\t')
    ++p;
  // Anything left after the trailing blanks makes the whole value invalid, so "12 ab" gives 0
  // rather than 12. An empty value passes and gives 0 without an error.
  if (*p) {
    SetError(Err::InvalidFormat, nullptr);
    return 0;
  }
  return int32_t(bNeg ? 0u - u : u);
}

ErrorCategory CHashIni::SetString(const char* pSection, const char* pKey, const char* pValue)
{
  // What the reader would split or trim differently is refused rather than
  // written in a form that reads back as something else: an empty key reads
  // as a comment line, blanks around a key or value are trimmed away.
  if (HoldsAny(pSection, ";=\r\n") || HoldsAny(pKey, ";=\r\n") || pKey[0] == '[' || HoldsAny(pValue, ";\r\n") ||
      !*pKey || HasOuterBlank(pKey) || HasOuterBlank(pValue))
    return SetError(Err::IniError, "text does not fit an ini line: [%s] %s", pSection, pKey);
  Section* pSec = m_Doc.FindSection(pSection);
  Entry* pEntry = m_Doc.FindEntry(pSec, pKey);
  // An existing comment stays with its entry and is written after the value, so it counts towards
  // the line with 2 more for " ;". A key of 5, a value of 3 and a comment of 10 characters make 5
  // + 1 + 3 + 12 + 2 = 23.
  size_t uComment = pEntry && !pEntry->comment.empty() ? pEntry->comment.size() + 2 : 0;
  if (std::strlen(pKey) + 1 + std::strlen(pValue) + uComment + 2 > MaxLine || std::strlen(pSection) + 4 > MaxLine)
    return SetError(Err::IniError, "line too long: [%s] %s", pSection, pKey);
  if (pEntry) {
    // The entry can keep its place in the index: the new spelling differs at most in letter case,
    // which NameHash ignores.
    pEntry->key = pKey;  // takes this call's spelling
    pEntry->value = pValue;
    return nullptr;
  }
  // The section is created only after the checks above have passed, so refused text leaves no
  // empty section behind.
  if (!pSec && !(pSec = m_Doc.AddSection(pSection, "")))
    return SetError(Err::OutOfMemory, "ini section");
  if (!m_Doc.AddEntry(pSec, pKey, pValue, ""))
    return SetError(Err::OutOfMemory, "ini entry");
  return nullptr;
}

// nCount must be at least 1, since the first slot is written without a test. With "1, 2" and
// nCount 3, two slots are filled before the missing comma returns false, so pValues may be partly
// overwritten on failure.
bool CHashIni::TryGetFloats(const char* pSection, const char* pKey, float* pValues, int32_t nCount)
{
  const char* p = GetString(pSection, pKey);
  if (!p)
    return false;
  pValues[0] = TextNum::ReadLeadingFloat(p);
  for (int32_t i = 1; i < nCount; ++i) {
    p = std::strchr(p, ',');
    if (!p)
      return false;
    pValues[i] = TextNum::ReadLeadingFloat(++p);
  }
  return true;
}

ErrorCategory CHashIni::SetFloats(const char* pSection, const char* pKey, const float* pValues, int32_t nCount)
{
  // The values are joined with commas, the separator TryGetFloats searches for: 1.5 and 2 become
  // "1.5, 2".
  std::string text;
  char szValue[64];
  for (int32_t i = 0; i < nCount; ++i) {
    // Nine significant digits give the same float back.
    std::snprintf(szValue, sizeof(szValue), "%s%.9g", i ? ", " : "", double(pValues[i]));
    text += szValue;
  }
  if (text.size() > 799)
    return SetError(Err::IniError, "%d floats do not fit one value", nCount);
  return SetString(pSection, pKey, text.c_str());
}

// "255,128,0" gives 0xFFFF8000: the first three numbers fill the lower three bytes from the top
// down, and a missing fourth leaves 255 in the top byte. A missing key gives 0 instead, top byte
// included.
uint32_t CHashIni::GetColor(const char* pSection, const char* pKey)
{
  const char* p = GetString(pSection, pKey);
  if (!p)
    return 0;
  uint32_t auPart[4] = {0, 0, 0, 255};
  for (int i = 0; i < 4 && p; ++i) {
    // Only the low 8 bits of a number are kept, so 256 becomes 0 and cannot spill into the
    // neighbouring byte.
    auPart[i] = uint32_t(TextNum::ReadLeadingInt(p)) & 0xFF;
    p = std::strchr(p, ',');
    if (p)
      ++p;
  }
  return auPart[3] << 24 | auPart[0] << 16 | auPart[1] << 8 | auPart[2];
}

} // namespace

RCPtr<IIni> CreateIni() { return new (std::nothrow) CHashIni(); }

// Null stands both for a failed allocation and for a file that could not be opened or read.
RCPtr<IIni> LoadIni(const char* pPath)
{
  RCPtr<IIni> ini = CreateIni();
  if (!ini || !ini->LoadFile(pPath))
    return nullptr;
  return ini;
}

} // namespace Corvel
