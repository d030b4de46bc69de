// The world drawn with deferred lighting: the G-buffer (terrain, the queue's
// G-buffer list, grass), the light buffer with the frame's visible lights
// and the sun, the composition (type 1 draws the scene again lit by the
// buffer, type 2 one full-screen pass), then what stays forward: the sky,
// the sea bed past the borders, the queue's forward lists.
#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovPreciseEngine.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reShadowSupport.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scSceneSky.h"
#include "Vistra/scene/scSunShadows.h"
#include "Vistra/scene/scTranslucentPass.h"
#include "Vistra/scene/scVolumeLightHooks.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {
constexpr uint32_t kListGBuffer = 2, kListDecals = 3, kListLit = 4;
} // namespace

void ScenePasses::DrawDeferredWorld(SceneFrame& frame, int32_t nType, int32_t nWidth, int32_t nHeight)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  SceneView& view = frame.mainView;
  if (!pDevice || nWidth <= 0 || nHeight <= 0 || !view.pQueue)
    return;
  Deferred::UpdateTargets(*pDevice, m_DeferredTargets, nType, uint32_t(nWidth), uint32_t(nHeight));
  const Camera& camera = view.camera;
  Deferred::PassInputs in;
  in.light.nType = nType;
  in.light.nDepthTarget = m_nDepthRT;
  in.light.depthLinearization = Deferred::GetDepthLinearization(
      camera.m_fNearZ, camera.m_fFarZ, std::max(frame.paramResults.fShadowRange, 0.0f), view.proj);
  in.light.sunDir = frame.stdParams.GetVector(kVecSunDirWorld);
  in.light.sunColor = frame.stdParams.GetVector(kVecSunColor);
  // The sun's shadow mask when the shadows drew one; unshadowed otherwise.
  in.light.nSunMask = Pelgin::Var::vistra::EnableDeferredShadow ? ShadowWhiteBufferIndex() : -1;
  // Without it, the sun's one map drawn before the scene (none: unshadowed).
  in.light.sunShadow = m_SunDirect;
  in.nSceneTarget = SceneColourTarget(*pDevice);
  in.nComposeTarget = m_nSampledDepthRT > 0 ? m_nComposeRT : -1;
  in.nSceneDepth = m_nComposeRT > 0 ? m_nSampledDepthRT : -1;
  // A split screen's view fills only its box of the screen-sized targets.
  in.light.viewport = FrameViewBox(frame);
  // The background fully opaque: the frame's alpha reaches screenshots.
  in.uClearColor = view.uClearColor | 0xFF000000u;
  in.shading.sunDir = in.light.sunDir;
  in.shading.sunColor = in.light.sunColor;
  in.shading.nSunMask = in.light.nSunMask;
  in.shading.sunShadow = m_SunDirect;
  in.shading.nDepthTarget = m_nDepthRT;
  if (Pelgin::Var::vistra::EnableCloudsShadow) {
    const uint32_t uNow = uint32_t(m_Engine.GetRealTime() * 1000.0f);
    auto& textures = static_cast<TextureManager&>(m_Engine.GetTextures());
    in.shading.pClouds = textures.GetDeviceTexture(textures.GetTextureHandle("textures/clouds.dds"));
    in.shading.clouds = Deferred::AdvanceClouds(
        m_Clouds, uNow, frame.params.GetParam("CloudsStrength", 0, int32_t(uNow)),
        frame.params.GetParam("CloudsSpeed", 0, int32_t(uNow)), float(Pelgin::Var::vistra::CloudsShadowSize));
  }
  in.light.renderShadow = [this, &frame](int32_t nView, Deferred::LightShadowLookup& out) {
    return DrawLightShadow(frame, nView, out);
  };
  in.light.bindVolume = [this](Shader& shader, const Lights::VisibleLight& e) {
    GetVolumeLightHooks().BindForLighting(shader, e.light.m_volumeLight, VolumeLightNeutral());
  };
  // The lights' shadows leave their matrices and map in the block: the
  // sun's come back after the pass.
  StandardParams* pBlock = GetCurrentStandardParams();
  const Corvel::Mat4F sunView = pBlock ? pBlock->GetMatrix(kMatLightView) : Corvel::Mat4Identity();
  const Corvel::Mat4F sunProj = pBlock ? pBlock->GetMatrix(kMatLightProjection) : Corvel::Mat4Identity();
  view.pQueue->Prepare(0);
  view.pQueue->Prepare(1);
  const std::vector<TerrainPatchEntry>* pPatches = m_pTerrainScene ? &m_TerrainLists[&frame - m_SceneFrames] : nullptr;
  Deferred::SceneDraws draws;
  // Only the decals and the selection's read-back look at the G-buffer
  // list's stencil tags (the light buffer clears them), and tagging the
  // ground costs llvmpipe about as much as the objects save it.
  const bool bTags = Pelgin::Var::vistra::EnablePreciseSelection != 0 ||
                     !GetRenderList(*view.pQueue, kListDecals).Records.empty();
  draws.gbuffer = [&] {
    DrawOccludersThenGround(frame, 1, kListGBuffer, bTags);
    view.pQueue->RenderPart(kListGBuffer, ListPart::kOthers);
    if (pPatches)
      Grass::Get().Render(*pPatches, true);
  };
  draws.decals = [&] { view.pQueue->Render(kListDecals); };
  // The light buffer clears the stencil: the tag under the mouse is read before.
  draws.selection = [&] { PreciseSelectionReadBack(nWidth, nHeight); };
  draws.shadowMask = [&] { DrawSunShadows(frame); };
  draws.lightObjects = [&] { view.pQueue->Render(kListLit); };
  draws.compose = [&] {
    DrawTerrainMode(frame, 2);
    view.pQueue->Render(kListLit);
    if (pPatches)
      Grass::Get().Render(*pPatches, false);
  };
  const int32_t nDrawn = Deferred::RenderPass(*pDevice, m_DeferredTargets, frame.lights, in, draws);
  if (pBlock) {
    pBlock->SetMatrix(kMatLightView, sunView);
    pBlock->SetMatrix(kMatLightProjection, sunProj);
    if (m_pShadowMap)
      BindShadowMapTexture(m_pShadowMap->Targets(), 0, *pBlock, *pDevice);
  }
  // Once for each type taken up: what the pass had to draw with.
  if (m_nDeferredLogged != nType) {
    m_nDeferredLogged = nType;
    const Deferred::Targets& t = m_DeferredTargets;
    CR_PRINT(Corvel::g_chVistra,
             "deferred type %d: targets GBufferNormal %d, GBufferDiffuse %d, DefLightmap %d; %d light volume(s)\n",
             nType, t.nNormal, t.nDiffuse, t.nLight, nDrawn);
  }
  // Back to the scene's own colour and depth for what stays forward.
  BindSceneDepth(*pDevice, ForwardDepth());
  SetFrameViewport(frame);
  DrawSceneSky(m_Engine, view, m_nRenderGameTime);
  DrawHorizonWater(frame);
  view.pQueue->Render(0);
}

} // namespace Vistra
