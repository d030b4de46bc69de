// Drawing one list of the render queue: fixed states, state words applied
// only where they changed, geometry bound only when it differs, effects
// begun once per run of equal shaders, instanced runs, stencil references
// and texture requests.
#include <algorithm>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/queue/rqRenderOp.h"
#include "Vistra/queue/rqRenderQueueImpl.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Walks a list's sort entries and turns single records and instanced runs into device calls.
// RenderPart calls BeginList, then DrawSingle or DrawRun for what it does not skip, then EndList.
// A DrawState shadows what the device was last told, so later steps send only differences; this
// works only while BeginList's fixed states agree with the DrawState's starting values and nothing
// else changes the shadowed states between draws. The masks here, one per pass, limit which bits
// of a state word reach ApplyState.
constexpr uint32_t kPassStateMask[4] = {0x000DF07F, 0x00FDD07F, 0x000DE07F, 0x000DF07F};
// State word bits: depth writes, alpha blending, colour writes.
constexpr uint32_t kZWrite = 1u << 12, kBlend = 1u << 14, kColourWrite = 1u << 20;

DWORD FloatBits(float f)
{
  DWORD u;
  memcpy(&u, &f, 4);
  return u;
}

// The scene renderer's lighting upload for ops whose state asks for it; none yet.
bool WantsObjectLighting(uint32_t uWord) { return (uWord & 0xF80) || (uWord & 0x20000); }

} // namespace

struct RenderQueue::DrawState
{
  int nPass = 0;
  uint32_t uList = 0;
  uint32_t uMask = 0;
  // Which of a record's three state words this list reads; BeginList picks it from the pass.
  int nWordIndex = 1;
  uint32_t uApplied = 0;
  // Bits that differed at the latest ApplyState; the stencil step of the same draw reads them
  // afterwards.
  uint32_t uChanged = 0;
  Shader* pShader = nullptr;
  IDirect3DVertexBuffer9* pLastVB = nullptr;
  uint32_t uLastOffset = 0;
  uint32_t uLastStride = 0;
  IDirect3DIndexBuffer9* pLastIB = nullptr;
  IDirect3DVertexDeclaration9* pLastDecl = nullptr;
  // Starts equal to the reference BeginList sets on the device, so a first reference of 0 needs no
  // call.
  uint32_t uStencilRef = 0;
  bool bMirrored = false; // the view's cull mode is counter-clockwise: ops cull the other winding
  uint8_t uLastSelection = 0xFF;
  bool bPrecise = false;
  const MaterialRecord* pLastMaterial = nullptr;
  // Tells "no record yet" from a record without a material: pLastMaterial is null in both cases.
  bool bHadRecord = false;
  float fFactor = 1.0f;
  float fPending = 0.0f;
};

