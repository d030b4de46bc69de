// Streaming's memory lending and the script allocation hook.
#include "Vistra/texture/txDtmLending.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

namespace Vistra {

// Lends a block of system memory through a TLSF pool and can route large script allocations into
// it. The request methods only leave a word in an atomic; FrameStep picks it up on the render
// thread, opens or drops the pool and posts the event. Allocate, reached through LuaAlloc, tries
// the pool for large blocks and otherwise uses the allocator saved when the hook was installed.
// The block and pool pointers change only under m_PoolLock, and m_nLentBytes keeps the hook in
// place while script blocks remain in the pool.
DtmLending::~DtmLending() = default;

// An open pool is forgotten without a look at its blocks, so call this only while nothing is lent:
// FreeLent would no longer recognise the old addresses.
void DtmLending::SetLentBlock(void* pBase, uint32_t uBytes)
{
  std::lock_guard<std::mutex> lock(m_PoolLock);
  m_pBase = pBase;
  m_uSize = pBase ? uBytes : 0;
  m_Pool = nullptr;
}

// Takes no lock, because FreeLent calls it while holding m_PoolLock, which is not recursive.
bool DtmLending::InBlock(const void* p) const
{
  auto* pAt = static_cast<const uint8_t*>(p);
  auto* pBase = static_cast<const uint8_t*>(m_pBase);
  return pBase && pAt >= pBase && pAt < pBase + m_uSize;
}

void* DtmLending::AllocLent(size_t uBytes)
{
  std::lock_guard<std::mutex> lock(m_PoolLock);
  return m_pBase && m_Pool ? tlsf_malloc(m_Pool, uBytes) : nullptr;
}

bool DtmLending::FreeLent(void* p)
{
  std::lock_guard<std::mutex> lock(m_PoolLock);
  if (!p || !m_Pool || !InBlock(p))
    return false;
  tlsf_free(m_Pool, p);
  return true;
}

bool DtmLending::MemoryYielded() const
{
  std::lock_guard<std::mutex> lock(m_PoolLock);
  return m_Pool != nullptr;
}

bool DtmLending::RequestMemoryYield(int32_t nBytes)
{
  // With a 64 MB block, -16777216 asks for 48 MB (50331648 bytes), while a request for 100 MB
  // exceeds the block and returns true. The 64-bit sum cannot wrap.
  int64_t nWant = nBytes < 1 ? int64_t(m_uSize) + nBytes : nBytes;
  if (nWant > int64_t(m_uSize) || nWant < 0)
    return true;
  // A yield request that fits the block cancels a reclaim that FrameStep has not picked up yet.
  m_bReclaimPending = false;
  if (!MemoryYielded() && uint32_t(nWant) >= m_uYieldRequest.load()) {
    m_uYieldRequest = uint32_t(nWant);
    return false;
  }
  return true;
}

bool DtmLending::RequestMemoryReclaim()
{
  if (MemoryYielded() && !m_bReclaimPending.load()) {
    m_bReclaimPending = true;
    return false;
  }
  return true;
}

void DtmLending::FrameStep(const std::function<void()>& flush, const std::function<void()>& reset,
                           const std::function<void(const char*)>& post)
{
  if (m_uYieldRequest.load() > 0) {
    Yield(flush, post);
    // Cleared only after Yield, which still reads it for the pool size and the message.
    m_uYieldRequest = 0;
  } else if (m_bReclaimPending.exchange(false)) {
    Reclaim(reset, post);
  }
}

void DtmLending::Yield(const std::function<void()>& flush, const std::function<void(const char*)>& post)
{
  if (!m_pBase || MemoryYielded()) {
    post("OnDtmYield");
    return;
  }
  // The slots must be emptied first, since tlsf_create writes its own bookkeeping into the block.
  flush();
  {
    std::lock_guard<std::mutex> lock(m_PoolLock);
    m_Pool = tlsf_create(m_pBase, std::min<size_t>(m_uYieldRequest.load(), m_uSize));
  }
  CR_PRINT(Corvel::g_chDebug, "[DTM] DTM memory (%d mb) is now available\n", int(m_uYieldRequest.load() >> 20));
  post("OnDtmYield");
}

// A pool with blocks still in use stays: dropping it would let the next
// yield build a new pool over memory that scripts or grids still hold.
void DtmLending::Reclaim(const std::function<void()>& reset, const std::function<void(const char*)>& post)
{
  int nUsed = 0;
  {
    std::lock_guard<std::mutex> lock(m_PoolLock);
    if (!m_pBase || !m_Pool) {
      post("OnDtmReclaim");
      return;
    }
    tlsf_walk_heap(
        m_Pool, [](void*, size_t, int nIsUsed, void* pUser) { *static_cast<int*>(pUser) += nIsUsed ? 1 : 0; },
        &nUsed);
    if (nUsed != 0)
      CR_PRINT(Corvel::g_chDebug, "[DTM] Memory leaks (%d) in the DTM memory allocator\n", nUsed);
    else
      m_Pool = nullptr;
  }
  // The rebuild runs outside the pool lock and only once the pool is gone; the event follows in
  // either case.
  if (nUsed == 0)
    reset();
  post("OnDtmReclaim");
}

bool DtmLending::PassThrough()
{
  return Pelgin::LuaStringTableGrowing();
}

bool DtmLending::UseAsLuaAllocator(lua_State* L, bool bOn)
{
  void* pUser = nullptr;
  bool bInstalled = lua_getallocf(L, &pUser) == &DtmLending::LuaAlloc;
  if (bOn == bInstalled)
    return false;
  if (bOn) {
    CR_PRINT(Corvel::g_chDebug, "[DTM] Starting to use DTM memory for Lua allocations larger than %d\n",
             int(kLuaThreshold));
    m_pStoredAlloc = lua_getallocf(L, &m_pStoredUser);
    m_nLentBytes = 0;
    lua_setallocf(L, &DtmLending::LuaAlloc, this);
    return true;
  }
  // Without the hook, the state would hand pool addresses to its own allocator when it frees these
  // blocks.
  if (m_nLentBytes.load() != 0) {
    CR_PRINT(Corvel::g_chDebug, "[DTM] Lua allocations still hold %d bytes of DTM memory: the hook stays\n",
             int(m_nLentBytes.load()));
    return false;
  }
  CR_PRINT(Corvel::g_chDebug, "[DTM] Stopping using DTM memory for Lua allocations, %d left over\n",
           int(m_nLentBytes.load()));
  lua_setallocf(L, m_pStoredAlloc, m_pStoredUser);
  m_pStoredAlloc = nullptr;
  m_pStoredUser = nullptr;
  return true;
}

void* DtmLending::LuaAlloc(void* pUser, void* p, size_t uOld, size_t uNew)
{
  return static_cast<DtmLending*>(pUser)->Allocate(p, uOld, uNew);
}

// The script allocator contract: a null block allocates, size 0 frees, and a
// failed resize keeps the old block. Blocks in the lent range always go back
// to the pool, whatever size the state names.
void* DtmLending::Allocate(void* p, size_t uOld, size_t uNew)
{
  bool bLentBlock = p && InBlock(p);
  if (!bLentBlock && ((uOld < kLuaThreshold && uNew < kLuaThreshold) || PassThrough()))
    return m_pStoredAlloc(m_pStoredUser, p, uOld, uNew);
  void* pNew = nullptr;
  // Growing 300000 bytes to 600000 passes the 524288 threshold: the pool supplies the new block if
  // it can, 300000 bytes are copied and the old block returns to the state's allocator. Shrinking
  // that block to 400000 moves it out of the pool and takes 600000 off m_nLentBytes.
  if (uNew > 0) {
    if (uNew >= kLuaThreshold && (pNew = AllocLent(uNew)) != nullptr) {
      m_nLentBytes += int32_t(uNew);
      CR_PRINT(Corvel::g_chDebug, "[DTM] Lua alloc %d\n", int(uNew));
    } else {
      pNew = m_pStoredAlloc(m_pStoredUser, nullptr, 0, uNew);
    }
    if (!pNew)
      return nullptr;
    if (p)
      std::memcpy(pNew, p, std::min(uOld, uNew));
  }
  if (p && FreeLent(p)) {
    m_nLentBytes -= int32_t(uOld);
    CR_PRINT(Corvel::g_chDebug, "[DTM] Lua free %d\n", int(uOld));
  } else if (p) {
    m_pStoredAlloc(m_pStoredUser, p, uOld, 0);
  }
  return pNew;
}

} // namespace Vistra
