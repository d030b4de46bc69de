// What an instance takes from another: clones, reload copies with their
// layout test, render bins, and thinning to a particle budget.
#include "Vistra/particles/parRenderObj.h"

#include <cstring>

#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parLocks.h"

namespace Vistra::Particles {

namespace {

// Keeps a particle instance in step with the one it was cloned from. A clone remembers its source
// as prototype, and a resync copies from it: values alone when both hold matching behaviours in
// the same order, otherwise the behaviours are replaced and the live particles dropped. Bin
// assignment is a separate pass that asks a replaceable test, held in this atomic, which emitters
// may share a bin. Thinning shortens the particle list in place.
std::atomic<RenderGroupTest> s_pfnRenderGroupTest{nullptr};

bool SameEmitterLook(Behavior& a, Behavior& b)
{
  const RenderSettings* pA = a.GetRenderSettings();
  const RenderSettings* pB = b.GetRenderSettings();
  // With settings missing, two nulls match, while a null and a set do not.
  if (!pA || !pB)
    return pA == pB;
  return pA->texture == pB->texture && pA->nShaderMode == pB->nShaderMode && pA->bWorldSpace == pB->bWorldSpace &&
         pA->bFilteringNearest == pB->bFilteringNearest && pA->bSort == pB->bSort;
}

} // namespace

void SetRenderGroupTest(RenderGroupTest pfnTest)
{
  s_pfnRenderGroupTest.store(pfnTest);
}

IRenderObj* RenderObj::Clone()
{
  RenderObj* pCopy = new RenderObj();
  for (const Behavior* pBehavior : m_Behaviors)
    pCopy->AddBehavior(pBehavior->Clone());
  pCopy->m_pPrototype = this;
  pCopy->m_nBinCount = m_nBinCount;
  pCopy->m_bRain = m_bRain;
  pCopy->BindBehaviors();
  return pCopy;
}

// Pairs behaviours by index, so the same set in another order is a different layout. CopyFrom
// relies on this pairing when it copies entry i onto entry i.
bool RenderObj::HasSameLayout(const RenderObj& other) const
{
  if (m_Behaviors.size() != other.m_Behaviors.size())
    return false;
  for (size_t i = 0; i < m_Behaviors.size(); ++i) {
    Behavior& a = *m_Behaviors[i];
    Behavior& b = *other.m_Behaviors[i];
    if (std::strcmp(a.GetClassName(), b.GetClassName()) != 0 || a.m_uBins != b.m_uBins)
      return false;
    if (a.GetPhase() == kPhaseEmit && !SameEmitterLook(a, b))
      return false;
  }
  return true;
}

void RenderObj::CopyFrom(IRenderObj* pSource)
{
  // A null source or another kind of IRenderObj casts to null, and this object stays as it was.
  const RenderObj* pSrc = dynamic_cast<const RenderObj*>(pSource);
  if (!pSrc || pSrc == this)
    return;
  if (HasSameLayout(*pSrc)) {
    for (size_t i = 0; i < m_Behaviors.size(); ++i)
      m_Behaviors[i]->CopyFrom(*pSrc->m_Behaviors[i]);
    m_nChangeState = kChangeValues;
  } else {
    RebuildFrom(*pSrc);
  }
  m_nBinCount = pSrc->m_nBinCount;
  m_bEndless = pSrc->m_bEndless;
}

// A new layout: new behaviours, and the old particles go with the old ones.
void RenderObj::RebuildFrom(const RenderObj& src)
{
  DestroyBehaviors();
  m_bWorldSpaceEmitter = false;
  const IParamSource* pSource = GetParamSource();
  for (const Behavior* pBehavior : src.m_Behaviors) {
    Behavior* pCopy = pBehavior->Clone();
    pCopy->SetParamSource(pSource);
    AddBehavior(pCopy);
  }
  BindBehaviors();
  m_nChangeState = kChangeRebuilt;
  // Each particle names its creator by index, which would now select from the new behaviour list.
  m_Particles.clear();
}

void RenderObj::ResyncFromPrototype()
{
  // The render side learns of the change through the change state.
  if (m_pPrototype)
    CopyFrom(m_pPrototype);
}

void RenderObj::AssignBins()
{
  bool abMarked[kMaxBehaviors] = {};
  RenderGroupTest pfnTest = s_pfnRenderGroupTest.load();
  // The cap keeps i and j inside abMarked; behaviours past it keep the bin id they had.
  size_t uCount = std::min<size_t>(m_Behaviors.size(), kMaxBehaviors);
  for (size_t i = 0; i < uCount; ++i) {
    Behavior& a = *m_Behaviors[i];
    if (a.GetPhase() != kPhaseEmit || abMarked[i])
      continue;
    a.m_nBinId = m_nBinCount;
    // Candidates are tested against the group's first emitter only. Counting from 0, if the first
    // and third of three emitters match, they get bin 0 and the second gets bin 1. Without a test
    // each emitter gets its own bin.
    for (size_t j = i + 1; pfnTest && j < uCount; ++j) {
      Behavior& b = *m_Behaviors[j];
      if (b.GetPhase() == kPhaseEmit && !abMarked[j] && pfnTest(a, b)) {
        abMarked[j] = true;
        b.m_nBinId = m_nBinCount;
      }
    }
    ++m_nBinCount;
  }
}

int32_t RenderObj::GetBehaviorBin(int32_t nIndex) const
{
  const Behavior* pBehavior = GetBehavior(nIndex);
  return pBehavior ? pBehavior->m_nBinId : -1;
}

int32_t RenderObj::GetBinOf(const Behavior* pBehavior) const
{
  return pBehavior ? pBehavior->m_nBinId : -1;
}

// Keeps uKeep of every uOf particles, spread evenly and in their order.
void RenderObj::Thin(uint32_t uKeep, uint32_t uOf)
{
  if (uKeep >= uOf || m_Particles.empty())
    return;
  uint32_t a = uKeep, b = uOf;
  size_t uWrite = 0;
  for (size_t i = 0; i < m_Particles.size(); ++i, a += uKeep) {
    // Keeping 1 of 2, a runs 1, 2, 3, 4 while b goes 2, 2, 4, 4: the first and third particles go,
    // the second and fourth stay. The step of a must also run for a dropped particle.
    if (a < b) {
      if (Behavior* pCreator = GetBehavior(m_Particles[i].nCreator))
        pCreator->OnParticleDied();
      continue;
    }
    b += uOf;
    m_Particles[uWrite++] = m_Particles[i];
  }
  m_Particles.resize(uWrite);
}

} // namespace Vistra::Particles
