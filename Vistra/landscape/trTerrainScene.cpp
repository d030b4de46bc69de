// The terrain scene: creation, the start-of-frame update, block water levels
// and the reflection water height.
#include "Vistra/landscape/trTerrainScene.h"

#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/landscape/trTerrainBakeGpu.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

// Owns the quadtree, the renderer and the baked, normal and occlusion textures of one terrain and
// keeps them in step with its edits. Update collects the terrain's changed boxes for heights,
// water and types, passes them to the quadtree and the renderer, and then redoes the affected
// parts of the bake and the normal texture. Draws asks for 17 samples a side because 16 cells, one
// whole patch, need 17 sample points. Water levels are kept per 16-cell block in whole units and
// turned into metres by the methods that pick a water height.
bool TerrainScene::Draws(const Pelgin::Terrain* pTerrain)
{
  return pTerrain && pTerrain->IsInitialised() && pTerrain->m_nHeightMapWidth >= 17 &&
         pTerrain->m_nHeightMapHeight >= 17;
}

// The quadtree comes first because the renderer keeps a reference to it. The block levels start at
// 0, meaning dry, and need their array before UpdateWaterLevels writes to it. Without a device
// there is no baking object, and the rest works without one.
TerrainScene::TerrainScene(Pelgin::Terrain& terrain, RenderDevice* pDevice) : m_Terrain(terrain)
{
  m_Quadtree.Init(terrain);
  m_pRenderer = std::make_unique<TerrainRenderer>(terrain, m_Quadtree);
  m_nBlockColumns = terrain.m_nHeightMapWidth / 16;
  m_nBlockRows = terrain.m_nHeightMapHeight / 16;
  m_WaterLevels.assign(size_t(m_nBlockColumns) * size_t(m_nBlockRows), 0);
  UpdateWaterLevels(WholeTerrain());
  m_NormalTexture.Create(terrain);
  m_pRenderer->SetNormalTexture(m_NormalTexture.GetTexture());
  if (pDevice) {
    m_pBaking = std::make_unique<TerrainBaking>(*pDevice, *m_pRenderer, terrain.m_nMapWidth, terrain.m_nMapHeight);
  }
}

// The renderer only borrows the textures and the occlusion map, so its pointers are cleared before
// their owners go. The baking object refers to the renderer and is destroyed ahead of it; the
// quadtree outlives the renderer for the same reason.
TerrainScene::~TerrainScene()
{
  m_pRenderer->SetBakedTexture(nullptr);
  m_pRenderer->SetAOMap(nullptr);
  m_pRenderer->SetNormalTexture(nullptr);
  m_pBaking.reset();
  m_AOMap.Release();
  m_pRenderer.reset();
  m_Quadtree.Free();
}

Corvel::Box TerrainScene::WholeTerrain() const
{
  return Corvel::Box({0, 0, Corvel::InvalidZ}, {m_Terrain.m_nMapWidth, m_Terrain.m_nMapHeight, Corvel::InvalidZ});
}

// A whole-terrain bake at most once a second, and never in the first half
// second of the session; a request not served stays for the next frame.
void TerrainScene::TakeBakeRequest(Corvel::Box& bake, int32_t nNowMs)
{
  // A bake target that lost its content asks for the whole map at once.
  if (m_pBaking && m_pBaking->IsTargetLost()) {
    bake = WholeTerrain();
    m_bRebake = false;
    m_bBakedOnce = true;
    m_nLastFullBake = nNowMs;
    return;
  }
  // After a bake at 5000 ms, a request at 6000 still waits and one at 6001 is served. The first
  // bake skips the one-second wait but not the half-second one; a lost target, handled above,
  // skips both.
  if (!m_bRebake || (m_bBakedOnce && nNowMs - m_nLastFullBake <= 1000) || nNowMs <= 500)
    return;
  bake = WholeTerrain();
  m_bRebake = false;
  m_bBakedOnce = true;
  m_nLastFullBake = nNowMs;
}

// Only collects the box for the normal texture, which Update refreshes once at its end, and
// applies the rest at once. InvalidatePatches has to run before the message, since it sets the
// rebuild count printed there.
void TerrainScene::ApplyHeightBox(const Corvel::Box& box, Corvel::Box& normal)
{
  normal.Add(box);
  m_Quadtree.UpdateBounds(box);
  m_Quadtree.UpdateWaterFlags(box);
  UpdateWaterLevels(box);
  m_pRenderer->InvalidatePatches(box);
  m_pRenderer->ApplyHeightChanges(box);
  CR_PRINT(Corvel::g_chVistra, "Terrain: %d LOD patches rebuilt\n", m_pRenderer->GetLastLodRebuilds());
}

