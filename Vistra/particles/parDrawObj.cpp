// Particle render objects: construction from a system name, the ops of each
// render group, the per-frame transform and the list of live objects.
#include "Vistra/particles/parDrawObj.h"

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/render/reDynVBStack.h"

namespace Vistra {

using Particles::ParticleGuard;

namespace {

// Removal moves the last element into the gap, so the order is not stable and each object keeps
// its own index in m_uListIndex.
std::vector<ParRenderObj*> s_ParObjects;

} // namespace

std::vector<ParRenderObj*>& ParticleRenderObjects() { return s_ParObjects; }

ParRenderObj::ParRenderObj(Corvel::StrID system, int32_t nStartTime, const Particles::IParamSource* pSource)
{
  // The instance is stepped as soon as it is placed: its start time and
  // source are written under the stepping lock.
  ParticleGuard lock(Particles::g_csParticleRender);
  // With no manager there is nothing to place; the object then has no ops but still joins the list
  // below.
  if (Particles::Manager* pManager = Particles::GetManager())
    m_pInstance = pManager->Place(system);
  if (m_pInstance) {
    m_pInstance->SetStartTime(nStartTime);
    m_pInstance->SetParamSource(pSource);
    // Takes g_csParticleRender again while this constructor holds it, so that lock has to be
    // re-entrant.
    BuildRenderOps();
  }
  m_uListIndex = uint32_t(s_ParObjects.size());
  s_ParObjects.push_back(this);
}

ParRenderObj::~ParRenderObj()
{
  {
    ParticleGuard lock(Particles::g_csParticleRender);
    // Pending records and the op pointer are dropped before the op arrays are freed, so neither is
    // left pointing at freed ops.
    Particles::ForgetPending(this);
    SetOps(nullptr, 0, 0);
    m_Ops.reset();
    m_Retired.clear();
    m_uOps = 0;
    if (m_pInstance) {
      // Cleared before the reference is given up, so the instance keeps no pointer to a source
      // that may go next.
      m_pInstance->SetParamSource(nullptr);
      m_pInstance->Release();
      m_pInstance = nullptr;
    }
  }
  uint32_t uLast = uint32_t(s_ParObjects.size() - 1);
  if (m_uListIndex <= uLast && s_ParObjects[m_uListIndex] == this) {
    // Fills the gap with the last element. In a list of five, removing index 1 moves element 4
    // there, sets its index to 1 and shortens the list to four.
    s_ParObjects[m_uListIndex] = s_ParObjects[uLast];
    s_ParObjects[m_uListIndex]->m_uListIndex = m_uListIndex;
    s_ParObjects.pop_back();
  }
}

void ParRenderObj::BuildRenderOps()
{
  ParticleGuard lock(Particles::g_csParticleRender);
  m_nBuiltStep = m_pInstance->GetLastStepTime();
  m_nBuiltPrevStep = m_pInstance->GetPrevStepTime();
  // Detaches the old array before the reset below frees it.
  SetOps(nullptr, 0, 0);
  m_uOps = uint32_t(std::max(0, m_pInstance->GetBinCount())) * 2;
  // Two ops per bin, and that set twice over. With 3 bins m_uOps is 6 and 12 ops are made; op 11
  // gets bin (11 % 6) / 2 = 2 and last argument 1. With no bins nothing is allocated and the loop
  // does not run, so there is no modulo by zero.
  m_Ops.reset(m_uOps ? new ParRenderOp[2 * m_uOps] : nullptr);
  SetOps(m_Ops.get(), 2 * m_uOps, sizeof(ParRenderOp));
  for (uint32_t i = 0; i < 2 * m_uOps; ++i)
    m_Ops[i].Setup(this, *m_pInstance, (i % m_uOps) / 2, uint8_t(i % 2));
  m_bNeedsSorting = false;
  for (int32_t i = 0; i < m_pInstance->GetBehaviorCount(); ++i) {
    Particles::Behavior* pBehavior = m_pInstance->GetBehavior(i);
    Particles::RenderSettings* pSettings = pBehavior ? pBehavior->GetRenderSettings() : nullptr;
    if (!pSettings || pBehavior->GetPhase() != Particles::kPhaseEmit)
      continue;
    bool bBlending = pSettings->nShaderMode == Particles::kBlend || pSettings->nShaderMode == Particles::kBlendAdd;
    // One sorted, blended emit behaviour is enough to set the flag for the whole object, hence the
    // break.
    if (bBlending && pSettings->bSort) {
      m_bNeedsSorting = true;
      break;
    }
  }
}

void ParRenderObj::RebuildIfChanged()
{
  ParticleGuard lock(Particles::g_csParticleRender);
  // New values may name other textures or shader modes, which may also
  // regroup the emitters: the ops are made again either way.
  int32_t nState = m_pInstance ? m_pInstance->GetChangeState() : Particles::kChangeNone;
  if (nState != Particles::kChangeRebuilt && nState != Particles::kChangeValues)
    return;
  Particles::ForgetPending(this);
  // Queues fill and draw after the frame start: an op queued before it
  // may be drawn up to two frames on.
  if (m_Ops)
    m_Retired.push_back({std::move(m_Ops), 3});
  // The move above left m_Ops null, so the reset inside frees none of the ops that may still be
  // queued.
  BuildRenderOps();
  m_bBuilt = false;
  // Without this the next call would see the same state and rebuild again.
  m_pInstance->ClearChangeState();
}

void ParRenderObj::AgeRetiredOps()
{
  for (RetiredOps& r : m_Retired)
    --r.nFrameStarts;
  // A set retired with a count of 3 survives two calls and is freed by the third.
  std::erase_if(m_Retired, [](const RetiredOps& r) { return r.nFrameStarts <= 0; });
}

void ParRenderObj::GetBox(Corvel::Point& min, Corvel::Point& max) const
{
  float f = Pelgin::Var::vistra::ParticleBoundsModifier * 100.0f;
  // The conversion truncates, and the 0.1 lifts products that land just under a whole number:
  // 1.9999 with a modifier of 1 gives 199.99 + 0.1, so 200 and not 199.
  auto at = [&](int i) { return int32_t(m_FrontBox[i] * f + 0.1f); };
  min = Corvel::Point(at(0), at(1), at(2));
  max = Corvel::Point(at(3), at(4), at(5));
}

Corvel::Mat4F ParRenderObj::WorldMatrix() const
{
  // A NaN in the first translation component counts as having no transform.
  if (!m_pTransform || std::isnan(m_pTransform->T[0]))
    return Corvel::Mat4Identity();
  const ObjectTransform& t = *m_pTransform;
  Corvel::Mat4F m = Corvel::Mat4Identity();
  const float* rows[3] = {t.X, t.Y, t.Z};
  // The axes are rows and the translation is the fourth row; only the axes are scaled.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m.m[r][c] = rows[r][c] * t.fScale;
  for (int c = 0; c < 3; ++c)
    m.m[3][c] = t.T[c];
  return m;
}

void ParRenderObj::Update(uint32_t)
{
  FrameUpdate();
  if (!m_pInstance)
    return;
  Corvel::Mat4F world = WorldMatrix(), inverse;
  // A scale of 0 makes the matrix singular, for example; the instance then gets the identity as
  // its inverse.
  if (!Corvel::Mat4Inverse(world, inverse))
    inverse = Corvel::Mat4Identity();
  Corvel::Mat4F view = Corvel::Mat4Identity();
  if (Particles::Manager* pManager = Particles::GetManager())
    view = pManager->GetCameraMatrix();
  m_pInstance->SetTransform(world, inverse, view);
}

bool ParRenderObj::Render(IRenderQueue* pQueue, uint32_t, float fOpacity, uint32_t uView)
{
  if (Pelgin::Var::vistra::RenderParticles == 0 || !m_pInstance || m_pInstance->GetLiveness() == 0)
    return false;
  // Only records the request with its queue, opacity and view; false above means that nothing was
  // recorded.
  Particles::RecordPending(this, pQueue, fOpacity, uView);
  return true;
}

} // namespace Vistra
