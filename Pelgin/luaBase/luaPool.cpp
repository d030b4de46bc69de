// The script state's pool with overflow to the general heap.
#include "Pelgin/luaBase/luaPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Corvel/mem/memAlloc.h"

namespace Pelgin {

namespace {

void* PoolMalloc(void*, size_t) { return nullptr; }
void PoolFree(void*, void*) {}
void* PoolRealloc(void*, void*, size_t) { return nullptr; }

} // namespace

bool LuaPool::Create(size_t uSize)
{
  Destroy();
  (void)uSize;
  return false;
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
    if (Contains(pBlock))
      PoolFree(m_pPool, pBlock);
    else
      free(pBlock);
    return nullptr;
  }
  if (!pBlock) {
    void* p = m_pPool ? PoolMalloc(m_pPool, uNewSize) : nullptr;
    return p ? p : malloc(uNewSize);
  }
  if (!Contains(pBlock))
    return realloc(pBlock, uNewSize);
  if (void* p = PoolRealloc(m_pPool, pBlock, uNewSize))
    return p;
  // The pool shrinks in place, so only growth gets here: move to the heap.
  void* p = malloc(uNewSize);
  if (!p)
    return nullptr;
  memcpy(p, pBlock, uOldSize < uNewSize ? uOldSize : uNewSize);
  PoolFree(m_pPool, pBlock);
  return p;
}

LuaPool& GetLuaPool()
{
  static LuaPool s_Pool;
  return s_Pool;
}

} // namespace Pelgin
