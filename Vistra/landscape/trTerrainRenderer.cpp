// The terrain renderer: per-patch buffers built at creation and after
// edits, the view's blend ranges and the statistics text.
#include "Vistra/landscape/trTerrainRenderer.h"

#include <algorithm>
#include <cstdio>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

// Keeps a terrain's drawing data on a grid of square patches. The constructor copies the sizes,
// allocates the per-patch arrays and then builds the patches one by one; that order matters
// because BuildPatch indexes those arrays by row and column. Later edits arrive as world boxes:
// InvalidatePatches marks vertex slots stale and rebuilds LOD blocks, while ApplyHeightChanges
// refills the water. BeginView sets the blend ranges for a view, and EndView adds to the counters
// that PrintStats averages over the frames.
TerrainRenderer::TerrainRenderer(const Pelgin::Terrain& terrain, TerrainQuadtree& quadtree)
    : Corvel::StatsSender(500), m_Terrain(terrain), m_Quadtree(quadtree)
{
  // Integer division drops an incomplete patch at the far edge: 257 samples give 16 columns, and
  // so do 270.
  m_nColumns = terrain.m_nHeightMapWidth / 16;
  m_nRows = terrain.m_nHeightMapHeight / 16;
  m_nBaseLayer = terrain.m_nBaseLayer;
  m_nMapWidth = terrain.m_nMapWidth;
  m_nMapHeight = terrain.m_nMapHeight;
  m_nTypeMapWidth = terrain.m_nTypeMapWidth;
  m_nTypeMapHeight = terrain.m_nTypeMapHeight;
  m_nSampleWidth = terrain.m_nHeightMapWidth;
  m_nSampleHeight = terrain.m_nHeightMapHeight;
  CreateTerrainPatchBuffers();
  if (TerrainPatchBuffers* p = GetTerrainPatchBuffers())
    p->slots.SetPatchGrid(m_nColumns, m_nRows);
  m_Water.Create(m_nRows, m_nColumns);
  m_Numbering.Set(m_nColumns, m_nRows);
  if (Var::BuildTerrainLOD != 0)
    m_uBufferBytes += m_Lod.Allocate(m_Numbering.nTotal);
  m_WaterRanges.assign(size_t(m_nColumns) * size_t(m_nRows), PatchWaterRange{});
  m_WaterRecords.reserve(size_t(m_nColumns) * size_t(m_nRows));
  for (int32_t r = 0; r < m_nRows; ++r)
    for (int32_t c = 0; c < m_nColumns; ++c)
      BuildPatch(c, r);
  CreateSplats();
}

// One patch at creation: its slot marked stale, its water, and the LOD
// blocks that start here (each size only after the smaller one).
void TerrainRenderer::BuildPatch(int32_t c, int32_t r)
{
  InvalidatePatchSlot(c, r);
  m_Horizon.Invalidate();
  m_Water.FillPatchVertices(c, r, m_Terrain);
  m_Water.BuildPatchIndices(c, r, m_Terrain, m_WaterRanges[size_t(r) * size_t(m_nColumns) + size_t(c)]);
  if (Var::BuildTerrainLOD == 0)
    return;
  // A negative number ends the loop, so a patch that starts no block of size 2 is not asked about
  // size 4, 8 or 16.
  for (int32_t s = 2; s <= 16; s *= 2) {
    const int32_t n = m_Numbering.Number(c, r, s);
    if (n < 0)
      break;
    m_Lod.Build(c, r, s, n, m_Terrain);
  }
}

TerrainRenderer::~TerrainRenderer()
{
  m_pSplats.reset();
  ReleaseWaterTextures();
  // The overlay's grid goes with the terrain; the next grid posted makes it again.
  GetInfluenceOverlay().Release();
  // The ranges go back while m_Water still holds its buffers, so this loop has to stay ahead of
  // m_Water.Release().
  for (PatchWaterRange& range : m_WaterRanges)
    m_Water.ReleaseRange(range);
  m_Water.Release();
  m_Lod.Release();
  DestroyTerrainPatchBuffers();
}

void TerrainRenderer::CollectVisiblePatches(const PatchView& view, std::vector<TerrainPatchEntry>& list)
{
  m_Quadtree.Collect(view, list);
}

// The pure splat range ends one patch diagonal (48 m x 1.4142, about 67.9 m) before the blend
// starts. With a start of 100 m it is about 32.1 m, stored squared as about 1032. A start nearer
// than the diagonal is clamped to 0, because a negative range would turn positive when squared.
void TerrainRenderer::BeginView()
{
  const float fEnd = Var::BakedBlendEnd;
  const float fPure = std::max(0.0f, Var::BakedBlendStart - 48.0f * 1.4142f);
  m_fSplatRangeSq = fEnd * fEnd;
  m_fPureSplatRangeSq = fPure * fPure;
}

void TerrainRenderer::EndView(const std::vector<TerrainPatchEntry>& list)
{
  m_Counters[kVisible] += int32_t(list.size());
  for (const TerrainPatchEntry& e : list)
    if (e.uFlags & TerrainPatchEntry::kShadowRange)
      ++m_Counters[kShadowRange];
}

