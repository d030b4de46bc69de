// The deferred lights of the world frame: after the opaque world and the
// water, the visible lights fill the light buffer against the scene's depth
// and the composition scales the scene by it.
#include <algorithm>

#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scScenePasses.h"

namespace Vistra {

void ScenePasses::DrawDeferredLights(SceneFrame& frame, int32_t nType, int32_t nWidth, int32_t nHeight)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pDevice || nWidth <= 0 || nHeight <= 0)
    return;
  Deferred::UpdateTargets(*pDevice, m_DeferredTargets, nType, uint32_t(nWidth), uint32_t(nHeight));
  const Camera& camera = frame.mainView.camera;
  Deferred::LightPassInputs in;
  in.nType = nType;
  in.nDepthTarget = m_nDepthRT;
  in.depthLinearization = Deferred::GetDepthLinearization(camera.m_fNearZ, camera.m_fFarZ,
                                                          std::max(frame.paramResults.fShadowRange, 0.0f),
                                                          frame.mainView.proj);
  int32_t nDrawn = Deferred::RenderLightBuffer(*pDevice, m_DeferredTargets, frame.lights, in);
  // Back to the scene's own colour and depth for the composition.
  BindSceneDepth(*pDevice, m_nDepthRT);
  pDevice->SetRenderTargetViewport(0);
  Deferred::RenderShading(*pDevice, m_DeferredTargets, nDrawn > 0);
}

} // namespace Vistra
