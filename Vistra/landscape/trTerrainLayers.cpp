// The terrain types' textures: loading them from the type records and
// raising their streaming priorities where near patches use them.
#include <algorithm>
#include <cmath>
#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/landscape/trTerrainRenderer.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

// Turns the terrain type records into per-layer texture handles, definition bits, tiling and
// specular colour, and steers texture streaming from them. Installing the hooks marks the layers
// unloaded and runs the reload, which skips layers that are loaded and unchanged; resetting a
// layer before it loads keeps the count of held textures in step. The map folder is read while a
// pre-drawn layer loads, so it has to be set before that.
uint32_t DefBits(const std::string& diffuse, const std::string& normal, const std::string& specular,
                 const std::string& selfIllum, bool bVertical)
{
  auto bit = [](bool bHas, uint32_t uBit) { return bHas ? uBit : 0u; };
  return bit(!diffuse.empty(), TerrainLayer::kDefDiffuse) | bit(!normal.empty(), TerrainLayer::kDefNormal) |
         bit(!specular.empty(), TerrainLayer::kDefSpecular) | bit(!selfIllum.empty(), TerrainLayer::kDefSelfIllum) |
         bit(bVertical, TerrainLayer::kDefVertical);
}

} // namespace

void TerrainRenderer::SetTextureHooks(TerrainTextureHooks hooks)
{
  m_Textures = std::move(hooks);
  // Without this the reload would skip the loaded layers and keep handles obtained through the
  // previous hooks.
  for (TerrainLayer& layer : m_Layers)
    layer.bLoaded = false;
  ReloadLayerTextures();
  LoadWaterTextures();
}

void TerrainRenderer::SetMapFolder(const std::string& folder)
{
  m_MapFolder = folder;
  // back() is undefined on an empty string, hence the first test; an empty folder stays empty, and
  // pre-drawn layers then use the names in their records.
  if (!m_MapFolder.empty() && m_MapFolder.back() != '/')
    m_MapFolder += '/';
}

void TerrainRenderer::ResetLayer(TerrainLayer& layer)
{
  // Counting down only for valid handles keeps a second reset from lowering the count again.
  for (int32_t& h : layer.handles)
    if (h >= 0) {
      --m_nTypeTextures;
      h = -1;
    }
  layer.bLoaded = false;
  layer.uDefBits = 0;
  std::fill_n(layer.specular, 4, 0.0f);
}

void TerrainRenderer::ReloadLayerTextures()
{
  if (m_Layers.empty())
    m_Layers.resize(size_t(std::max(Pelgin::GetTerrainTextureCount(), 0)));
  m_nBaseLayer = m_Terrain.m_nBaseLayer;
  for (int32_t n = 0; n < GetLayerCount(); ++n) {
    TerrainLayer& layer = m_Layers[size_t(n)];
    // Read before the loaded test so that the flag is cleared for unloaded layers too; otherwise
    // the next call would load them a second time.
    const bool bChanged = Pelgin::TestAndClearTerrainChanged(n);
    if (layer.bLoaded && !bChanged)
      continue;
    ResetLayer(layer);
    const Pelgin::TerrainTextureDef* pDef = Pelgin::GetTerrainTexture(n);
    if (!pDef)
      continue;
    // A pre-drawn layer's own textures cover the whole map and lie in the
    // map's folder.
    const std::string whole[3] = {m_MapFolder + "terrain.diff.tga", m_MapFolder + "terrain.norm.tga",
                                  m_MapFolder + "terrain.gloss.tga"};
    const bool bWhole = pDef->m_bPreDrawnTerrain && !m_MapFolder.empty();
    // The order must match the handle indices, as the loop below pairs them by position; the last
    // two names come from the record even for a pre-drawn layer.
    const std::string* names[TerrainLayer::kHandles] = {bWhole ? &whole[0] : &pDef->m_Diffuse,
                                                       bWhole ? &whole[1] : &pDef->m_Normal,
                                                       bWhole ? &whole[2] : &pDef->m_Specular, &pDef->m_Envmap,
                                                       &pDef->m_Si};
    for (int32_t i = 0; i < TerrainLayer::kHandles; ++i)
      if (!names[i]->empty() && m_Textures.request) {
        layer.handles[i] = m_Textures.request(names[i]->c_str());
        m_nTypeTextures += layer.handles[i] >= 0 ? 1 : 0;
      }
    // The bits follow the names, not the handles, so a texture whose request failed still counts
    // as defined.
    layer.uDefBits = DefBits(*names[TerrainLayer::kDiffuse], *names[TerrainLayer::kNormal],
                             *names[TerrainLayer::kGloss], pDef->m_Si, pDef->m_bVertical);
    layer.fTiling = std::clamp(pDef->m_fTiles, 0.0f, 40.0f);
    layer.bWholeMap = pDef->m_bPreDrawnTerrain;
    // Unpacked from ARGB into RGBA order: 0xFF804020 gives about 0.50, 0.25, 0.13 and 1.0.
    const uint32_t c = pDef->m_uSpecularColor;
    layer.specular[0] = float((c >> 16) & 0xFF) / 255.0f;
    layer.specular[1] = float((c >> 8) & 0xFF) / 255.0f;
    layer.specular[2] = float(c & 0xFF) / 255.0f;
    layer.specular[3] = float(c >> 24) / 255.0f;
    layer.bLoaded = true;
  }
}

