// Chunked block pool of model render objects.
#include "Vistra/granny/grnObjectPool.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Without address checking both macros just discard their arguments, so the pool code can call
// them unconditionally.
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include "Corvel/core/crStats.h"
#include "Vistra/granny/grnRenderObj.h"

namespace Vistra {

namespace {

constexpr size_t kObjBlockAlign = alignof(std::max_align_t);
// Rounds the object size up to the alignment so that every block in a chunk starts aligned: with
// an alignment of 16, a 200-byte object gets (200 + 15) / 16 * 16 = 208 bytes. This also makes the
// chunk size a multiple of the alignment, as aligned_alloc requires.
constexpr size_t kObjBlockSize = (sizeof(GrannyRenderObj) + kObjBlockAlign - 1) / kObjBlockAlign * kObjBlockAlign;
constexpr size_t kObjChunkBytes = kObjBlockSize * GrannyObjectPool::kBlocksPerChunk;

// Blocks enter m_Free in Grow, leave through Take and come back through Give; chunks return to the
// heap only in ReleaseIfUnused. m_Lock guards the lists and counters. Grow and Owns do not lock,
// so their callers must already hold it.
class ObjectPool final : public Corvel::StatsSender
{
public:
  ObjectPool() : StatsSender(2700) {}

  void* Take(size_t uSize);
  bool Give(void* p);
  bool ReleaseIfUnused();
  uint32_t PrintStats(float, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  std::mutex m_Lock;
  std::vector<char*> m_Chunks; // sorted by address
  std::vector<void*> m_Free;
  uint32_t m_uUsed = 0, m_uPeak = 0;

private:
  bool Grow();
  bool Owns(const void* p) const;
};

// Lives for the process: objects may be dropped by static destructors after
// every engine part has stopped.
ObjectPool& ObjPool()
{
  static ObjectPool* s_pPool = new ObjectPool();
  return *s_pPool;
}

bool ObjectPool::Grow()
{
  char* pChunk = static_cast<char*>(std::aligned_alloc(kObjBlockAlign, kObjChunkBytes));
  if (!pChunk)
    return false;
  // Inserting at the upper bound keeps the chunks in address order, which the binary search in
  // Owns depends on.
  m_Chunks.insert(std::upper_bound(m_Chunks.begin(), m_Chunks.end(), pChunk, std::less<>()), pChunk);
  // Taken from the back: the first block of the chunk goes out first.
  for (uint32_t i = GrannyObjectPool::kBlocksPerChunk; i-- > 0;)
    m_Free.push_back(pChunk + i * kObjBlockSize);
  // The whole chunk starts out poisoned; Take opens one block at a time, so touching a block that
  // is not handed out is reported.
  ASAN_POISON_MEMORY_REGION(pChunk, kObjChunkBytes);
  return true;
}

bool ObjectPool::Owns(const void* p) const
{
  // Finds the first chunk that starts above p; only the one before it can contain p. With chunks
  // at 0x1000 and 0x9000, p = 0x9000 yields the end, and the step back lands on 0x9000.
  auto it = std::upper_bound(m_Chunks.begin(), m_Chunks.end(), p, std::less<>());
  if (it == m_Chunks.begin())
    return false;
  const char* pChunk = *(it - 1);
  const size_t uOffset = size_t(static_cast<const char*>(p) - pChunk);
  // The remainder test turns away pointers into the middle of a block.
  return uOffset < kObjChunkBytes && uOffset % kObjBlockSize == 0;
}

void* ObjectPool::Take(size_t uSize)
{
  if (uSize > kObjBlockSize)
    return nullptr;
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Free.empty() && !Grow())
    return nullptr;
  void* p = m_Free.back();
  m_Free.pop_back();
  // The count is raised before the comparison, so the peak includes the block now going out.
  m_uPeak = std::max(m_uPeak, ++m_uUsed);
  ASAN_UNPOISON_MEMORY_REGION(p, kObjBlockSize);
  return p;
}

bool ObjectPool::Give(void* p)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!p || !Owns(p))
    return false;
  // A block handed back twice would go out twice.
  assert(std::find(m_Free.begin(), m_Free.end(), p) == m_Free.end());
  ASAN_POISON_MEMORY_REGION(p, kObjBlockSize);
  m_Free.push_back(p);
  --m_uUsed;
  return true;
}

bool ObjectPool::ReleaseIfUnused()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_uUsed)
    return false;
  for (char* pChunk : m_Chunks) {
    // Blocks on the free list are still poisoned, so the chunk is opened up before the heap gets
    // it back.
    ASAN_UNPOISON_MEMORY_REGION(pChunk, kObjChunkBytes);
    std::free(pChunk);
  }
  m_Chunks.clear();
  m_Free.clear();
  return true;
}

uint32_t ObjectPool::PrintStats(float, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  if (nLevel < 1)
    return 0;
  std::lock_guard<std::mutex> lock(m_Lock);
  const uint32_t uCount = uint32_t(m_Chunks.size()) * GrannyObjectPool::kBlocksPerChunk;
  return FormatStats(pBuffer, uSize, "GrannyRenderObj: %u/%u (max %u)\n", m_uUsed, uCount, m_uPeak);
}

} // namespace

namespace GrannyObjectPool {

void* Take(size_t uSize) { return ObjPool().Take(uSize); }
bool Give(void* p) { return ObjPool().Give(p); }
bool ReleaseIfUnused() { return ObjPool().ReleaseIfUnused(); }

uint32_t GetUsedCount()
{
  std::lock_guard<std::mutex> lock(ObjPool().m_Lock);
  return ObjPool().m_uUsed;
}

uint32_t GetBlockCount()
{
  std::lock_guard<std::mutex> lock(ObjPool().m_Lock);
  return uint32_t(ObjPool().m_Chunks.size()) * kBlocksPerChunk;
}

uint32_t GetPeakCount()
{
  std::lock_guard<std::mutex> lock(ObjPool().m_Lock);
  return ObjPool().m_uPeak;
}

} // namespace GrannyObjectPool

void* GrannyRenderObj::operator new(size_t uSize)
{
  void* p = GrannyObjectPool::Take(uSize);
  // Take answers null both for an oversized request and for a failed chunk allocation; a new
  // expression needs the exception instead.
  if (!p)
    throw std::bad_alloc();
  return p;
}

void GrannyRenderObj::operator delete(void* p)
{
  // Deleting null is legal and counts as ours without asking the pool.
  const bool bOurs = !p || GrannyObjectPool::Give(p);
  assert(bOurs && "a model render object outside the pool");
  (void)bOurs;
}

} // namespace Vistra
