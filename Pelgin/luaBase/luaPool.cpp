// The script state's pool with overflow to the general heap.
#include "Pelgin/luaBase/luaPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memTLSF.h"

namespace Pelgin {

// Serves Lua's allocations from one TLSF pool and falls back to the C heap when the pool is absent
// or full. Realloc decides by address which of the two owns a block. Create and Destroy drop the
// old range, so no pool block may still be in use when they run.
bool LuaPool::Create(size_t uSize)
{
  Destroy();
  // The size is narrowed to 32 bits for MemAlloc below, which would otherwise cut a larger request
  // short.
  if (uSize > UINT32_MAX)
    return false;
  m_pBlock = static_cast<char*>(Corvel::MemAlloc(static_cast<uint32_t>(uSize)));
  if (!m_pBlock) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Lua pool: no block of %zu bytes, scripts use the heap", uSize);
    return false;
  }
  m_pPool = tlsf_create(m_pBlock, uSize);
  if (!m_pPool) {
    Corvel::MemFree(m_pBlock);
    m_pBlock = nullptr;
    return false;
  }
  m_uSize = uSize;
  return true;
}

void LuaPool::Destroy()
{
  if (m_pBlock)
    Corvel::MemFree(m_pBlock);
  m_pBlock = nullptr;
  m_uSize = 0;
  m_pPool = nullptr;
}

bool LuaPool::Contains(const void* p) const
{
  uintptr_t u = reinterpret_cast<uintptr_t>(p);
  uintptr_t uStart = reinterpret_cast<uintptr_t>(m_pBlock);
  return m_pBlock && u >= uStart && u < uStart + m_uSize;
}

void* LuaPool::Realloc(void* pBlock, size_t uOldSize, size_t uNewSize)
{
  if (uNewSize == 0) {
    // A null block is not inside the pool and ends in free, which accepts null.
    if (Contains(pBlock))
      tlsf_free(m_pPool, pBlock);
    else
      free(pBlock);
    return nullptr;
  }
  if (!pBlock) {
    void* p = m_pPool ? tlsf_malloc(m_pPool, uNewSize) : nullptr;
    return p ? p : malloc(uNewSize);
  }
  // A block that went to the heap stays there, even if the pool has room again.
  if (!Contains(pBlock))
    return realloc(pBlock, uNewSize);
  // On failure the old block is left intact, so its content can still be copied below.
  if (void* p = tlsf_realloc(m_pPool, pBlock, uNewSize))
    return p;
  // The pool shrinks in place, so only growth gets here: move to the heap.
  void* p = malloc(uNewSize);
  if (!p)
    return nullptr;
  // Copies the smaller size: growing from 64 to 100 bytes copies 64.
  memcpy(p, pBlock, uOldSize < uNewSize ? uOldSize : uNewSize);
  tlsf_free(m_pPool, pBlock);
  return p;
}

LuaPool& GetLuaPool()
{
  static LuaPool s_Pool;
  return s_Pool;
}

} // namespace Pelgin
