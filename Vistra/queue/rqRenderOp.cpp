// Render ops: pass flags and keys from the material, pass shaders chosen per
// pass, opacity and render-flag changes, and the retry list for shader
// lookups that missed off the render thread.
#include "Vistra/queue/rqRenderOp.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

namespace {

// Keeps the shaders cached in an op in step with its material and flags. SetMaterial,
// SetRenderFlags and SetOpacity lead to RefreshPasses, which picks the passes the op takes part
// in; ChoosePass then looks up the shaders and stores them through SetPassShader. A miss off the
// render thread is first a bit in m_uMissedPasses, which QueueMissedPasses turns into an entry of
// the shared retry lists. ProcessShaderRetries takes those entries out and repeats the lookups.
std::atomic<uint32_t> g_uShaderChanges{0};
std::atomic<uint32_t> g_uDeferredLookups{0};

struct RetryLists
{
  std::mutex lock;
  std::vector<std::pair<IRenderOp*, int>> lists[2];
  int nCurrent = 0;
};

RetryLists& Retries()
{
  // A local static is built on first use, under the language's own guard, so it exists whichever
  // thread asks first.
  static RetryLists s_Lists;
  return s_Lists;
}

void QueueRetry(IRenderOp* pOp, int nPass)
{
  RetryLists& r = Retries();
  std::lock_guard<std::mutex> lock(r.lock);
  r.lists[r.nCurrent].emplace_back(pOp, nPass);
}

// A destroyed op must not be chosen again later.
void ForgetRetries(IRenderOp* pOp)
{
  RetryLists& r = Retries();
  std::lock_guard<std::mutex> lock(r.lock);
  // Both lists are searched and all entries of the op go, since it can be queued for several
  // passes.
  for (auto& list : r.lists)
    list.erase(std::remove_if(list.begin(), list.end(), [pOp](auto& e) { return e.first == pOp; }), list.end());
}

bool AnyBelowOne(const float (&opacities)[4])
{
  return std::any_of(std::begin(opacities), std::end(opacities), [](float f) { return f < 1.0f; });
}

} // namespace

IRenderOp::IRenderOp() = default;

IRenderOp::~IRenderOp() { ForgetRetries(this); }

void IRenderOp::SetupShader(Shader*, int, uint32_t) {}
void IRenderOp::SetupShaderInstanced(Shader*) {}
void IRenderOp::WriteInstance(Shader*, uint32_t) {}

void IRenderOp::SetPassShader(int nPass, Shader* pShader, Shader* pInstanced)
{
  // An unchanged pair leaves the key and the change count alone.
  if (m_pShaders[nPass].Get() == pShader && m_pInstanced[nPass].Get() == pInstanced)
    return;
  uint32_t uSerial = pShader ? pShader->GetLoadSerial() & 0xFFF : 0;
  // Only the low 12 bits are replaced: key 0xABCD5000 with load serial 0x1234 becomes 0xABCD5234.
  m_uPassKeys[nPass] = (m_uPassKeys[nPass] & ~0xFFFu) | uSerial;
  g_uShaderChanges.fetch_add(1);
  m_pShaders[nPass] = pShader;
  m_pInstanced[nPass] = pInstanced;
}

void IRenderOp::RefreshPassShader(int nPass, uint32_t uRenderFlags)
{
  ChoosePass(nPass, uRenderFlags);
  QueueMissedPasses();
}

void IRenderOp::FixPassShader(int nPass, Shader* pShader, Shader* pInstanced)
{
  m_uFixedPasses |= 1u << nPass;
  // A miss noted earlier is dropped so that it is not queued. An entry already in a retry list
  // does no harm to the fixed shaders, as ChoosePass returns early for this pass.
  m_uMissedPasses &= ~(1u << nPass);
  SetPassShader(nPass, pShader, pInstanced);
}

