// The script state's memory: one TLSF pool over a block from the
// process-wide allocator, with the general heap as overflow. A block's origin
// is told by its address alone, so no header marks it. Not locked: only the
// thread running the state allocates.
#pragma once

#include <cstddef>

namespace Pelgin {

// 128 MB.
constexpr size_t kLuaPoolSize = 134217728;

class LuaPool
{
public:
  LuaPool() = default;
  ~LuaPool() { Destroy(); }
  LuaPool(const LuaPool&) = delete;
  LuaPool& operator=(const LuaPool&) = delete;

  // Takes the block and lays the pool over it; false (heap only) when either fails.
  bool Create(size_t uSize);
  // Returns the block; blocks still on the heap are the caller's.
  void Destroy();
  // Lua's allocation contract: new size 0 frees, old size 0 allocates.
  void* Realloc(void* pBlock, size_t uOldSize, size_t uNewSize);
  // True when the address lies inside the pool block.
  bool Contains(const void* p) const;
  size_t GetSize() const { return m_uSize; }

private:
  char* m_pBlock = nullptr;
  size_t m_uSize = 0;
  void* m_pPool = nullptr;
};

// The pool of the main script state.
LuaPool& GetLuaPool();

} // namespace Pelgin
