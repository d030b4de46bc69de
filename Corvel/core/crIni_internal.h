// The ini document shared by the ini object and its file reader and writer:
// an ordered list of sections, each with an ordered list of entries, and two
// chained indexes by name (a later duplicate is found first) that double
// their buckets as the document grows, so lookups stay short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class IBlock;

namespace IniDoc {

struct Section;

// An entry with an empty key is a comment line: kept and written, never indexed.
struct Entry
{
  Entry* pHashNext = nullptr;
  Entry* pNext = nullptr;
  Entry* pPrev = nullptr;
  Section* pSection = nullptr;
  std::string key, value, comment;
};

struct Section
{
  Section* pHashNext = nullptr;
  Section* pNext = nullptr;
  Section* pPrev = nullptr;
  Entry* pFirst = nullptr;
  Entry* pLast = nullptr;
  std::string name, comment;
};

// The name hash of both indexes; letters compare without case.
uint32_t NameHash(const char* pName);
bool NamesEqual(const char* a, const char* b);

class Document
{
public:
  enum : uint32_t { SectionBuckets = 32, KeyBuckets = 128 };  // at the start; powers of two

  Document() { Clear(); }
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void Clear();
  Section* First() const { return m_pFirst; }
  Section* FindSection(const char* pName) const;
  // Null for a missing section, an empty key or a missing key.
  Entry* FindEntry(const Section* pSec, const char* pKey) const;
  // Appended at the end; null when memory runs out.
  Section* AddSection(const char* pName, const char* pComment);
  Entry* AddEntry(Section* pSec, const char* pKey, const char* pValue, const char* pComment);
  void RemoveEntry(Entry* pEntry);
  void RemoveSection(Section* pSec);

private:
  void FreeEntries(Section* pSec);
  void Unhash(Entry* pEntry);
  Section*& SectionChain(const char* pName) const;
  Entry*& KeyChain(const Section* pSec, const char* pKey) const;
  // Doubles the buckets of an index holding twice as many records, and chains
  // every record again in document order.
  void GrowIndexes();

  Section* m_pFirst = nullptr;
  Section* m_pLast = nullptr;
  mutable std::vector<Section*> m_SectionIndex;
  mutable std::vector<Entry*> m_KeyIndex;
  size_t m_uSectionCount = 0;
  size_t m_uKeyCount = 0;
};

// Replaces the document with the block's sections.
ErrorCategory ReadDocument(Document& doc, RCPtr<IBlock> block);
// Writes the document from offset 0, growing the block by each line.
ErrorCategory WriteDocument(const Document& doc, RCPtr<IBlock> block);

} // namespace IniDoc

} // namespace Corvel