void IRenderOp::ChoosePass(int nPass, uint32_t uRenderFlags)
{
  if (m_uFixedPasses & (1u << nPass))
    return;
  Corvel::RCPtr<Shader> shader, instanced;
  bool bRenderThread = IsQueueRenderThread();
  // Without a material no lookup is made, and the two null pointers below clear the pass.
  if (!m_pMaterial ||
      !GetMaterialShaders(*m_pMaterial, nPass, uRenderFlags, shader, instanced, bRenderThread)) {
    // The render thread does not note its own misses, so a retry that fails there is not queued
    // again.
    if (m_pMaterial && !bRenderThread) {
      g_uDeferredLookups.fetch_add(1);
      m_uMissedPasses |= 1u << nPass;
    }
  }
  SetPassShader(nPass, shader, instanced);
}

// Misses go to the retry list only once the operation is done with the op:
// from then on the render thread may choose its shaders again.
void IRenderOp::QueueMissedPasses()
{
  // The loop ends once no bits are left: a mask of 0b1010 queues passes 1 and 3.
  for (int nPass = 0; m_uMissedPasses; ++nPass)
    if (m_uMissedPasses & (1u << nPass)) {
      m_uMissedPasses &= ~(1u << nPass);
      QueueRetry(this, nPass);
    }
}

void IRenderOp::RefreshPasses(uint32_t uRenderFlags)
{
  if (!m_pMaterial)
    return;
  bool bDeferred = m_uPassFlags & (kOpDeferred1 | kOpDeferred2);
  // An op with either deferred flag takes its deferred passes; any other op takes forward pass 0.
  if (bDeferred) {
    if (m_uPassFlags & kOpDeferred1)
      ChoosePass(1, uRenderFlags);
    if (m_uPassFlags & kOpDeferred2)
      ChoosePass(2, uRenderFlags);
  } else {
    ChoosePass(0, uRenderFlags);
    if (m_pShaders[0] && m_pLightingRecord)
      m_pLightingRecord->uFlags |= 0x10;
  }
  // A deferred op needs the forward shader as well when water reflection is on and the flags carry
  // 0x80.
  if (bDeferred && Pelgin::Var::vistra::WaterReflection != 0 && (uRenderFlags & 0x80))
    ChoosePass(0, uRenderFlags);
  if (m_uPassFlags & kOpCastShadow)
    ChoosePass(3, uRenderFlags);
}

void IRenderOp::SetRenderFlags(uint32_t uFlags, bool bForce)
{
  // One opacity below 1 in any view or frame slot is enough, so the variant stays the same while
  // the slots alternate.
  if (AnyBelowOne(m_fOpacities))
    uFlags |= kRenderFlagDithered;
  // The exclusive or leaves just the bits that differ; a lookup follows only if one of them
  // selects a shader variant, or if forced.
  uint32_t uChanged = m_uRenderFlags ^ uFlags;
  m_uRenderFlags = uFlags;
  if (((uChanged & kShaderFlagMask) || bForce) && m_pMaterial)
    RefreshPasses(uFlags);
  // Inside SetMaterial the misses wait until the pass keys are written too, because a queued op
  // may be touched by the render thread.
  if (!m_bInSetMaterial)
    QueueMissedPasses();
}

