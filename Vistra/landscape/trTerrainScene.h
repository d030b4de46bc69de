// One per loaded realm: binds the game's terrain to what drawing derives from
// it (the patch quadtree, the terrain renderer), keeps each 48 m block's
// prevailing water level and the height reflections mirror about. Made and
// torn down by the engine's world change on the render thread; its start-of-
// frame update turns the terrain's dirty boxes into buffer updates. Script
// calls only raise the request flags, which the next frame start serves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Vistra/landscape/trTerrainAOMap.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/landscape/trTerrainNormalTex.h"
#include "Vistra/landscape/trTerrainRenderer.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

class RenderDevice;
class TerrainBaking;

class TerrainScene
{
public:
  // With a render device the terrain is baked on it; without one the bake
  // boxes are only counted and far patches use the base layer.
  explicit TerrainScene(Pelgin::Terrain& terrain, RenderDevice* pDevice = nullptr);
  ~TerrainScene();
  // Whether a scene is made for the terrain: loaded, 17 height samples a
  // side at least. Picking asks it too: a world the scene does not draw is
  // not picked in.
  static bool Draws(const Pelgin::Terrain* pTerrain);
  TerrainScene(const TerrainScene&) = delete;
  TerrainScene& operator=(const TerrainScene&) = delete;

  // Frame start on the render thread; nNowMs is the session's running clock.
  void Update(int32_t nNowMs);

  void UpdateWaterLevels(const Corvel::Box& box);
  int32_t GetWaterLevel(int32_t bx, int32_t by) const;
  float GetPatchWaterLevel(int32_t c, int32_t r, int32_t nLodShift) const;
  // Frame builder, main view: the nearest visible water at or below the camera.
  void ChooseReflectionWaterLevel(const std::vector<TerrainPatchEntry>& list, float fCameraZ);
  void RequestReflectionWaterLevel(float fLevel, float fDistSq);
  float GetReflectionWaterHeight() const { return m_fReflectionWater; }

  // Requests from any thread, served at the next Update.
  void RequestRebake() { m_bRebake = true; }
  void RequestLayerReload() { m_bLayerReload = true; }
  void RequestRecreateLOD() { m_bRecreateLod = true; }

  Pelgin::Terrain& GetTerrain() { return m_Terrain; }
  TerrainQuadtree& GetQuadtree() { return m_Quadtree; }
  const TerrainQuadtree& GetQuadtree() const { return m_Quadtree; }
  TerrainRenderer& GetRenderer() { return *m_pRenderer; }
  // Whole-terrain bakes served so far, and the box of the last bake.
  int32_t GetBakeCount() const { return m_nBakes; }
  const Corvel::Box& GetLastBakeBox() const { return m_LastBake; }
  // Boxes given to the normal-texture update so far.
  int32_t GetNormalUpdateCount() const { return m_nNormalUpdates; }
  // Cell normals and the water bit, bound by the far terrain, the overlay
  // and terrain-blended objects.
  const TerrainNormalTexture& GetNormalTexture() const { return m_NormalTexture; }
  // The GPU bake, null without a render device.
  TerrainBaking* GetBaking() { return m_pBaking.get(); }
  // Frame start: the occlusion spots of the objects changed in box
  // (bChanged), or of the whole map after a resolution change; the
  // terrain shaders then take the map, or drop the feature without one.
  void UpdateAOMap(bool bChanged, const Corvel::Box& box, const AOOccluderQuery& query);
  const TerrainAOMap& GetAOMap() const { return m_AOMap; }

private:
  Corvel::Box WholeTerrain() const;
  void TakeBakeRequest(Corvel::Box& bake, int32_t nNowMs);
  void ApplyHeightBox(const Corvel::Box& box, Corvel::Box& normal);
  void Bake(const Corvel::Box& box);

  Pelgin::Terrain& m_Terrain;
  TerrainQuadtree m_Quadtree;
  std::unique_ptr<TerrainRenderer> m_pRenderer;
  int32_t m_nBlockColumns = 0, m_nBlockRows = 0;
  std::vector<int32_t> m_WaterLevels; // 1/100 m per 48 m block, 0 = dry
  float m_fReflectionWater = 0.0f;    // metres, 0 = no plane
  float m_fRequestedDistSq = -1.0f;   // negative: no request
  std::atomic<bool> m_bRebake{false}, m_bLayerReload{false}, m_bRecreateLod{false};
  bool m_bFullNormalRefresh = true;
  int32_t m_nLastFullBake = 0; // ms
  bool m_bBakedOnce = false;
  int32_t m_nBakes = 0, m_nNormalUpdates = 0;
  Corvel::Box m_LastBake;
  TerrainNormalTexture m_NormalTexture;
  TerrainAOMap m_AOMap;
  std::unique_ptr<TerrainBaking> m_pBaking;
};

} // namespace Vistra
