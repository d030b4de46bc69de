// The realm's terrain in the world frame: the terrain scene follows the
// current realm's terrain (made and swapped at the render side's frame
// start, under the game lock so that the terrain cannot go meanwhile), the
// build collects the main view's patches and picks the reflection water
// height, and the render side draws them before the queued objects.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

void ScenePasses::TerrainDeleter::operator()(TerrainScene* p) const { delete p; }

// Render thread, at frame start.
void ScenePasses::UpdateTerrain(FrameRecord* pRecord)
{
  std::unique_lock<std::recursive_mutex> game = TakeGameLock();
  if (!game.owns_lock())
    return; // a busy script tick: the edits wait for the next frame
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  if (pTerrain && (!pTerrain->IsInitialised() || pTerrain->m_nHeightMapWidth < 17 || pTerrain->m_nHeightMapHeight < 17))
    pTerrain = nullptr;
  std::lock_guard<std::mutex> lock(m_TerrainLock);
  if (pTerrain != m_pTerrainSource || (pTerrain && pTerrain->m_nSerial != m_nTerrainSerial)) {
    m_pTerrainScene.reset();
    m_pTerrainSource = pTerrain;
    m_nTerrainSerial = pTerrain ? pTerrain->m_nSerial : -1;
    if (pTerrain && VertexBuffer::GetDevice()) {
      m_pTerrainScene.reset(new TerrainScene(*pTerrain));
      auto& textures = static_cast<TextureManager&>(m_Engine.GetTextures());
      m_pTerrainScene->GetRenderer().SetTextureHooks(
          {[&textures](const char* pName) { return textures.GetTextureHandle(pName); },
           [&textures](int32_t h) { return textures.GetDeviceTexture(h); }});
    }
  }
  if (!m_pTerrainScene)
    return;
  m_pTerrainScene->Update(pRecord ? pRecord->nGameTime : 0);
  const Corvel::Vec3F camera = pRecord ? SceneOf(*pRecord).mainView.cameraPos : m_Builder.GetCameraPos();
  if (!std::isnan(camera.x))
    UpdatePatchSlots(camera.x, camera.y, *pTerrain);
}

// Build thread: false without a terrain scene (the ground slab stands in).
bool ScenePasses::CollectTerrain(SceneFrame& frame)
{
  std::vector<TerrainPatchEntry>& list = m_TerrainLists[&frame - m_SceneFrames];
  std::lock_guard<std::mutex> lock(m_TerrainLock);
  list.clear();
  if (!m_pTerrainScene)
    return false;
  const SceneView& view = frame.mainView;
  ClipVolume volume;
  volume.BuildFrustum(view.camera);
  PatchView patches;
  patches.pVolume = &volume;
  patches.cameraPos = patches.eye = view.cameraPos;
  patches.fShadowRange = std::max(frame.paramResults.fShadowRange, 0.0f);
  m_pTerrainScene->GetRenderer().CollectVisiblePatches(patches, list);
  m_pTerrainScene->ChooseReflectionWaterLevel(list, view.cameraPos.z);
  return true;
}

// Render thread, inside the world's frame with the view's matrices set.
void ScenePasses::DrawTerrain(SceneFrame& frame)
{
  vd3d::IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (!m_pTerrainScene || !pDevice)
    return;
  vd3d::DWORD uCull = vd3d::D3DCULL_CCW;
  pDevice->GetRenderState(vd3d::D3DRS_CULLMODE, &uCull);
  pDevice->SetRenderState(vd3d::D3DRS_CULLMODE, vd3d::D3DCULL_NONE);
  m_pTerrainScene->GetRenderer().Render(m_TerrainLists[&frame - m_SceneFrames],
                                        {frame.mainView.cameraPos, false}, 0);
  pDevice->SetRenderState(vd3d::D3DRS_CULLMODE, uCull);
}

} // namespace Vistra
