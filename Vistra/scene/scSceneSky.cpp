// The engine's one sky renderer over the render device and texture manager.
#include "Vistra/scene/scSceneSky.h"

#include <memory>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/landscape/trSkyDraw.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

// Made on the first draw that needs it and kept between frames, so both pointers are set together
// and cleared together.
std::unique_ptr<SkyRenderer> g_pSkyRenderer;
vd3d::IDirect3DDevice9* g_pSkyDevice = nullptr;

SkyRenderer* EnsureSkyRenderer(Engine& engine)
{
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // The renderer needs the concrete texture manager for its lookups; if the engine's is of another
  // type, nothing is made and the sky is skipped.
  auto* pTextures = dynamic_cast<TextureManager*>(&engine.GetTextures());
  if (!pDevice || !pTextures)
    return nullptr;
  // The cached renderer serves only the device it was created on. A different device pointer falls
  // through and replaces it.
  if (g_pSkyRenderer && g_pSkyDevice == pDevice)
    return g_pSkyRenderer.get();
  SkyRenderer::Textures access;
  // Both callbacks hold the texture manager by raw pointer, and later calls on the same device
  // don't rebuild them, so ReleaseSceneSky must run before that manager is destroyed.
  access.deviceTexture = [pTextures](int32_t h) { return pTextures->GetDeviceTexture(h); };
  access.size = [pTextures](int32_t h, int32_t* pWidth, int32_t* pHeight) {
    int32_t nLevels = 0;
    pTextures->GetTextureSize(h, pWidth, pHeight, &nLevels);
  };
  g_pSkyRenderer = std::make_unique<SkyRenderer>(access);
  g_pSkyDevice = pDevice;
  g_pSkyRenderer->Create(pDevice);
  return g_pSkyRenderer.get();
}

} // namespace

void DrawSceneSky(Engine& engine, const SceneView& view, int32_t nGameTime, bool bReflection)
{
  if (Pelgin::Var::vistra::RenderSky == 0 || (bReflection && Pelgin::Var::vistra::RenderSkyInReflection == 0))
    return;
  if (SkyRenderer* pSky = EnsureSkyRenderer(engine))
    pSky->Render(engine.GetSky(), engine.GetSkySprites(), view.view, view.proj, nGameTime);
}

void ReleaseSceneSky()
{
  g_pSkyRenderer.reset();
  g_pSkyDevice = nullptr;
}

} // namespace Vistra
