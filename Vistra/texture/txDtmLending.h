// Streaming's memory lending: a block of system memory that scripts may ask
// streaming to give up for a while. A yield empties the slots and opens a
// pool over the block; a reclaim drops the pool and rebuilds the slots. While
// the pool exists, a script allocation hook places blocks of 512 KB or more
// in it. The shipped engine has no block to lend (SetLentBlock is never
// called outside tests), so every yield and reclaim is answered at once.
//
// Threads: requests, the hook and UseAsLuaAllocator on the script thread;
// FrameStep on the render thread between frames. The pool is guarded by a
// lock of its own; the request words are atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Corvel/mem/memTLSF.h"

struct lua_State;

namespace Vistra {

class DtmLending
{
public:
  static constexpr size_t kLuaThreshold = 0x80000; // script blocks of this size or more use lent memory

  DtmLending() = default;
  ~DtmLending();
  DtmLending(const DtmLending&) = delete;
  DtmLending& operator=(const DtmLending&) = delete;

  // The block that can be lent (8-byte aligned; null and 0: none).
  void SetLentBlock(void* pBase, uint32_t uBytes);
  // Memory from the pool; null without one.
  void* AllocLent(size_t uBytes);
  // True when the address lies in the lent block and went back to the pool.
  bool FreeLent(void* p);
  bool MemoryYielded() const;
  int32_t LentBytes() const { return m_nLentBytes.load(); }

  // Script thread; true when the event is to be posted now. Below 1 a yield
  // asks for the whole block less the magnitude.
  bool RequestMemoryYield(int32_t nBytes);
  bool RequestMemoryReclaim();

  // Render thread, between frames: a pending yield (flush, open the pool) or
  // else a pending reclaim (drop the pool, rebuild the slots), each followed
  // by its event.
  void FrameStep(const std::function<void()>& flush, const std::function<void()>& reset,
                 const std::function<void(const char*)>& post);

  // Installs or removes the script allocation hook on the state; false when
  // the call changed nothing (already so, or blocks still lent).
  bool UseAsLuaAllocator(lua_State* L, bool bOn);
  // While set the hook passes every request through: the script host sets
  // it while a state's string table allocates its bucket array, which the
  // state keeps for good and so must never be placed in a lent block.
  static bool PassThrough();

private:
  static void* LuaAlloc(void* pUser, void* p, size_t uOld, size_t uNew);
  void* Allocate(void* p, size_t uOld, size_t uNew);
  bool InBlock(const void* p) const;
  void Yield(const std::function<void()>& flush, const std::function<void(const char*)>& post);
  void Reclaim(const std::function<void()>& reset, const std::function<void(const char*)>& post);

  void* m_pBase = nullptr;
  uint32_t m_uSize = 0;
  std::atomic<uint32_t> m_uYieldRequest{0};
  std::atomic<bool> m_bReclaimPending{false};
  mutable std::mutex m_PoolLock;
  tlsf_t m_Pool = nullptr;
  std::atomic<int32_t> m_nLentBytes{0};
  // The state's own allocator while the hook is installed.
  using AllocFn = void* (*)(void*, void*, size_t, size_t);
  AllocFn m_pStoredAlloc = nullptr;
  void* m_pStoredUser = nullptr;
};

} // namespace Vistra
