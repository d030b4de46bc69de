// Render objects: their ops, world bounds and the transform pool.
#include "Vistra/queue/rqRenderObj.h"

#include <atomic>

#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Vistra/queue/rqRenderOp.h"

namespace Vistra {

namespace {

std::atomic<uint32_t> g_uLiveRenderObjs{0};
std::atomic<Corvel::FixedSizeAllocator*> g_pTransformPool{nullptr};
void* g_pTransformMemory = nullptr; // the pool's blocks; ours, not the pool's

} // namespace

void TransformBounds(const ObjectTransform& t, const float (&local)[4], float (&centre)[3], float& fRadius)
{
  for (int i = 0; i < 3; ++i)
    centre[i] = (local[0] * t.X[i] + local[1] * t.Y[i] + local[2] * t.Z[i]) * t.fScale + t.T[i];
  fRadius = local[3] * t.fScale;
}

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
  m_uOpCount = pFirst ? uCount : 0;
  m_uOpStride = uStride;
}

IRenderOp* IRenderObj::GetOp(uint32_t i) const
{
  return reinterpret_cast<IRenderOp*>(reinterpret_cast<char*>(m_pOps) + size_t(m_uOpStride) * i);
}

uint32_t IRenderObj::SetLightingRecord(void* pRecord)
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
  DestroyObjectTransformPool();
  g_pTransformPool.store(Corvel::CreateFixedSizeAllocator(uint32_t(sizeof(ObjectTransform)), uCount,
                                                          &g_pTransformMemory, "ObjectTransform", 128));
}

void DestroyObjectTransformPool()
{
  delete g_pTransformPool.exchange(nullptr);
  Corvel::MemFree(g_pTransformMemory);
  g_pTransformMemory = nullptr;
}

Corvel::FixedSizeAllocator* GetObjectTransformPool() { return g_pTransformPool.load(); }

ObjectTransform* AllocObjectTransform()
{
  Corvel::FixedSizeAllocator* pPool = g_pTransformPool.load();
  return pPool ? static_cast<ObjectTransform*>(pPool->Alloc(uint32_t(sizeof(ObjectTransform)))) : nullptr;
}

void FreeObjectTransform(ObjectTransform* p)
{
  if (Corvel::FixedSizeAllocator* pPool = g_pTransformPool.load())
    pPool->Free(p);
}

} // namespace Vistra