void TerrainScene::Bake(const Corvel::Box& box)
{
  ++m_nBakes;
  m_LastBake = box;
  if (!m_pBaking)
    return;
  // The baker's tile count keeps running, so the count before the bake is subtracted to get the
  // tiles of this one.
  const int32_t nTiles = m_pBaking->GetBaker().GetTilesDrawn();
  const BakeRect r = m_pBaking->Bake(box);
  // Far patches take the baked colour once there is one; until then (no
  // bake effect, baking switched off) the base layer stands in.
  if (r.x0 < r.x1 && r.y0 < r.y1)
    m_pRenderer->SetBakedTexture(m_pBaking->GetBakedTexture());
  if (r.x1 - r.x0 == kBakeSize && r.y1 - r.y0 == kBakeSize)
    CR_PRINT(Corvel::g_chVistra, "Terrain: baked the whole map in %d tiles\n",
             m_pBaking->GetBaker().GetTilesDrawn() - nTiles);
}

void TerrainScene::UpdateAOMap(bool bChanged, const Corvel::Box& box, const AOOccluderQuery& query)
{
  m_AOMap.Update(bChanged, box, m_Terrain.m_nMapWidth, query);
  m_pRenderer->SetAOMap(&m_AOMap);
}

void TerrainScene::Update(int32_t nNowMs)
{
  // The flag is read and cleared in one step, so a request set during the reload is kept for the
  // next update.
  if (m_bLayerReload.exchange(false))
    m_pRenderer->ReloadLayerTextures();
  if (m_bRecreateLod.exchange(false))
    CR_PRINT(Corvel::g_chVistra, "Terrain: %d LOD patches rebuilt\n", m_pRenderer->BuildLODPatches());
  Corvel::Box bake, normal;
  // Checked before TakeBakeRequest so that changed layer textures can be baked in this same
  // update.
  if (m_pBaking && m_pBaking->LayerTexturesChanged())
    m_bRebake = true;
  TakeBakeRequest(bake, nNowMs);
  if (m_bFullNormalRefresh) {
    normal = WholeTerrain();
    m_bFullNormalRefresh = false;
  }
  Corvel::Box heights, water, types;
  m_Terrain.TakeDirtyHeights(heights);
  m_Terrain.TakeDirtyWater(water);
  // Height and water edits share one path, because whether a spot is wet depends on both maps.
  heights.Add(water);
  if (!heights.IsEmpty())
    ApplyHeightBox(heights, normal);
  m_Terrain.TakeDirtyTypes(types);
  if (!types.IsEmpty()) {
    bake.Add(types);
    m_pRenderer->ApplyTypeChanges(types);
  }
  // The bake draws the layers through their masks, so those go up first.
  if (TerrainSplats* pSplats = m_pRenderer->GetSplats())
    pSplats->Upload();
  // The bake takes only a box with some area that lies wholly inside the map; the box from
  // WholeTerrain just fits, as its maximum equals the map size.
  if (!bake.IsEmpty() && Var::UseBakedTerrain != 0 && bake.min.x >= 0 && bake.min.y >= 0 &&
      bake.min.x < bake.max.x && bake.min.y < bake.max.y && bake.max.x <= m_Terrain.m_nMapWidth &&
      bake.max.y <= m_Terrain.m_nMapHeight)
    Bake(bake);
  if (!normal.IsEmpty()) {
    ++m_nNormalUpdates;
    // Edits at the map's edge reach past it; their inner part still counts.
    Corvel::Box clipped = normal;
    clipped.min.x = std::max(clipped.min.x, 0), clipped.min.y = std::max(clipped.min.y, 0);
    clipped.max.x = std::min(clipped.max.x, m_Terrain.m_nMapWidth);
    clipped.max.y = std::min(clipped.max.y, m_Terrain.m_nMapHeight);
    m_NormalTexture.Update(m_Terrain, clipped);
  }
}