// Until splat maps exist a patch holds a layer when one of its type cells
// is painted with it.
bool TerrainRenderer::PatchHoldsLayer(int32_t c, int32_t r, int32_t nLayer) const
{
  const Pelgin::Terrain& t = m_Terrain;
  if (!t.m_pTypeMap)
    return false;
  // A patch spans 16 by 16 type cells, so column 2 covers cells 32 to 47; the upper bounds clip
  // patches that overhang the map.
  for (int32_t y = 16 * r; y < std::min(16 * r + 16, t.m_nTypeMapHeight); ++y)
    for (int32_t x = 16 * c; x < std::min(16 * c + 16, t.m_nTypeMapWidth); ++x)
      if (t.m_pTypeMap[size_t(y) * size_t(t.m_nTypeMapWidth) + size_t(x)] == nLayer)
        return true;
  return false;
}

// A layer's textures are asked for in proportion to how large a texel of
// them appears: the layer's tile size over the distance, in target pixels.
// A layer with tiling 0 repeats nowhere and asks for nothing.
void TerrainRenderer::RequestTexturePriorities(const std::vector<TerrainPatchEntry>& list, int32_t nTargetHeight)
{
  if (!m_Textures.priority)
    return;
  const float fCap = float(int32_t(Var::TerrainTexturePriority));
  for (const TerrainPatchEntry& e : list) {
    if (e.fDistSq > m_fSplatRangeSq)
      continue;
    for (int32_t n = 0; n < GetLayerCount(); ++n) {
      const TerrainLayer& layer = m_Layers[size_t(n)];
      if (layer.fTiling <= 0.0f || (n != m_nBaseLayer && !PatchHoldsLayer(e.nColumn, e.nRow, n)))
        continue;
      // With tiling 12, k is 400 and a is 10; at distance 1000 and a target height of 1080, p is
      // 10.8 before the cap.
      const float k = 4800.0f / layer.fTiling, a = 0.5f * std::sqrt(k);
      // The floor of 1 keeps a patch at distance zero from causing a division by zero.
      const float d = std::max(std::sqrt(e.fDistSq), 1.0f);
      const float p = std::min(a / d * float(nTargetHeight), fCap);
      const Pelgin::TerrainTextureDef* pDef = Pelgin::GetTerrainTexture(n);
      if (layer.handles[TerrainLayer::kDiffuse] >= 0)
        m_Textures.priority(layer.handles[TerrainLayer::kDiffuse], p, 0);
      if (layer.handles[TerrainLayer::kNormal] >= 0 && pDef &&
          Var::TerrainNormalmapImportance <= pDef->m_nNormalMapImportance)
        m_Textures.priority(layer.handles[TerrainLayer::kNormal], 0.75f * p, 1);
      if (layer.handles[TerrainLayer::kGloss] >= 0 && pDef &&
          Var::TerrainSpecularmapImportance <= pDef->m_nSpecularMapImportance)
        m_Textures.priority(layer.handles[TerrainLayer::kGloss], 0.5f * p, 2);
    }
  }
}

} // namespace Vistra