void RenderQueue::BeginList(DrawState& s, uint32_t uList)
{
  s.uList = uList;
  // Lists 0 and 1 follow the queue's pass; lists 2 and 3 are fixed to pass 1 and list 4 to pass 2,
  // whatever SetPass chose.
  s.nPass = uList <= 1 ? int(m_uPass) : uList <= 3 ? 1 : 2;
  // Bits outside the mask keep the fixed state set below for the whole list. Pass 1 leaves out bit
  // 13, so its alpha test stays off; pass 2 leaves out bit 12, so it writes no depth; only pass 1
  // keeps bits 20-23, the colour writes and the class.
  s.uMask = kPassStateMask[s.nPass];
  const StandardParams* pBlock = GetCurrentStandardParams();
  s.bMirrored = pBlock && pBlock->CullMode == D3DCULL_CCW;
  // With bits 5-6 masked out, every op's cull index is 0, which is D3DCULL_NONE.
  if (Pelgin::Var::vistra::ForceTwoSidedMode != 0)
    s.uMask &= ~0x60u;
  DWORD uColor = s.nPass == 1 || (s.nPass == 0 && m_bAlphaWrites) ? 0xF : 0x7;
  if (s.nPass == 3)
    uColor = Pelgin::Var::vistra::Esm != 0 || GetShadowPassWritesColour() ? 0x7 : 0x0;
  s.nWordIndex = s.nPass == 3 ? 0 : s.nPass == 2 ? (Pelgin::Var::vistra::UseDepthFuncEqualIn2ndPass != 0 ? 2 : 1) : 1;
  IDirect3DDevice9* d = m_pDevice;
  d->SetRenderState(D3DRS_COLORWRITEENABLE, uColor);
  d->SetRenderState(D3DRS_COLORWRITEENABLE1, uColor);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetRenderState(D3DRS_ALPHAREF, 0x80);
  // From here on the states match a state word of 0, the start ApplyState compares with. Changing
  // one of them without changing uApplied would make ApplyState skip a call that is needed.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // The state word's bit 15 starts clear below: an op of an earlier list
  // (particles) may have left separate alpha blending on.
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(0.0f));
  d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(0.0f));
  // In pass 1 this gives 0x300000, matching the 0xF colour mask set above: a word with both bits
  // needs no call, one with bit 20 alone switches alpha off. In the other passes it is 0 and the
  // masked words never hold these bits, so the colour mask above stays in force.
  s.uApplied = s.uMask & 0x300000;
  // Selectable objects tag their pixels in the colour passes of the normal
  // lists and in the second deferred list; shadow passes never do.
  const bool bTagging = uList <= 1 ? s.nPass != 3 : s.nPass == 1;
  s.bPrecise = bTagging && Pelgin::Var::vistra::EnablePreciseSelection != 0;

  d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  d->SetRenderState(D3DRS_STENCILREF, 0);
  d->SetRenderState(D3DRS_STENCILMASK, 0xFF);
  d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
  if (uList == 2) {
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
  } else if (uList == 3) {
    // The device compares (reference & 3) with (stored & 3), so an op of class 1 passes over
    // pixels holding 0 or 1 and fails over 2 or 3.
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILMASK, 3);
    if (s.bPrecise) {
      // Keeps the two class bits this list tests out of reach, so tagging a pixel cannot change
      // the result for a later op.
      d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFC);
      d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    }
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
  } else if (uList <= 1 && s.bPrecise) {
    // Bits 3..7 take the candidate's table index; other ops write 0 there.
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFC);
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
  } else {
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILENABLE, 0);
  }
  // Comes last because it overrides whichever branch above enabled the stencil.
  if (Pelgin::Var::vistra::TurnOffStencil != 0)
    d->SetRenderState(D3DRS_STENCILENABLE, 0);
}

// Sends only the states whose bits differ between w and the last applied word. With 0x1000
// applied, a word of 0x3000 differs in bit 13 alone and costs one call, the alpha test.
void RenderQueue::ApplyState(DrawState& s, uint32_t w)
{
  uint32_t c = w ^ s.uApplied;
  // Stored before the early return, so an unchanged word leaves 0 here and not the bits of an
  // earlier draw.
  s.uChanged = c;
  if (!c)
    return;
  IDirect3DDevice9* d = m_pDevice;
  static const DWORD kZFunc[4] = {D3DCMP_LESSEQUAL, D3DCMP_EQUAL, D3DCMP_GREATEREQUAL, D3DCMP_LESSEQUAL};
  static const DWORD kCull[4] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW, D3DCULL_NONE};
  if (c & (1u << 12))
    d->SetRenderState(D3DRS_ZWRITEENABLE, (w >> 12) & 1);
  if (c & (3u << 18))
    d->SetRenderState(D3DRS_ZFUNC, kZFunc[(w >> 18) & 3]);
  if (c & (3u << 5)) {
    uint32_t uCull = (w >> 5) & 3;
    // A mirrored view turns every triangle's winding round on screen.
    if (s.bMirrored && (uCull == 1 || uCull == 2))
      uCull = 3 - uCull;
    d->SetRenderState(D3DRS_CULLMODE, kCull[uCull]);
  }
  if (c & (1u << 13))
    d->SetRenderState(D3DRS_ALPHATESTENABLE, (w >> 13) & 1);
  if (c & (1u << 14)) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, (w >> 14) & 1);
    // The reference follows blending: with the GREATER test, blended ops drop only alpha 0, the
    // others everything up to 0x80.
    d->SetRenderState(D3DRS_ALPHAREF, (w & (1u << 14)) ? 0 : 0x80);
  }
  if (c & (3u << 20)) {
    // Reached only in pass 1, the one pass whose mask keeps bits 20-21. The second target writes
    // red, green and blue regardless of bit 20.
    d->SetRenderState(D3DRS_COLORWRITEENABLE, ((w & (1u << 20)) ? 0x7 : 0) | ((w & (1u << 21)) ? 0x8 : 0));
    d->SetRenderState(D3DRS_COLORWRITEENABLE1, 0x7 | ((w & (1u << 21)) ? 0x8 : 0));
  }
  if (c & (1u << 15))
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, (w >> 15) & 1);
  uint32_t k = w & 0x1F;
  if ((c & (0x1Fu | (1u << 16))) && k >= 1) {
    IShadowBias& table = GetShadowBiasTable();
    if (k - 1 < table.GetCount()) {
      const ShadowBiasEntry& e = table.GetEntry(k - 1);
      // Bit 16 picks the pair: index 2 with the bit set reads fBias[1] and fSlope[1] of entry 1.
      // Only the constant bias is scaled, not the slope.
      int nPair = (w >> 16) & 1;
      d->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(e.fBias[nPair] * m_fDepthBiasScale));
      d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(e.fSlope[nPair]));
    }
  }
  s.uApplied = w;
}

