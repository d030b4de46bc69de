// The particle frame hand-over: the pending list, the submission after each
// view's visit, and the flip at the next frame start.
#include "Vistra/particles/parHandOver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Vistra/engine/enFrameWork.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDynVBStack.h"

namespace Vistra::Particles {

namespace {

struct PendingRecord
{
  ParRenderObj* pObj;
  IRenderQueue* pQueue;
  float fValue;
  uint32_t uView;
};

constexpr size_t kPendingRoom = 3000;
std::vector<PendingRecord> s_Pending;
std::vector<ParRenderObj*> s_Scratch;
int32_t s_nParity = 0;

// The distinct objects of the pending list, in pointer order.
void CollectDistinct()
{
  s_Scratch.clear();
  for (const PendingRecord& r : s_Pending)
    s_Scratch.push_back(r.pObj);
  std::sort(s_Scratch.begin(), s_Scratch.end());
  s_Scratch.erase(std::unique(s_Scratch.begin(), s_Scratch.end()), s_Scratch.end());
}

bool NeedsRebuild(const ParRenderObj& obj)
{
  const IRenderObj* pInstance = obj.GetInstance();
  if (!pInstance || !obj.IsBuilt())
    return true;
  int32_t nLast = pInstance->GetLastStepTime();
  return obj.GetBuiltStepTime() < nLast || nLast + 5000 < obj.GetBuiltStepTime();
}

// Keeps the particles drawn this frame within the budget: shares out the
// budget by the instances' counts, and no instance may keep more than the
// sort array holds.
void ThinAndBuild(int32_t nBudget, const Corvel::Mat4F& view)
{
  int64_t nTotal = 0;
  for (ParRenderObj* pObj : s_Scratch)
    if (pObj->GetInstance())
      nTotal += pObj->GetInstance()->GetParticleCount();
  nTotal = std::max<int64_t>(nTotal, nBudget);
  for (ParRenderObj* pObj : s_Scratch) {
    if (IRenderObj* pInstance = pObj->GetInstance()) {
      pInstance->Thin(uint32_t(nBudget), uint32_t(std::min<int64_t>(nTotal, INT32_MAX)));
      if (pInstance->GetParticleCount() > nBudget)
        pInstance->Thin(uint32_t(nBudget), uint32_t(pInstance->GetParticleCount()));
    }
    pObj->BuildVertices(view);
  }
}

void UploadParity(ParRenderer& renderer)
{
  IDynVbStack* pStack = renderer.GetStack(s_nParity);
  if (!pStack)
    return;
  VertexBuffer& backing = pStack->GetBackingBuffer();
  if (!backing.GetDeviceBuffer())
    return;
  QueueBufferUpload(&backing, 0, 2, int32_t(backing.GetCount()), renderer.GetCpuArray(s_nParity), 0,
                    IsQueueRenderThread());
}

} // namespace

void RecordPending(ParRenderObj* pObj, IRenderQueue* pQueue, float fValue, uint32_t uView)
{
  if (s_Pending.size() == s_Pending.capacity())
    s_Pending.reserve(s_Pending.capacity() + s_Pending.capacity() / 2 + 1);
  s_Pending.push_back({pObj, pQueue, fValue, uView});
}

void ForgetPending(ParRenderObj* pObj)
{
  std::erase_if(s_Pending, [pObj](const PendingRecord& r) { return r.pObj == pObj; });
}

void ResetPending()
{
  s_Pending.clear();
  if (s_Pending.capacity() < kPendingRoom)
    s_Pending.reserve(kPendingRoom);
}

uint32_t GetPendingCount() { return uint32_t(s_Pending.size()); }

int32_t GetParticleParity() { return s_nParity; }

void SubmitPending(uint32_t uPass, int32_t nViews, const Corvel::Mat4F& view, const Corvel::Vec3F& eye,
                   int32_t nRecord)
{
  ParRenderer* pRenderer = GetParRenderer();
  int32_t nBudget = pRenderer ? pRenderer->GetBudget() : 0;
  if (nBudget == 0)
    return;
  ParticleGuard lock(g_csParticleRender);
  bool bDirty = false;
  for (const PendingRecord& r : s_Pending)
    bDirty = bDirty || NeedsRebuild(*r.pObj);
  if (nViews > 1)
    bDirty = uPass == 0;
  CollectDistinct();
  for (ParRenderObj* pObj : s_Scratch)
    pObj->UseRecord(nRecord);
  if (bDirty)
    ThinAndBuild(nBudget, view);
  for (const PendingRecord& r : s_Pending) {
    if (!r.pObj->IsBuilt())
      r.pObj->BuildVertices(view);
    r.pObj->Submit(r.pQueue, uPass, r.fValue, r.uView, eye);
  }
  ParticleStats& stats = GetParticleStats();
  if (uPass == 0) {
    ++stats.nFrames0;
    ++stats.nFrames1;
  }
  UploadParity(*pRenderer);
}

// Objects whose instance a reload changed get new ops here; the old ones
// are kept until no queue can hold them.
void BeginRenderFrame()
{
  for (ParRenderObj* pObj : ParticleRenderObjects()) {
    pObj->AgeRetiredOps();
    pObj->RebuildIfChanged();
    pObj->ReleaseFrontBuffers();
  }
  s_nParity = (s_nParity + 1) % 2;
}

// An object recorded by several views is flipped once: a second flip would
// find its back copy gone and leave nothing to draw.
void FlushPending()
{
  ParticleGuard lock(g_csParticleRender);
  CollectDistinct();
  for (ParRenderObj* pObj : s_Scratch)
    pObj->FlipFrame();
  ResetPending();
}

} // namespace Vistra::Particles

