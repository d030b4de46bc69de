// The render queue: adding ops, filling records, sorting and finding
// instancing runs.
#include "Vistra/queue/rqRenderQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderOp.h"
#include "Vistra/queue/rqRenderQueueImpl.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/shader/reMaterialRecord.h"

namespace Vistra {

namespace {

// Turns ops into sorted draw records. Add settles an op's opacity and flags and puts a record into
// one or two of five lists; Fill completes it with geometry, buffers, shaders and sort key, either
// during Add or in stage 0 of Prepare. Stage 1 sorts the lists and finds the runs that can be
// drawn instanced, and it reads filled fields, so filling has to come first. Runs are appended,
// and Clear is what empties them between rounds.
std::mutex g_QueueLock;

bool SameBatch(const RenderRecord& a, const RenderRecord& b)
{
  return a.pVertexBuffer == b.pVertexBuffer && a.pIndexBuffer == b.pIndexBuffer && a.uVertexCount == b.uVertexCount &&
         a.uIndexCount == b.uIndexCount && a.uRenderFlags == b.uRenderFlags && a.pShader == b.pShader &&
         std::equal(a.uStateWords, a.uStateWords + 3, b.uStateWords) && a.pMaterial == b.pMaterial &&
         a.uSelectionId == b.uSelectionId;
}

// The translucent list's key: fixed keys at the top of the range, below them
// water, and oil spills by their state key.
uint64_t TranslucentKey(const RenderRecord& r)
{
  // Larger keys sort later. An op without depth writes keeps the maximum, depth writes take 1 off
  // and special kind 1 takes off 2 more, so a depth-writing op of that kind ends at the maximum
  // minus 3.
  uint64_t uKey = ~0ull;
  if (r.pOp->GetPassFlags() & kOpDepthWrite)
    uKey -= 1;
  if (r.pMaterial) {
    if (r.pMaterial->SpecialKind == 1)
      uKey -= 2;
    else if (r.pMaterial->SpecialKind == 4)
      uKey = r.uSortKey;
  }
  return uKey;
}

} // namespace

IRenderQueue* CreateRenderQueue(vd3d::IDirect3DDevice9* pDevice, uint32_t uOwner)
{
  // Answers null when the allocation fails, so the caller has to test the result.
  return new (std::nothrow) RenderQueue(pDevice, uOwner);
}

void SetQueueAlphaWrites(IRenderQueue& queue, bool bOn)
{
  // A queue of another type is left alone here, whereas GetRenderList casts without a check and
  // needs a RenderQueue.
  if (auto* p = dynamic_cast<RenderQueue*>(&queue))
    p->SetAlphaWrites(bOn);
}

const RenderList& GetRenderList(const IRenderQueue& queue, uint32_t uList)
{
  return static_cast<const RenderQueue&>(queue).List(uList);
}

void RenderQueue::Clear()
{
  std::lock_guard<std::mutex> lock(g_QueueLock);
  m_uOpCount = 0;
  for (RenderList& list : m_Lists) {
    // Sorted entries and runs are built from the records, so a list without records has nothing
    // else to clear.
    if (list.Records.empty())
      continue;
    list.Records.clear();
    list.Sorted.clear();
    list.Runs.clear();
  }
}

uint32_t RenderQueue::Add(IRenderOp* pOp, uint32_t uFlags, float fOpacity, bool bFillNow, uint32_t uViewSlot)
{
  int nSlot = GetFrameSlot();
  if ((pOp->GetPassFlags() & kOpDistanceFade) && pOp->GetMaterial()) {
    const MaterialRecord& m = *pOp->GetMaterial();
    // With scale -0.1 and offset 6 the fade is 1 up to distance 50, 0.5 at 55 and 0 from 60 on. It
    // can only lower the opacity asked for.
    float f = std::clamp(pOp->GetDistance(nSlot) * m.FadeScale + m.FadeOffset, 0.0f, 1.0f);
    fOpacity = std::min(fOpacity, f);
  }
  // The opacity goes first because SetRenderFlags reads it to decide on dithering. Both calls may
  // choose shaders again, so the pass shader is read only after them.
  pOp->SetOpacity(uViewSlot, fOpacity);
  pOp->SetRenderFlags(uFlags, false);
  uint32_t uPassFlags = pOp->GetPassFlags();
  bool bSplit = m_bDeferredSplit && (uPassFlags & (kOpDeferred1 | kOpDeferred2));
  int nPass = bSplit ? 1 : int(m_uPass);
  // Without a shader, for instance while a missed lookup waits for its retry, the op is left out
  // and 0 is returned.
  if (!pOp->GetPassShader(nPass))
    return 0;
  RenderRecord r;
  r.pOp = pOp;
  r.uViewSlot = uViewSlot;
  r.pShader = pOp->GetPassShader(nPass);
  if (bSplit) {
    if (uPassFlags & kOpDeferred1) {
      // The first deferred pass gets its own copy: Fill skips a record that already has buffers,
      // so a shared one would keep the data of pass 1 in the second pass.
      RenderRecord one = r;
      if (bFillNow)
        Fill(one, 1);
      m_Lists[(uPassFlags & kOpSecondStencil) ? 3 : 2].Records.push_back(one);
    }
    if (uPassFlags & kOpDeferred2) {
      r.pShader = pOp->GetPassShader(2);
      if (bFillNow)
        Fill(r, 2);
      m_Lists[4].Records.push_back(r);
    }
  } else {
    if (bFillNow)
      Fill(r, nPass);
    if (!pOp->IsTranslucent(uViewSlot))
      m_Lists[0].Records.push_back(r);
    else if (nPass != 3 || Pelgin::Var::vistra::ShadowFromTransparent != 0)
      m_Lists[1].Records.push_back(r);
  }
  ++m_uOpCount;
  m_bPendingFill = true;
  return 1;
}

void RenderQueue::Fill(RenderRecord& r, int nPass)
{
  // A record with a buffer counts as filled, which lets Prepare run over records that Add has
  // completed.
  if (r.pVertexBuffer || r.pIndexBuffer)
    return;
  IRenderOp& op = *r.pOp;
  uint32_t uFlags = op.GetRenderFlags();
  // The pass key ranks first, then the high half of the sort bias, then the render flags folded to
  // 16 bits. Key 0x20000001, bias 0x00050007 and flags 0x40002000 give 0x2000000100056000.
  r.uSortKey = (uint64_t(op.GetPassKey(nPass)) << 32) + (op.m_uSortBias & 0xFFFF0000u) +
               ((uFlags & 0xFFFF) ^ (uFlags >> 16));
  Geometry g;
  op.GetGeometry(g);
  r.uVertexCount = g.uVertexCount;
  r.pIndexBuffer = g.pIndices;
  r.uIndexCount = g.uIndexCount;
  r.uPrimitive = uint32_t(g.ePrimitive);
  r.uStartIndex = g.uStartIndex;
  if (g.pIndices) {
    r.pDeviceIB = g.pIndices->GetDeviceBuffer();
    // The buffer's offset is in bytes and an index takes two, so offset 600 moves the start by 300
    // indices. 0xFFFFFFFF means there is no offset to add.
    if (g.pIndices->GetOffset() != 0xFFFFFFFFu)
      r.uStartIndex += g.pIndices->GetOffset() / 2;
  }
  uint32_t uFirst = 0;
  op.GetVertexBuffer(r.pVertexBuffer, uFirst);
  if (r.pVertexBuffer) {
    uint32_t uOffset = r.pVertexBuffer->GetOffset();
    r.uStride = r.pVertexBuffer->GetStride();
    // In bytes: stride 32, first vertex 10 and buffer offset 4096 give 4416.
    r.uVertexOffset = r.uStride * uFirst + (uOffset == 0xFFFFFFFFu ? 0 : uOffset);
    r.pDeviceVB = r.pVertexBuffer->GetDeviceBuffer();
  }
  r.pDecl = op.GetVertexDeclaration(nPass, false);
  r.pMaterial = op.GetMaterial();
  // Kept as whole thousandths, so distance 12.5 becomes 12500 and the sort compares integers.
  r.nDepth = int32_t(op.GetDistance(GetFrameSlot()) * 1000.0f);
  r.fRadius = op.m_fSquaredRadius > 0.0f ? std::sqrt(op.m_fSquaredRadius) : 0.0f;
  r.pShader = op.GetPassShader(nPass);
  r.pInstancedShader = op.GetInstancedShader(nPass);
  r.pInstancedDecl = op.GetVertexDeclaration(nPass, true);
  r.uRenderFlags = uFlags;
  // Passes 0 and 1 draw colour: their ops carry the precise-selection id.
  r.uSelectionId = nPass <= 1 ? op.GetSelectionId() : 0xFF;
  std::copy_n(op.m_uStateWords, 3, r.uStateWords);
}

void RenderQueue::Prepare(uint32_t uStage)
{
  if (m_uOpCount == 0)
    return;
  if (uStage == 0 && m_bPendingFill) {
    // The pass for each list, matching where Add puts the records; -1 stands for the queue's own
    // pass.
    static const int kFillPass[5] = {-1, -1, 1, 1, 2};
    for (uint32_t u = 0; u < 5; ++u)
      for (RenderRecord& r : m_Lists[u].Records)
        Fill(r, kFillPass[u] < 0 ? int(m_uPass) : kFillPass[u]);
    m_bPendingFill = false;
  } else if (uStage == 1) {
    for (uint32_t u = 0; u < 5; ++u)
      if (!m_Lists[u].Records.empty()) {
        // List 1 is the translucent one and has its own key and depth order.
        Sort(m_Lists[u], u == 1);
        FindRuns(m_Lists[u]);
      }
  }
}

void RenderQueue::Sort(RenderList& list, bool bTranslucent)
{
  list.Sorted.resize(list.Records.size());
  for (uint32_t i = 0; i < list.Records.size(); ++i) {
    const RenderRecord& r = list.Records[i];
    list.Sorted[i] = {bTranslucent ? TranslucentKey(r) : r.uSortKey, uint32_t(std::abs(r.nDepth)), i};
  }
  if (bTranslucent)
    std::sort(list.Sorted.begin(), list.Sorted.end(), [](const RenderSortEntry& a, const RenderSortEntry& b) {
      if (a.uKey != b.uKey)
        return a.uKey < b.uKey;
      // Translucent records with equal keys go from far to near, so that nearer ones blend over
      // those behind.
      if (a.uDepth != b.uDepth)
        return a.uDepth > b.uDepth;
      return a.uRecord < b.uRecord;
    });
  else
    std::sort(list.Sorted.begin(), list.Sorted.end(), [](const RenderSortEntry& a, const RenderSortEntry& b) {
      if (a.uKey != b.uKey)
        return a.uKey < b.uKey;
      // Here near comes before far, which lets the depth test reject hidden pixels early.
      if (a.uDepth != b.uDepth)
        return a.uDepth < b.uDepth;
      // The record index settles ties, so equal records keep the order they were added in, which
      // std::sort alone does not promise.
      return a.uRecord < b.uRecord;
    });
}

void RenderQueue::FindRuns(RenderList& list)
{
  uint32_t uCap = GetQueueInstanceCap();
  // At least 1, whatever the setting holds.
  uint32_t uMin = uint32_t(std::max(1, int(Pelgin::Var::vistra::MinRopsToInstance)));
  uint32_t uSaved = 0, uCount = uint32_t(list.Sorted.size());
  for (uint32_t i = 0; i < uCount;) {
    const RenderRecord& first = list.Records[list.Sorted[i].uRecord];
    // Read as signed, 0xFF for no selection is -1 and passes, while ids 1 to 127 keep the op out
    // of a run.
    if (!first.pInstancedShader || int8_t(first.uSelectionId) > 0) {
      ++i;
      continue;
    }
    uint32_t uEnd = i + 1;
    // Sorting has put like records side by side, so comparing neighbours with the first is enough.
    // What exceeds the cap can start the next run.
    while (uEnd < uCount && uEnd - i < uCap && SameBatch(first, list.Records[list.Sorted[uEnd].uRecord]))
      ++uEnd;
    if (uEnd - i >= uMin) {
      list.Runs.push_back({i, uEnd});
      // A run of five records becomes one draw and saves four.
      uSaved += uEnd - i - 1;
      i = uEnd;
    } else
      ++i;
  }
  list.uSavedDraws = uSaved;
}

} // namespace Vistra