// Gives each block touched by the box one water level, by a running vote over 5 x 5 points 1200
// units apart, edges included. The maximum is exclusive: a box ending at 4800 touches only block
// 0.
void TerrainScene::UpdateWaterLevels(const Corvel::Box& box)
{
  if (!m_Terrain.m_pWaterMap || !m_Terrain.m_pHeightMap)
    return;
  const int32_t bx0 = std::max(box.min.x / 4800, 0), by0 = std::max(box.min.y / 4800, 0);
  const int32_t bx1 = std::min((box.max.x - 1) / 4800, m_nBlockColumns - 1);
  const int32_t by1 = std::min((box.max.y - 1) / 4800, m_nBlockRows - 1);
  const Pelgin::Terrain& t = m_Terrain;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      int32_t nCandidate = 0, nCount = 0;
      for (int32_t j = 0; j <= 4; ++j)
        for (int32_t i = 0; i <= 4; ++i) {
          const int32_t wx = std::min(4 * bx + i, t.m_nWaterMapWidth - 1);
          const int32_t wy = std::min(4 * by + j, t.m_nWaterMapHeight - 1);
          const int32_t w = t.m_pWaterMap[size_t(wy) * size_t(t.m_nWaterMapWidth) + size_t(wx)];
          const int32_t h = t.SampleHeight({bx * 4800 + 1200 * i, by * 4800 + 1200 * j, 0}, t.m_pHeightMap,
                                           t.m_nHeightMapWidth, t.m_nHeightMapHeight, 300);
          // Points where the water does not rise above the ground have no vote, so a wholly dry
          // block ends at 0.
          if (w <= h)
            continue;
          // A level held by more than half of the wet points wins in a single pass without a
          // table. Levels 500, 500, 700 set the candidate to 500, raise the count to 1 and drop it
          // to 0, leaving 500. Without such a majority the result depends on the order of the
          // points.
          if (w == nCandidate)
            ++nCount;
          else if (nCount > 0)
            --nCount;
          else
            nCandidate = w;
        }
      m_WaterLevels[size_t(by) * size_t(m_nBlockColumns) + size_t(bx)] = nCandidate;
    }
}

// Blocks outside the grid read as dry, so callers can scan a LOD block that reaches past the edge.
int32_t TerrainScene::GetWaterLevel(int32_t bx, int32_t by) const
{
  if (bx < 0 || by < 0 || bx >= m_nBlockColumns || by >= m_nBlockRows)
    return 0;
  return m_WaterLevels[size_t(by) * size_t(m_nBlockColumns) + size_t(bx)];
}

// A shift of 2 scans 4 x 4 blocks. The highest level counts, and 350 becomes 3.5 m.
float TerrainScene::GetPatchWaterLevel(int32_t c, int32_t r, int32_t nLodShift) const
{
  int32_t nLevel = 0;
  for (int32_t j = 0; j < (1 << nLodShift); ++j)
    for (int32_t i = 0; i < (1 << nLodShift); ++i)
      nLevel = std::max(nLevel, GetWaterLevel(c + i, r + j));
  return float(nLevel) * 0.01f;
}

// Takes the water of the nearest visible patch that has a level at or below the camera; 0 means
// none was found. A pending request enters as the distance to beat and is used up here: with one
// at squared distance 100, a patch at 400 is skipped and one at 64 can replace it. The list needs
// no order, since the limit shrinks with each accepted patch.
void TerrainScene::ChooseReflectionWaterLevel(const std::vector<TerrainPatchEntry>& list, float fCameraZ)
{
  float fResult = 0.0f, fSearch = 1e14f;
  if (m_fRequestedDistSq >= 0.0f) {
    fResult = m_fReflectionWater;
    fSearch = m_fRequestedDistSq;
    m_fRequestedDistSq = -1.0f;
  }
  for (const TerrainPatchEntry& e : list) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.fDistSq >= fSearch)
      continue;
    const float fAccepted = e.fDistSq;
    for (int32_t j = 0; j < e.nLodSize; ++j)
      for (int32_t i = 0; i < e.nLodSize; ++i) {
        const int32_t nLevel = GetWaterLevel(e.nColumn + i, e.nRow + j);
        if (nLevel != 0 && float(nLevel) * 0.01f <= fCameraZ) {
          fResult = float(nLevel) * 0.01f;
          fSearch = fAccepted;
        }
      }
  }
  m_fReflectionWater = fResult;
}

// A negative stored distance means no request is pending, so the first one is taken; after that
// only a strictly nearer one replaces it. The level waits in m_fReflectionWater until
// ChooseReflectionWaterLevel weighs it against the patches.
void TerrainScene::RequestReflectionWaterLevel(float fLevel, float fDistSq)
{
  if (m_fRequestedDistSq < 0.0f || fDistSq < m_fRequestedDistSq) {
    m_fReflectionWater = fLevel;
    m_fRequestedDistSq = fDistSq;
  }
}

} // namespace Vistra
