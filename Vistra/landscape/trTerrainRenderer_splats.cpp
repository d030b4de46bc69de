// The renderer's splat layers: made with the renderer from the terrain
// type records, rebuilt for the patches of type edits.
#include <algorithm>

#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/landscape/trTerrainRenderer.h"

namespace Vistra {

// A type without a name never gets a mask; the others blur by their radius.
void TerrainRenderer::CreateSplats()
{
  const int32_t nLayers = std::max(Pelgin::GetTerrainTextureCount(), 0);
  if (nLayers <= 1 || m_nColumns <= 0 || m_nRows <= 0 || !m_Terrain.m_pTypeMap)
    return;
  std::vector<int32_t> blur(size_t(nLayers), -1);
  for (int32_t n = 0; n < nLayers; ++n)
    if (const Pelgin::TerrainTextureDef* pDef = Pelgin::GetTerrainTexture(n); pDef && !pDef->m_Name.empty())
      blur[size_t(n)] = std::max(pDef->m_nBlurRadius, 0);
  m_pSplats = std::make_unique<TerrainSplats>(m_Terrain, m_nColumns, m_nRows, nLayers, m_nBaseLayer, blur,
                                              SplatRadiusFromSettings());
  for (int32_t r = 0; r < m_nRows; ++r)
    for (int32_t c = 0; c < m_nColumns; ++c)
      m_pSplats->BuildMasks(c, r);
}

// A type cell reaches the masks of the patches within its blur radius, so
// the patches one cell around the box are rebuilt as well.
void TerrainRenderer::ApplyTypeChanges(const Corvel::Box& box)
{
  if (!m_pSplats || box.IsEmpty())
    return;
  const int32_t c0 = std::max((box.min.x - 300 * (kSplatMaxBlur + 1)) / 4800, 0);
  const int32_t r0 = std::max((box.min.y - 300 * (kSplatMaxBlur + 1)) / 4800, 0);
  const int32_t c1 = std::min((box.max.x + 300 * (kSplatMaxBlur + 1)) / 4800, m_nColumns - 1);
  const int32_t r1 = std::min((box.max.y + 300 * (kSplatMaxBlur + 1)) / 4800, m_nRows - 1);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      m_pSplats->BuildMasks(c, r);
}

} // namespace Vistra
