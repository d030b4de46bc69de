// Drawing tests of the terrain: the patches a camera sees (the patch slots
// moved to it) and the camera's matrices in the standard parameter block.
#pragma once

#include <vector>

#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra::Test {

// Fills patches with what the camera sees of the terrain; answers the
// camera's position.
inline Corvel::Vec3F ViewTerrain(TerrainRenderer& renderer, const Pelgin::Terrain& terrain, const Camera& camera,
                                 StandardParams& block, std::vector<TerrainPatchEntry>& patches)
{
  ClipVolume volume;
  volume.BuildFrustum(camera);
  PatchView view;
  view.pVolume = &volume;
  view.cameraPos = view.eye = camera.m_Transform.position;
  patches.clear();
  renderer.CollectVisiblePatches(view, patches);
  UpdatePatchSlots(view.cameraPos.x, view.cameraPos.y, terrain);
  block.SetMatrix(kMatView, camera.m_View);
  block.SetMatrix(kMatProjection, camera.m_Projection);
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(camera.m_View, camera.m_Projection));
  return view.cameraPos;
}

} // namespace Vistra::Test