void IRenderOp::SetMaterial(const MaterialRecord* pMaterial)
{
  m_pMaterial = pMaterial;
  if (!pMaterial)
    m_uPassFlags = 0x208;
  else {
    m_uPassFlags = pMaterial->Flags;
    int nDeferred = GetActiveDeferredType();
    bool bDeferredKind = pMaterial->BlendMode == 0 || pMaterial->SpecialKind == 2 || pMaterial->SpecialKind == 3;
    if ((nDeferred == 1 || nDeferred == 2) && bDeferredKind) {
      m_uPassFlags |= kOpDeferred1;
      // Deferred type 1 always adds the second deferred pass; type 2 adds it only for flag 0x80000
      // or when texture 8 is not -1.
      if (nDeferred == 1 || (pMaterial->Flags & 0x80000) || pMaterial->Textures[8] != -1)
        m_uPassFlags |= kOpDeferred2;
      if (pMaterial->SpecialKind == 2) {
        if (pMaterial->Textures[1] == -1)
          m_uPassFlags |= kOpDecalNoNormal;
        m_uPassFlags |= kOpSecondStencil;
      }
    }
  }
  m_bInSetMaterial = true;
  // Forced, because the flags are the same as before while the material behind them has changed.
  SetRenderFlags(m_uRenderFlags, true);
  m_bInSetMaterial = false;
  for (uint32_t& uKey : m_uPassKeys) {
    // Bits 27 and 28 are cleared and set anew, while the layer in bits 29-31 survives. An
    // alpha-tested material with a non-zero blend mode gets both, 0x18000000.
    uKey = (uKey & ~(3u << 27)) | ((m_uPassFlags & kOpAlphaTest) ? 1u << 27 : 0u) |
           (pMaterial && pMaterial->BlendMode != 0 ? 1u << 28 : 0u);
    if (pMaterial)
      uKey = (uKey & 0xFFFF0000u) | (pMaterial->MaterialId & 0xFFFF);
  }
  QueueMissedPasses();
}

void IRenderOp::SetOpacity(uint32_t uViewSlot, float fOpacity)
{
  // View slot 1 in frame slot 1 gives index 3; only the lowest bit of the view slot counts.
  int i = int(uViewSlot & 1) * 2 + GetFrameSlot();
  float fOld = m_fOpacities[i];
  // Shaders can change only when the opacity crosses 1: going from 1 to 0.5 gets here, going from
  // 0.5 to 0.7 is merely stored below.
  if (fOpacity != fOld && ((fOpacity == 1.0f) != (fOld == 1.0f))) {
    // Stored before the flags are worked out, since AnyBelowOne reads the array. The dithered flag
    // is only added here; SetRenderFlags starts from the caller's flags and can drop it.
    m_fOpacities[i] = fOpacity;
    uint32_t uFlags = m_uRenderFlags | (AnyBelowOne(m_fOpacities) ? kRenderFlagDithered : 0);
    uint32_t uChanged = m_uRenderFlags ^ uFlags;
    m_uRenderFlags = uFlags;
    if ((uChanged & kShaderFlagMask) && m_pMaterial)
      RefreshPasses(uFlags);
    QueueMissedPasses();
  }
  m_fOpacities[i] = fOpacity;
}

void IRenderOp::SetLayer(uint32_t uLayer)
{
  // Layer 1 sets 0x20000000, and layer 9 gives the same since only three bits are kept.
  for (uint32_t& uKey : m_uPassKeys)
    uKey = (uKey & 0x1FFFFFFFu) | ((uLayer & 7) << 29);
}

uint32_t IRenderOp::GetShaderChangeCount() { return g_uShaderChanges.load(); }
uint32_t IRenderOp::GetDeferredLookupCount() { return g_uDeferredLookups.load(); }

void ProcessShaderRetries()
{
  RetryLists& r = Retries();
  std::vector<std::pair<IRenderOp*, int>> work;
  {
    std::lock_guard<std::mutex> lock(r.lock);
    // The entries are moved out under the lock and worked off after it, because RefreshPassShader
    // can reach QueueRetry, which takes the same lock.
    work.swap(r.lists[r.nCurrent]);
    r.nCurrent ^= 1;
  }
  // The extra bit 0x1000 goes to the lookup alone; the op's stored flags stay as they are.
  for (auto& [pOp, nPass] : work)
    pOp->RefreshPassShader(nPass, pOp->GetRenderFlags() | 0x1000);
}

size_t GetPendingShaderRetries()
{
  RetryLists& r = Retries();
  std::lock_guard<std::mutex> lock(r.lock);
  return r.lists[0].size() + r.lists[1].size();
}

} // namespace Vistra