// Widens the box by two height samples on each side, so patches that only border the edit are
// marked too. A box from x 4800 to 5100 gives samples 14 to 19 and so columns 0 and 1, although
// the edit itself lies in column 1. The slots are only marked here; the LOD blocks are rebuilt at
// once.
void TerrainRenderer::InvalidatePatches(const Corvel::Box& box)
{
  const int32_t x0 = std::max(0, box.min.x / 300 - 2), y0 = std::max(0, box.min.y / 300 - 2);
  const int32_t x1 = std::min((box.max.x + 299) / 300 + 2, m_Terrain.m_nHeightMapWidth);
  const int32_t y1 = std::min((box.max.y + 299) / 300 + 2, m_Terrain.m_nHeightMapHeight);
  for (int32_t r = y0 / 16; r < std::min((y1 + 15) / 16, m_nRows); ++r)
    for (int32_t c = x0 / 16; c < std::min((x1 + 15) / 16, m_nColumns); ++c)
      InvalidatePatchSlot(c, r);
  m_nLastLodRebuilds = Var::BuildTerrainLOD != 0 ? m_Lod.BuildBox(m_Numbering, box, m_Terrain) : 0;
}

// Taking 1 off the minimum brings in the patch that ends exactly where the box starts: a minimum
// of 4800 gives column 0, one of 4801 gives column 1. The maximum counts as inside the box and is
// held to the last unit of the map.
void TerrainRenderer::ApplyHeightChanges(const Corvel::Box& box)
{
  const int32_t c0 = std::max((box.min.x - 1) / 4800, 0), r0 = std::max((box.min.y - 1) / 4800, 0);
  const int32_t c1 = std::min(std::min(box.max.x, m_Terrain.m_nMapWidth - 1) / 4800, m_nColumns - 1);
  const int32_t r1 = std::min(std::min(box.max.y, m_Terrain.m_nMapHeight - 1) / 4800, m_nRows - 1);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      // The sea past the borders takes its levels from the patches' water.
      m_Horizon.Invalidate();
      m_Water.FillPatchVertices(c, r, m_Terrain);
    }
  // Index lists follow in a second pass, after the vertices of the whole box are new. Each patch's
  // range is updated in place, in the row-major slot that GetWaterRange reads.
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      m_Water.BuildPatchIndices(c, r, m_Terrain, m_WaterRanges[size_t(r) * size_t(m_nColumns) + size_t(c)]);
}

int32_t TerrainRenderer::BuildLODPatches()
{
  return Var::BuildTerrainLOD != 0 ? m_Lod.BuildAll(m_Numbering, m_Terrain) : 0;
}

// Sizes are cut to two decimals from 1024 bytes up: 1023 prints as "1023", 1536 as "1.50 Kb" and
// 1048576 as "1.00 Mb". The text is cut off if uSize is too small for it.
void FormatByteSize(uint32_t uBytes, char* pOut, size_t uSize)
{
  if (uBytes >= 1048576)
    snprintf(pOut, uSize, "%0.2f Mb", double(uBytes) / 1048576.0);
  else if (uBytes >= 1024)
    snprintf(pOut, uSize, "%0.2f Kb", double(uBytes) / 1024.0);
  else
    snprintf(pOut, uSize, "%d", int32_t(uBytes));
}

// The counters hold sums since they were last cleared, so they are divided by the frame count in
// whole numbers: 250 patches over 100 frames print as 2. With no frames the averages are 0.
uint32_t TerrainRenderer::PrintStats(float, uint32_t uFrames, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  int32_t c[kCounters];
  for (int32_t i = 0; i < kCounters; ++i)
    c[i] = uFrames ? m_Counters[i] / int32_t(uFrames) : 0;
  if (nLevel <= 0) {
    if (Var::StatsTerrain == 0)
      return 0;
    m_Counters[kVisible] = 0;
    return FormatStats(pBuffer, uSize, "Terrain: %d patches visible\n", c[kVisible]);
  }
  char memory[32], splat[32];
  FormatByteSize(m_uBufferBytes + kPatchStaticBytes, memory, sizeof(memory));
  const int32_t nAtlases = m_pSplats ? m_pSplats->GetAtlasCount() : 0;
  FormatByteSize(uint32_t(nAtlases) * 524288u, splat, sizeof(splat));
  char splatIb[160] = "none";
  if (m_pSplats)
    m_pSplats->StatsText(splatIb, sizeof(splatIb));
  // With nothing visible the share is given as 100, which also avoids dividing by zero; 30 baked
  // of 40 visible give 75.
  const int32_t nPercent = c[kVisible] ? 100 * c[kBaked] / c[kVisible] : 100;
  uint32_t n = FormatStats(pBuffer, uSize, "Terrain: %d patches visible, %d shadow patches, %d(%d%%) baked patches, %s memory\n",
                           c[kVisible], c[kShadowRange], c[kBaked], nPercent, memory);
  if (nLevel >= 2 && n < uSize) {
    // A LOD patch of size s stands for s x s base patches and so saves s x s - 1 draws. Two of
    // size 2 and one of size 4 save 2 x 3 + 15 = 21.
    const int32_t nSaved = 3 * c[kLod2] + 15 * c[kLod4] + 63 * c[kLod8] + 255 * c[kLod16];
    n += FormatStats(pBuffer + n, uSize - n,
                     "    LOD patches 2:%d 4:%d 8:%d 16:%d, %d saved, %d vb+ib allocated, %.2fMB memory used\n"
                     "    Type tex: %d  Splat tex: %d(%s)\n    Splat IB: %s\n    Water vb: %d Kb, Water ib: %d Kb\n",
                     c[kLod2], c[kLod4], c[kLod8], c[kLod16], nSaved, m_Lod.GetCount(),
                     double(m_uBufferBytes) / 1048576.0, m_nTypeTextures, nAtlases, splat, splatIb, int32_t(m_Water.GetVertexCount() * 4 / 1024),
                     int32_t(m_Water.GetIndexTotal() * 2 / 1024));
  }
  std::fill_n(m_Counters, kCounters, 0);
  return std::min(n, uSize);
}

} // namespace Vistra
