// Drawing one shadow map: the target cleared (or, for exponential maps,
// filled with the farthest value), the view's scissor, the terrain and the
// queue's casters, the optional exponential blur, and the map handed to
// the shaders.
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderEvents.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;
using namespace vd3d;

namespace {

constexpr uint32_t kClearColour = 0x1, kClearDepth = 0x2, kClearStencil = 0x4;

} // namespace

float ShadowMap::EsmExponent()
{
  const float E = Var::EsmFactor;
  return Var::Esm == 2 ? std::fmin(E, 10.0f) : E;
}

bool ShadowMap::RenderMap(const ShadowMapDraw& d, int nWhich, StandardParams& block, float fSunRange)
{
  nWhich &= 1;
  ShadowMapEntry& e = m_Targets.entries[nWhich];
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  if ((nWhich == 0 && fSunRange == 0.0f) || e.nTarget < 0 || !pD3D)
    return false;
  // The casters are drawn through the light; the light's matrices stay in
  // the block for the lookups made afterwards.
  block.SetMatrix(kMatLightView, d.shadowView);
  block.SetMatrix(kMatLightProjection, d.shadowProj);
  block.SetMatrix(kMatView, d.shadowView);
  block.SetMatrix(kMatProjection, d.shadowProj);
  const int32_t nSavedCull = block.CullMode;
  block.CullMode = D3DCULL_CW;

  m_Device.BindRenderTarget(e.nTarget, kBindColour | kBindDepth | kBindForced);
  m_Device.SetRenderTargetViewport(e.nTarget);
  const int32_t nEsm = Var::Esm;
  if (nEsm != 0) {
    m_Device.SetClearColor(0u);
    m_Device.Clear(kClearDepth | kClearStencil);
    const float E = std::exp(EsmExponent());
    const float far[4] = {E, E, E, 1.0f};
    m_Device.DrawFullScreenPass(far);
  } else {
    m_Device.SetClearColor(0xFFFFFFFFu);
    m_Device.Clear(m_Targets.nMode == kShadowHardwareDepth ? kClearDepth | kClearStencil
                                                            : kClearColour | kClearDepth | kClearStencil);
  }
  const bool bScissor = UsesScissor(d.scissor);
  if (bScissor) {
    if (Var::ShadowCSMDebugScissor != 0) {
      pD3D->SetRenderState(D3DRS_ZENABLE, 1);
      m_Device.SetClearDepth(0.0f);
      m_Device.Clear(kClearDepth);
      m_Device.SetClearDepth(1.0f);
    }
    const RECT rect{d.scissor[0], d.scissor[1], d.scissor[2], d.scissor[3]};
    pD3D->SetScissorRect(&rect);
    pD3D->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    if (Var::ShadowCSMDebugScissor != 0)
      m_Device.Clear(kClearDepth);
  }
  if (d.pEvents)
    d.pEvents->Notify(kRenderEventShadowCastersBegin);
  // A float-colour map holds its depths in the colour, the terrain's too.
  SetShadowPassWritesColour(m_Targets.nMode == kShadowFloatColour);
  if (d.drawTerrain) {
    const int32_t nCull = TerrainCullMode(d.pBias);
    if (nCull >= 0)
      d.drawTerrain(nCull);
  }
  if (d.pQueue) {
    d.pQueue->Prepare(0);
    d.pQueue->Prepare(1);
    d.pQueue->Render(0);
  }
  if (d.drawBillboards)
    d.drawBillboards();
  if (d.pQueue && Var::ShadowFromTransparent != 0)
    d.pQueue->Render(1);
  SetShadowPassWritesColour(false);
  if (d.pEvents)
    d.pEvents->Notify(kRenderEventShadowCastersEnd);
  pD3D->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  pD3D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  if (nEsm != 0 && Var::EsmBlur != 0 && e.nTarget2 > 0)
    BlurExponentialMap(nWhich);
  // Back to the camera for whatever draws next.
  block.SetMatrix(kMatView, d.cameraView);
  block.SetMatrix(kMatProjection, d.cameraProj);
  block.CullMode = nSavedCull;
  const int32_t nScene = m_Device.GetSceneTarget();
  if (nScene >= 0)
    m_Device.BindRenderTarget(nScene, kBindColour | kBindDepth | kBindForced);
  BindShadowMapTexture(m_Targets, nWhich, block, m_Device);
  return true;
}

// Two passes of the common effect: down into the blur target, across back
// into the map.
void ShadowMap::BlurExponentialMap(int nWhich)
{
  ShadowMapEntry& e = m_Targets.entries[nWhich];
  ID3DXEffect* pEffect = m_Device.GetPostProcCommon();
  if (!pEffect && !m_Device.LoadPostProcCommon())
    return;
  pEffect = m_Device.GetPostProcCommon();
  const int32_t nDown = m_Device.GetPostProcPass("vesm_blur");
  const int32_t nAcross = m_Device.GetPostProcPass("hesm_blur");
  if (nDown < 0 || nAcross < 0)
    return;
  D3DXHANDLE hTex = pEffect->GetParameterByName(nullptr, "tex0");
  D3DXHANDLE hData = pEffect->GetParameterByName(nullptr, "data");
  const float fWidth = float(e.desc.uWidth);
  const D3DXVECTOR4 data{fWidth, fWidth, 0.0f, 0.0f};
  if (hData)
    pEffect->SetVector(hData, &data);
  UINT uPasses = 0;
  pEffect->Begin(&uPasses, 0);
  const struct
  {
    int32_t nTarget, nSource, nPass;
  } steps[2] = {{e.nTarget2, e.nTarget, nDown}, {e.nTarget, e.nTarget2, nAcross}};
  for (const auto& s : steps) {
    m_Device.BindRenderTarget(s.nTarget, kBindColour | kBindForced);
    if (hTex)
      pEffect->SetTexture(hTex, m_Device.GetRenderTargetColorTexture(s.nSource));
    pEffect->BeginPass(UINT(s.nPass));
    m_Device.DrawFullScreenQuad();
    pEffect->EndPass();
  }
  pEffect->End();
  if (hTex)
    pEffect->SetTexture(hTex, nullptr);
}

} // namespace Vistra
