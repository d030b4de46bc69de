// The string-ID store: a hash set of texts over one block of text storage.
#include "Corvel/core/crStrID.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crStaticStrIDs.h"

namespace Corvel {

namespace {

// Bucket counts must be powers of two, because lookups mask the hash with count - 1. Doubling from
// 8 keeps that.
constexpr uint32_t kInitialBuckets = 8;
constexpr uint32_t kMaxLoad = 4;
constexpr uint32_t kMaxBuckets = 0x1FFFFFFF;

// Both are constant-initialised, so IDs made by static initialisers of any
// module find them ready.
constinit std::mutex s_Lock;
constinit StrIDStore* s_pStore = nullptr;

// Runs with s_Lock held. The lock isn't recursive, so nothing called from here may create an ID.
void InitLocked()
{
  if (s_pStore)
    return;
  s_pStore = new StrIDStore(StrID::kStoreBytes);
  if (!s_pStore || s_pStore->GetStoreCapacity() == 0)
  {
    CR_FATAL("StrID: cannot allocate the %u byte text store", StrID::kStoreBytes);
    std::abort();
  }
  // The engine's static IDs hold their literals already: those become the copies.
  s_pStore->AddStatic(StrID::s_szEmpty);
  // The catalogue goes in before any Intern; otherwise a text could get an arena copy first, and
  // the catalogue ID with the same text would compare unequal to it. The assert catches two
  // catalogue IDs whose literals share a text but not an address.
  for (const StrID* pID : GetStaticStrIDCatalogue())
  {
    if (!pID)
      continue;
    [[maybe_unused]] const char* pStored = s_pStore->AddStatic(pID->c_str());
    assert(pStored == pID->c_str());
  }
}

[[noreturn]] void OutOfMemory(const char* pText)
{
  CR_PRINT(g_chDebug, "%s", "Out of StrID memory");
  CR_PRINT(g_chDebug, "Attempting to allocate new StrID of length %d '%.127s'", int(strlen(pText)), pText);
  CR_FATAL("Out of StrID memory: the %u byte text store is full", StrID::kStoreBytes);
  // An ID without storage can't be handed out: the run stops here.
  std::abort();
}

} // namespace

StrIDStore::StrIDStore(uint32_t uStoreBytes) : m_Buckets(kInitialBuckets, kNone), m_uStoreBytes(uStoreBytes)
{
  m_pBlock = static_cast<char*>(MemAlloc(uStoreBytes));
  m_pArena = m_pBlock ? ArenaAlloc::Create(m_pBlock, uStoreBytes) : nullptr;
  if (!m_pArena)
    m_uStoreBytes = 0;
}

StrIDStore::~StrIDStore()
{
  delete m_pArena;
  if (m_pBlock)
    MemFree(m_pBlock);
}

uint32_t StrIDStore::Hash(const char* pText)
{
  uint32_t h = 0x811C9DC5u;
  for (const char* p = pText; *p; ++p)
  {
    h *= 0x01000193u;
    h ^= uint32_t(int32_t(static_cast<signed char>(*p)));
  }
  // Masking to 31 bits keeps x non-negative. The split by 127773 computes 16807 * x mod 0x7FFFFFFF
  // without leaving 32 bits; a negative result gets the modulus added: x = 127773 gives -2836,
  // then 2147480811.
  int32_t x = int32_t(h & 0x7FFFFFFF);
  int32_t nMixed = 16807 * (x % 127773) - 2836 * (x / 127773);
  if (nMixed < 0)
    nMixed += 0x7FFFFFFF;
  return uint32_t(nMixed);
}

const char* StrIDStore::Find(const char* pText) const
{
  return FindHashed(pText, Hash(pText));
}

const char* StrIDStore::FindHashed(const char* pText, uint32_t uHash) const
{
  uint32_t uBucket = uHash & (GetBucketCount() - 1);
  for (uint32_t u = m_Buckets[uBucket]; u != kNone; u = m_Nodes[u].uNext)
  {
    int nCmp = strcmp(m_Nodes[u].pText, pText);
    if (nCmp == 0)
      return m_Nodes[u].pText;
    // Place keeps chains ascending, so a greater text means the wanted one isn't there.
    if (nCmp > 0)
      break;
  }
  return nullptr;
}

const char* StrIDStore::Intern(const char* pText, uint32_t uKeepFree)
{
  assert(pText);
  uint32_t uHash = Hash(pText);
  if (const char* pFound = FindHashed(pText, uHash))
    return pFound;
  size_t uLength = strlen(pText);
  // Only new texts get here, so known ones are returned even from a full store. The sum is 64-bit
  // so that it can't wrap. With 90 of 100 bytes used, a 5-letter text fits with uKeepFree 4 (90 +
  // 6 + 4) but not with 5.
  if (!m_pArena || uint64_t(m_pArena->GetUsed()) + uLength + 1 + uKeepFree > m_uStoreBytes)
    return nullptr;
  char* pCopy = static_cast<char*>(m_pArena->Alloc(uint32_t(uLength + 1)));
  if (!pCopy)
    return nullptr;
  memcpy(pCopy, pText, uLength + 1);
  return Insert(pCopy, uHash);
}

// Keeps the caller's pointer itself, so the text must stay unchanged as long as the store lives.
const char* StrIDStore::AddStatic(const char* pText)
{
  uint32_t uHash = Hash(pText);
  if (const char* pFound = FindHashed(pText, uHash))
    return pFound;
  return Insert(pText, uHash);
}

const char* StrIDStore::Insert(const char* pCopy, uint32_t uHash)
{
  // The node is appended before Place takes links into m_Nodes, since push_back may move the
  // array. The 33rd text exceeds 4 * 8 and triggers Grow.
  m_Nodes.push_back({pCopy, kNone});
  Place(uint32_t(m_Nodes.size() - 1), uHash);
  if (m_Nodes.size() > size_t(kMaxLoad) * m_Buckets.size())
    Grow();
  return pCopy;
}

void StrIDStore::Place(uint32_t uNode, uint32_t uHash)
{
  // pLink addresses either the bucket head or a node's uNext, so inserting at the front, middle or
  // end takes the same two writes.
  uint32_t* pLink = &m_Buckets[uHash & (GetBucketCount() - 1)];
  while (*pLink != kNone && strcmp(m_Nodes[*pLink].pText, m_Nodes[uNode].pText) < 0)
    pLink = &m_Nodes[*pLink].uNext;
  m_Nodes[uNode].uNext = *pLink;
  *pLink = uNode;
}

// Multiplies the bucket count by 8 (by at most three doublings that stop at
// the largest count) and places every entry again.
void StrIDStore::Grow()
{
  size_t uCount = m_Buckets.size();
  for (int i = 0; i < 3 && uCount < kMaxBuckets; ++i)
    uCount *= 2;
  if (uCount == m_Buckets.size())
    return;
  // Clearing the heads is enough: Place rewrites a node's uNext before linking it. The texts don't
  // move, so IDs stay valid.
  m_Buckets.assign(uCount, kNone);
  for (uint32_t u = 0; u < m_Nodes.size(); ++u)
    Place(u, Hash(m_Nodes[u].pText));
}

uint32_t StrIDStore::GetMemoryUsed() const
{
  uint32_t uTotal = 1;
  for (const Node& node : m_Nodes)
    uTotal += uint32_t(strlen(node.pText));
  return uTotal;
}

void StrIDStore::PrintStats() const
{
  CR_PRINT(g_chDebug, "%u texts in %u buckets, %u of %u store bytes used", GetCount(), GetBucketCount(),
           GetStoreUsed(), m_uStoreBytes);
  if (m_pArena)
    m_pArena->PrintStats();
}

StrID& StrID::Create(const char* pText)
{
  assert(pText);
  std::unique_lock<std::mutex> guard(s_Lock);
  InitLocked();
  const char* pStored = s_pStore->Intern(pText);
  if (!pStored)
  {
    guard.unlock();
    OutOfMemory(pText);
  }
  m_pStr = pStored;
  return *this;
}

bool StrID::TryCreate(const char* pText, uint32_t uKeepFree)
{
  assert(pText);
  std::lock_guard<std::mutex> guard(s_Lock);
  InitLocked();
  const char* pStored = s_pStore->Intern(pText, uKeepFree);
  if (!pStored)
    return false;
  m_pStr = pStored;
  return true;
}

void StrID::InitSystem()
{
  std::lock_guard<std::mutex> guard(s_Lock);
  InitLocked();
}

void StrID::DoneSystem()
{
  std::lock_guard<std::mutex> guard(s_Lock);
  CR_PRINT(g_chDebug, "%s", "StrID statistics:");
  if (s_pStore)
    s_pStore->PrintStats();
  delete s_pStore;
  s_pStore = nullptr;
}

uint32_t StrID::GetMemoryUsed()
{
  std::lock_guard<std::mutex> guard(s_Lock);
  InitLocked();
  return s_pStore->GetMemoryUsed();
}

const StrIDStore& StrID::GetStore()
{
  // The lock covers only the building; the caller reads the store unlocked, so no other thread may
  // be interning meanwhile.
  std::lock_guard<std::mutex> guard(s_Lock);
  InitLocked();
  return *s_pStore;
}

} // namespace Corvel
