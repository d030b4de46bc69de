// What the interface's minimap items draw over: the realm's baked terrain
// and normals, the influence grid and the view the last world frame drew.
#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trMinimapDraw.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

void FillInfluence(Engine& engine, Minimap::ItemInputs& in)
{
  InfluenceOverlay& overlay = GetInfluenceOverlay();
  in.pInfMap = overlay.GetTexture();
  if (overlay.GetPaletteHandle() >= 0)
    in.pInfPalette = static_cast<TextureManager&>(engine.GetTextures()).GetDeviceTexture(overlay.GetPaletteHandle());
  in.fInfScale = overlay.GetCoverage(Pelgin::Var::vistra::TerrainInfluenceTextureSize);
  in.bInfOverWater = overlay.GetFlag2();
}

} // namespace

void ScenePasses::FillMinimapInputs(Minimap::ItemInputs& in)
{
  if (m_pTerrainScene) {
    in.pTerrain = m_pTerrainScene->GetRenderer().GetBakedTexture();
    in.pNormalMap = m_pTerrainScene->GetNormalTexture().GetTexture();
  }
  FillInfluence(m_Engine, in);
  if (!m_pPosedFrame)
    return;
  // The frame on the render side: the build fills the other one meanwhile.
  SceneFrame& frame = SceneOf(const_cast<FrameRecord&>(*m_pPosedFrame));
  in.sunDir = frame.stdParams.GetVector(kVecSunDirWorld);
  const ClipVolume& volume = frame.mainView.volume;
  in.bCamera = volume.m_bFrustum != 0 && volume.m_uCount >= 5;
  if (in.bCamera)
    std::copy(volume.m_Planes + 1, volume.m_Planes + 5, in.planes);
}

} // namespace Vistra