// Gathers the highest priority over a run of equal materials and sends it when the material
// changes; the last run has no successor, so EndList sends it.
void RenderQueue::RequestTextures(DrawState& s, const RenderRecord& r)
{
  if (!s.bHadRecord || r.pMaterial != s.pLastMaterial) {
    if (s.fPending > 0.0f && s.pLastMaterial)
      RequestMaterialTextures(s.pLastMaterial, s.fPending);
    s.fPending = 0.0f;
    s.fFactor = r.pMaterial ? r.pMaterial->TextureRequestFactor : 1.0f;
    s.pLastMaterial = r.pMaterial;
    s.bHadRecord = true;
  }
  // Distance to the object's sphere, not its centre, and at least 1, so a camera inside the sphere
  // gives no zero or negative divisor. Depth 5000 and radius 1 give 4.
  float d = std::max(1.0f, float(r.nDepth) * 0.001f - r.fRadius);
  // Only the factor's sign counts: a negative one replaces the radius by a fixed 10. At width
  // 1920, scale 1 and distance 4, a radius of 1 gives priority 480, a negative factor 4800.
  float fSize = s.fFactor < 0.0f ? 10.0f : r.fRadius;
  float p = GetQueuePixelWidth() * fSize / (m_fTextureRequestScale * d);
  s.fPending = std::max(s.fPending, p);
}

// Closes the running effect before opening the next; null only closes, which is how EndList
// finishes the list. Only pass 0 of an effect is begun, and it stays open over all draws of the
// run.
void RenderQueue::SwitchShader(DrawState& s, Shader* pShader)
{
  if (pShader == s.pShader)
    return;
  if (s.pShader) {
    s.pShader->EndPass();
    s.pShader->EndShader();
  }
  s.pShader = pShader;
  if (pShader) {
    pShader->BeginShader();
    pShader->SetStandardParams();
    if (pShader->GetPassCount() > 0)
      pShader->BeginPass(0);
  }
}

// Offset and stride are compared along with the buffer, as records may share one buffer at
// different offsets. The start index is not compared: it travels with each draw call. An op that
// binds stream 0, indices or a declaration itself would go unnoticed here.
void RenderQueue::BindGeometry(DrawState& s, const RenderRecord& r, IDirect3DVertexDeclaration9* pDecl)
{
  if (r.pDeviceVB != s.pLastVB || r.uVertexOffset != s.uLastOffset || r.uStride != s.uLastStride) {
    m_pDevice->SetStreamSource(0, r.pDeviceVB, r.uVertexOffset, r.uStride);
    s.pLastVB = r.pDeviceVB;
    s.uLastOffset = r.uVertexOffset;
    s.uLastStride = r.uStride;
  }
  if (r.pDeviceIB != s.pLastIB) {
    m_pDevice->SetIndices(r.pDeviceIB);
    s.pLastIB = r.pDeviceIB;
  }
  if (pDecl != s.pLastDecl) {
    m_pDevice->SetVertexDeclaration(pDecl);
    s.pLastDecl = pDecl;
  }
}

