// Interned strings. Each text gets a single stored copy that lives until the
// process ends, and an ID is a pointer to that copy: IDs compare, hash and
// order as pointers and read as text without any lookup. IDs may be created on any thread;
// stored texts never move or change, so reading one needs no lock. The
// process-wide store is built on first use, so static IDs of any module work
// whatever order the modules are initialised in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

// The intern table behind StrID: a hash set of texts over a fixed text store
// that hands out length + 1 bytes per new text and never frees. Not locked.
class StrIDStore
{
public:
  explicit StrIDStore(uint32_t uStoreBytes);
  ~StrIDStore();
  StrIDStore(const StrIDStore&) = delete;
  StrIDStore& operator=(const StrIDStore&) = delete;

  // The stored copy of the text; null when the text is new and the store
  // would keep less than uKeepFree bytes.
  const char* Intern(const char* pText, uint32_t uKeepFree = 0);
  // The stored copy, or null when the text is not interned.
  const char* Find(const char* pText) const;
  // Makes a text with static storage its own interned copy, taking no store
  // space; returns the copy already interned when there is one.
  const char* AddStatic(const char* pText);

  uint32_t GetCount() const { return uint32_t(m_Nodes.size()); }
  uint32_t GetBucketCount() const { return uint32_t(m_Buckets.size()); }
  uint32_t GetStoreUsed() const { return m_pArena ? m_pArena->GetUsed() : 0; }
  uint32_t GetStoreCapacity() const { return m_uStoreBytes; }
  // 1 plus the lengths of all interned texts.
  uint32_t GetMemoryUsed() const;
  void PrintStats() const;

  // Where a text's entry sits: FNV-1 over its (signed) bytes, scrambled by one Park-Miller step.
  static uint32_t Hash(const char* pText);

private:
  struct Node
  {
    const char* pText;
    uint32_t uNext;  // index in m_Nodes, kNone ends the chain
  };
  static constexpr uint32_t kNone = ~0u;

  const char* FindHashed(const char* pText, uint32_t uHash) const;
  const char* Insert(const char* pCopy, uint32_t uHash);
  void Grow();
  void Place(uint32_t uNode, uint32_t uHash);

  std::vector<Node> m_Nodes;
  std::vector<uint32_t> m_Buckets;  // chain heads, ascending byte order within a chain
  char* m_pBlock = nullptr;
  ArenaAlloc* m_pArena = nullptr;
  uint32_t m_uStoreBytes;
};

class StrID
{
public:
  static constexpr uint32_t kStoreBytes = 1048576;

  // The empty ID.
  constexpr StrID() = default;
  // The ID of the text (never null). A full store is a fatal stop.
  explicit StrID(const char* pText) { Create(pText); }
  StrID& Create(const char* pText);
  // For texts from outside (names in data files): false, and nothing
  // stored, when a new text would leave less than uKeepFree bytes of the
  // store, so hostile data can't use up what the engine still needs.
  bool TryCreate(const char* pText, uint32_t uKeepFree);

  const char* c_str() const { return m_pStr; }
  bool IsEmpty() const { return m_pStr[0] == '\0'; }

  friend bool operator==(StrID a, StrID b) { return a.m_pStr == b.m_pStr; }
  friend bool operator!=(StrID a, StrID b) { return a.m_pStr != b.m_pStr; }
  friend bool operator<(StrID a, StrID b) { return std::less<const char*>()(a.m_pStr, b.m_pStr); }
  // Comparing with a raw text would compare addresses: intern the text first.
  friend bool operator==(StrID, const char*) = delete;

  // Builds the process-wide store when there is none.
  static void InitSystem();
  // Prints the store's statistics and drops it; no ID may be read afterwards.
  static void DoneSystem();
  // 1 plus the lengths of all interned texts.
  static uint32_t GetMemoryUsed();
  // The process-wide store (built on demand); for statistics and tests.
  static const StrIDStore& GetStore();

  // A catalogue ID: constant-initialised with its literal, which the store
  // takes as the interned copy when it is built.
  struct StaticText {};
  constexpr StrID(const char* pLiteral, StaticText) : m_pStr(pLiteral) {}

  // The one empty text every empty ID points to.
  static constexpr char s_szEmpty[1] = "";

private:
  const char* m_pStr = s_szEmpty;
};

} // namespace Corvel

template <>
struct std::hash<Corvel::StrID>
{
  size_t operator()(Corvel::StrID id) const noexcept { return std::hash<const char*>()(id.c_str()); }
};