namespace Vistra {

void ParRenderObj::FlipFrame()
{
  std::copy_n(m_BackSphere, 4, m_FrontSphere);
  std::copy_n(m_BackBox, 6, m_FrontBox);
  ParRenderOp* pOps = RecordOps();
  for (uint32_t i = 0; i < m_uOps; ++i)
    pOps[i].FlipFrame();
}

void ParRenderObj::ReleaseFrontBuffers()
{
  for (uint32_t i = 0; i < 2 * m_uOps; ++i)
    m_Ops[i].ReleaseFront();
  m_bBuilt = false;
}

void ParRenderObj::Submit(IRenderQueue* pQueue, uint32_t, float fValue, uint32_t uView, const Corvel::Vec3F& eye)
{
  Corvel::Mat4F world = WorldMatrix();
  FrameUpdate();
  ParticleStats& stats = GetParticleStats();
  stats.nVisible += 1;
  if (!m_pInstance)
    return;
  stats.nVisibleParticles += m_pInstance->GetParticleCount();
  if (m_uOps == 0 || m_nBuiltStep == 0 || !pQueue)
    return;
  Corvel::Mat4F t = m_pInstance->GetTransform();
  float dx = t.m[3][0] - eye.x, dy = t.m[3][1] - eye.y, dz = t.m[3][2] - eye.z;
  float fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!std::isfinite(fDistance))
    fDistance = 0.0f; // no camera yet: the drawing order alone sorts
  bool bQueued = false;
  ParRenderOp* pOps = RecordOps();
  for (uint32_t i = 0; i < m_uOps; ++i) {
    ParRenderOp& op = pOps[i];
    op.m_fSquaredRadius = m_fWorldRadius * m_fWorldRadius;
    if (op.Back.uCount == 0 || !op.BackVB.GetDeviceBuffer())
      continue;
    op.Prepare(fDistance, world);
    bQueued = pQueue->Add(&op, op.GetRenderFlags(), fValue, false, uView) != 0 || bQueued;
  }
  if (bQueued)
    stats.nVisibleQueued += 1;
}

} // namespace Vistra
