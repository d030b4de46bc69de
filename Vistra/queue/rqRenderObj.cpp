// Render objects: their ops, world bounds and the transform pool.
#include "Vistra/queue/rqRenderObj.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Vistra/queue/rqRenderOp.h"

namespace Vistra {

namespace {

// Holds back the destruction of render objects until a flush: Destroy pushes the object with an
// extra reference, and FlushRenderObjReleases later drops it. The per-op setters walk the array
// described to SetOps by first pointer, count and byte stride, so they reach only ops attached
// beforehand. Transform blocks come from one pool behind an atomic pointer, and until that pool is
// created AllocObjectTransform answers null.
std::atomic<uint32_t> g_uLiveRenderObjs{0};
std::atomic<Corvel::FixedSizeAllocator*> g_pTransformPool{nullptr};
void* g_pTransformMemory = nullptr; // the pool's blocks; ours, not the pool's
std::mutex g_ReleaseLock;
std::vector<IRenderObj*> g_Releases; // one reference each

} // namespace

void TransformBounds(const ObjectTransform& t, const float (&local)[4], float (&centre)[3], float& fRadius)
{
  // With identity rows, scale 3 and T = (10, 0, 0), the local sphere {1, 0, 0, 2} gets centre (13,
  // 0, 0) and radius 6.
  for (int i = 0; i < 3; ++i)
    centre[i] = (local[0] * t.X[i] + local[1] * t.Y[i] + local[2] * t.Z[i]) * t.fScale + t.T[i];
  fRadius = local[3] * t.fScale;
}

void ObjectTransform::UpdateMatrix()
{
  const float* rows[3] = {X, Y, Z};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      World[r * 4 + c] = rows[r][c] * fScale;
    World[r * 4 + 3] = 0.0f;
  }
  World[12] = T[0], World[13] = T[1], World[14] = T[2], World[15] = 1.0f;
}

void PushRenderObjRelease(IRenderObj* pObj)
{
  // The list's reference is taken before the object is visible in the list, so a flush on another
  // thread cannot drop it first.
  pObj->AddRef();
  std::lock_guard<std::mutex> lock(g_ReleaseLock);
  g_Releases.push_back(pObj);
}

uint32_t FlushRenderObjReleases()
{
  std::vector<IRenderObj*> list;
  {
    std::lock_guard<std::mutex> lock(g_ReleaseLock);
    // Swapping keeps the lock short and lets Release run outside it; a destructor that pushes
    // another object would otherwise lock the same mutex twice.
    list.swap(g_Releases);
  }
  for (IRenderObj* p : list)
    p->Release();
  return uint32_t(list.size());
}

void IRenderObj::Destroy() { PushRenderObjRelease(this); }

IRenderObj::IRenderObj() { g_uLiveRenderObjs.fetch_add(1); }

IRenderObj::~IRenderObj() { g_uLiveRenderObjs.fetch_sub(1); }

uint32_t IRenderObj::GetLiveCount() { return g_uLiveRenderObjs.load(); }

void IRenderObj::FrameUpdate()
{
  if (m_pTransform)
    TransformBounds(*m_pTransform, GetLocalBounds(), m_fWorldCentre, m_fWorldRadius);
}

void IRenderObj::SetOps(IRenderOp* pFirst, uint32_t uCount, uint32_t uStride)
{
  m_pOps = pFirst;
  // A null array forces the count to 0, which makes the loops over the ops do nothing.
  m_uOpCount = pFirst ? uCount : 0;
  m_uOpStride = uStride;
}

IRenderOp* IRenderObj::GetOp(uint32_t i) const
{
  // The step is in bytes because the ops are of a derived type that may be larger than IRenderOp:
  // with stride 400, op 2 starts 800 bytes in.
  return reinterpret_cast<IRenderOp*>(reinterpret_cast<char*>(m_pOps) + size_t(m_uOpStride) * i);
}

uint32_t IRenderObj::SetLightingRecord(ObjectRecord* pRecord)
{
  for (uint32_t i = 0; i < m_uOpCount; ++i)
    GetOp(i)->m_pLightingRecord = pRecord;
  return m_uOpCount;
}

void IRenderObj::SetLayer(uint32_t uLayer)
{
  for (uint32_t i = 0; i < m_uOpCount; ++i)
    GetOp(i)->SetLayer(uLayer);
}

void IRenderObj::SetSquaredRadius(float fSquared)
{
  for (uint32_t i = 0; i < m_uOpCount; ++i)
    GetOp(i)->m_fSquaredRadius = fSquared;
}

void CreateObjectTransformPool(uint32_t uCount)
{
  // The old pool must go first, since creating the new one overwrites the only pointer to the old
  // memory.
  DestroyObjectTransformPool();
  g_pTransformPool.store(Corvel::CreateFixedSizeAllocator(uint32_t(sizeof(ObjectTransform)), uCount,
                                                          &g_pTransformMemory, "ObjectTransform", 128));
}

void DestroyObjectTransformPool()
{
  // The pointer is cleared before the memory goes, so later calls find no pool. Blocks still held
  // become invalid here.
  delete g_pTransformPool.exchange(nullptr);
  Corvel::MemFree(g_pTransformMemory);
  g_pTransformMemory = nullptr;
}

Corvel::FixedSizeAllocator* GetObjectTransformPool() { return g_pTransformPool.load(); }

ObjectTransform* AllocObjectTransform()
{
  Corvel::FixedSizeAllocator* pPool = g_pTransformPool.load();
  void* p = pPool ? pPool->Alloc(uint32_t(sizeof(ObjectTransform))) : nullptr;
  // Constructing in place restores the default values, so a reused block also starts with NaN as
  // its x position.
  return p ? new (p) ObjectTransform : nullptr;
}

void FreeObjectTransform(ObjectTransform* p)
{
  if (Corvel::FixedSizeAllocator* pPool = g_pTransformPool.load())
    pPool->Free(p);
}

} // namespace Vistra