// State bits and the op's per-draw parameters; answers the masked state word.
uint32_t RenderQueue::SetupOpState(DrawState& s, const RenderRecord& r, Shader* pShader, int nInstanced)
{
  uint32_t uWord = r.uStateWords[s.nWordIndex];
  uint32_t w = uWord & s.uMask;
  ApplyState(s, w);
  // A run has already set its parameters through SetupShaderInstanced, so the per-op setup is for
  // single draws only.
  if (!nInstanced)
    r.pOp->SetupShader(pShader, 0, r.uViewSlot);
  // Tests the unmasked word: bits 7-11 and 17 are in none of the pass masks, so w could never ask
  // for lighting.
  if (r.pOp->m_pLightingRecord && WantsObjectLighting(uWord))
    UploadObjectLighting(pShader, uWord, r.pOp->m_pLightingRecord);
  // SwitchShader has already begun the pass, so parameters set since then must be committed before
  // the draw call.
  pShader->CommitChanges();
  return w;
}

void RenderQueue::DrawSingle(DrawState& s, const RenderRecord& r, Shader* pShader)
{
  BindGeometry(s, r, r.pDecl);
  uint32_t w = SetupOpState(s, r, pShader, 0);
  // Twelve indices make 10 triangles as a strip and 4 as a list. The subtraction is unsigned, so a
  // strip needs at least 2 indices.
  uint32_t uPrims = r.uPrimitive == D3DPT_TRIANGLESTRIP ? r.uIndexCount - 2 : r.uIndexCount / 3;
  // Must follow SetupOpState, whose ApplyState call sets uChanged. Bits 22-23 survive only pass
  // 1's mask, so in other passes only a new selection id leads here.
  if ((s.bPrecise && r.uSelectionId != s.uLastSelection) || (s.uChanged & (3u << 22))) {
    // Only ids the read-back can tell apart are written: a table index of
    // 32 or more would wrap into the bits of a smaller one. The op's class
    // (word bits 22-23) goes into the two bits the lists' stencil mask tests.
    uint32_t uRef = ((w >> 22) & 3) | StencilForCandidate(r.uSelectionId);
    s.uLastSelection = r.uSelectionId;
    if (uRef != s.uStencilRef) {
      m_pDevice->SetRenderState(D3DRS_STENCILREF, uRef);
      s.uStencilRef = uRef;
    }
  }
  m_pDevice->DrawIndexedPrimitive(D3DPRIMITIVETYPE(r.uPrimitive), 0, 0, r.uVertexCount, r.uStartIndex, uPrims);
  r.pOp->AfterDraw();
}

// Draws a whole run with its first record's geometry, state word and shader setup; the other
// records contribute only what their WriteInstance appends.
void RenderQueue::DrawRun(DrawState& s, const RenderList& list, const InstanceRun& run, Shader* pShader)
{
  // The device draws n instances, while appended data stops at kMaxObjectInstances, so a run must
  // not be longer than that.
  uint32_t n = run.uEnd - run.uFirst;
  const RenderRecord& r = list.Records[list.Sorted[run.uFirst].uRecord];
  // Stream 0 is repeated n times and stream 1 advances once per instance.
  m_pDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | n);
  m_pDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  if (InstanceBuffer* pInstances = GetInstanceBuffer())
    pInstances->Activate();
  BindGeometry(s, r, r.pInstancedDecl);
  r.pOp->SetupShaderInstanced(pShader);
  // The instance store is shared by all runs, so rows of the previous run are dropped before this
  // one appends its own.
  ResetObjectInstances();
  for (uint32_t i = run.uFirst; i < run.uEnd; ++i) {
    const RenderRecord& one = list.Records[list.Sorted[i].uRecord];
    one.pOp->WriteInstance(pShader, one.uViewSlot);
  }
  UploadObjectInstances(pShader);
  uint32_t w = SetupOpState(s, r, pShader, int(n));
  // A run never holds a candidate: a tag left by a candidate drawn before
  // it is cleared, or every instance would read back as that object.
  if ((s.bPrecise && r.uSelectionId != s.uLastSelection) || (s.uChanged & (3u << 22))) {
    uint32_t uRef = ((w >> 22) & 3) | StencilForCandidate(r.uSelectionId);
    s.uLastSelection = r.uSelectionId;
    if (uRef != s.uStencilRef) {
      m_pDevice->SetRenderState(D3DRS_STENCILREF, uRef);
      s.uStencilRef = uRef;
    }
  }
  uint32_t uPrims = r.uPrimitive == D3DPT_TRIANGLESTRIP ? r.uIndexCount - 2 : r.uIndexCount / 3;
  m_pDevice->DrawIndexedPrimitive(D3DPRIMITIVETYPE(r.uPrimitive), 0, 0, r.uVertexCount, r.uStartIndex, uPrims);
  // Back to one element per vertex; otherwise the next single draw would still be instanced.
  m_pDevice->SetStreamSourceFreq(0, 1);
  m_pDevice->SetStreamSourceFreq(1, 1);
}

void RenderQueue::EndList(DrawState& s)
{
  // Ends the last effect while its buffers are still bound; they are let go below.
  SwitchShader(s, nullptr);
  if (s.fPending > 0.0f && s.pLastMaterial)
    RequestMaterialTextures(s.pLastMaterial, s.fPending);
  IDirect3DDevice9* d = m_pDevice;
  d->SetIndices(nullptr);
  for (UINT u = 0; u < 3; ++u)
    d->SetStreamSource(u, nullptr, 0, 0);
  d->SetRenderState(D3DRS_STENCILENABLE, 0);
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  // Depth writes end switched on, although BeginList starts them off, so BeginList has to set its
  // own start for every list.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(0.0f));
  d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(0.0f));
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

// A run's records share their state words: its first record decides for it.
// A pass whose mask leaves out the colour bit always writes colour.
bool RenderQueue::InPart(const DrawState& s, const RenderRecord& r, ListPart ePart)
{
  if (ePart == ListPart::kAll)
    return true;
  const uint32_t w = r.uStateWords[s.nWordIndex] & s.uMask;
  // 0 and 3 both select less-or-equal in ApplyState's kZFunc; a change to that table must be made
  // here too.
  const uint32_t uZFunc = (w >> 18) & 3;
  const bool bColour = !(s.uMask & kColourWrite) || (w & kColourWrite);
  const bool bOccluder = (w & kZWrite) && !(w & kBlend) && bColour && (uZFunc == 0 || uZFunc == 3);
  // Every record falls into exactly one of the two parts, so drawing both covers what kAll draws.
  // List 4 has no occluders, because pass 2's mask drops the depth-write bit.
  return bOccluder == (ePart == ListPart::kDepthOccluders);
}

void RenderQueue::RenderPart(uint32_t uList, ListPart ePart)
{
  // Leaves before BeginList, so an empty list touches no device state.
  if (uList > 4 || m_Lists[uList].Records.empty())
    return;
  const RenderList& list = m_Lists[uList];
  DrawState s;
  BeginList(s, uList);
  // Only the next run is compared with the position, so Runs must be in ascending order without
  // overlap.
  size_t uNextRun = 0;
  for (uint32_t i = 0; i < list.Sorted.size();) {
    const RenderRecord& r = list.Records[list.Sorted[i].uRecord];
    bool bInstanced = uNextRun < list.Runs.size() && list.Runs[uNextRun].uFirst == i;
    Shader* pShader = bInstanced ? r.pInstancedShader : r.pShader;
    if (!pShader || !pShader->HasEffect() || !InPart(s, r, ePart)) {
      // A skipped run must move uNextRun on as well; if it stayed, its uFirst would lie behind i
      // and no later run would be recognised.
      i = bInstanced ? list.Runs[uNextRun++].uEnd : i + 1;
      continue;
    }
    // For a run, only the first record's depth and radius count towards the priority.
    if (s.nPass <= 1)
      RequestTextures(s, r);
    SwitchShader(s, pShader);
    if (!bInstanced) {
      DrawSingle(s, r, pShader);
      ++i;
    } else {
      DrawRun(s, list, list.Runs[uNextRun], pShader);
      // The end is exclusive: a run of 3 to 7 draws entries 3, 4, 5 and 6 and goes on at 7.
      i = list.Runs[uNextRun++].uEnd;
    }
  }
  EndList(s);
}

} // namespace Vistra
