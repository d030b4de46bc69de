// Water vertices and shore index ranges of the terrain's patches.
#include "Vistra/landscape/trTerrainWater.h"

#include <algorithm>
#include <cstring>

#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/landscape/trTerrainVb.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The bits of a two-bit number spread to even positions.
constexpr int32_t kSpread[4] = {0, 1, 4, 5};

// Water has one sample per tile corner, four tiles to a patch side, and repeats its border like
// the heights. Neither sampler tests the map pointers; the two member functions that write patches
// do so first, and a direct caller of ShoreIndices must do it itself.
uint16_t WaterSample(const Pelgin::Terrain& t, int32_t x, int32_t y)
{
  x = std::clamp(x, 0, t.m_nWaterMapWidth - 1);
  y = std::clamp(y, 0, t.m_nWaterMapHeight - 1);
  return t.m_pWaterMap[size_t(y) * size_t(t.m_nWaterMapWidth) + size_t(x)];
}

uint16_t HeightSample(const Pelgin::Terrain& t, int32_t x, int32_t y)
{
  x = std::clamp(x, 0, t.m_nHeightMapWidth - 1);
  y = std::clamp(y, 0, t.m_nHeightMapHeight - 1);
  return t.m_pHeightMap[size_t(y) * size_t(t.m_nHeightMapWidth) + size_t(x)];
}

// Whether any sample of the tile on the triangle's side lies below the
// highest water corner of that triangle.
bool TriangleWet(const Pelgin::Terrain& t, int32_t x0, int32_t y0, uint16_t uTop, bool bLower)
{
  // Samples on the diagonal count for both triangles. The comparison is strict, so ground level
  // with the water is dry, and a water height of 0 yields no triangles.
  for (int32_t y = 0; y <= 4; ++y)
    for (int32_t x = 0; x <= 4; ++x)
      if ((bLower ? x <= y : x >= y) && HeightSample(t, x0 + x, y0 + y) < uTop)
        return true;
  return false;
}

} // namespace

void WaterBuffers::Create(int32_t nRows, int32_t nColumns)
{
  Release();
  m_nRows = nRows, m_nColumns = nColumns;
  // Both sides are rounded up to multiples of four because TiledIndex addresses whole 4 x 4
  // groups: 10 rows by 6 columns reserve 12 * 8 * 25 = 2400 vertices. The index buffer is left to
  // Grow.
  m_uVertexCount = uint32_t((nRows + 3) & ~3) * uint32_t((nColumns + 3) & ~3) * 25u;
  if (m_uVertexCount)
    CreateTerrainVertexBuffer(m_Vertices, m_uVertexCount, 4, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
  m_Ranges.Init();
}

void WaterBuffers::Release()
{
  m_Vertices.Free();
  m_Indices.Release();
  m_Ranges.Clear();
  m_Copy.clear();
  m_Copy.shrink_to_fit();
}

int32_t WaterBuffers::TiledIndex(int32_t nColumns, int32_t c, int32_t r)
{
  // Whole groups first, then the bits of row and column interleaved. With 6 columns, patch c = 5,
  // r = 2 gives 16 + 2 * 4 + 1 = 25, so its vertices start at 625.
  return 16 * ((nColumns + 3) / 4) * (r >> 2) + 16 * (c >> 2) + 2 * kSpread[r & 3] + kSpread[c & 3];
}

void WaterBuffers::FillPatchVertices(int32_t c, int32_t r, const Pelgin::Terrain& t)
{
  if (c < 0 || r < 0 || c >= m_nColumns || r >= m_nRows || !t.m_pWaterMap || !t.m_pHeightMap)
    return;
  auto* p = static_cast<uint32_t*>(m_Vertices.Lock(0, m_uVertexCount, 0));
  if (!p)
    return;
  p += 25 * TiledIndex(c, r);
  for (int32_t i = 0; i <= 4; ++i)
    for (int32_t j = 0; j <= 4; ++j) {
      const uint32_t w = WaterSample(t, 4 * c + j, 4 * r + i);
      const uint32_t h = HeightSample(t, 16 * c + 4 * j, 16 * r + 4 * i);
      // Compared before subtracting, as the unsigned difference would wrap where ground rises
      // above the water. With w = 0x1234 and h = 0x1010 the depth is 0x224 and the packed value
      // 0x34240212.
      const uint32_t d = w > h ? w - h : 0;
      *p++ = (w >> 8) | (d >> 8) << 8 | (d & 0xFF) << 16 | (w & 0xFF) << 24;
    }
  m_Vertices.Unlock();
}

void WaterBuffers::ShoreIndices(int32_t c, int32_t r, const Pelgin::Terrain& t, std::vector<uint16_t>& out)
{
  out.clear();
  for (int32_t tr = 0; tr < 4; ++tr)
    for (int32_t tc = 0; tc < 4; ++tc) {
      // Indices count from the patch's own first vertex, so drawing has to add 25 * TiledIndex as
      // the base. This keeps them within 16 bits however large the terrain is.
      const uint16_t v = uint16_t(5 * tr + tc);
      const int32_t wx = 4 * c + tc, wy = 4 * r + tr;
      const uint16_t w00 = WaterSample(t, wx, wy), w01 = WaterSample(t, wx + 1, wy);
      const uint16_t w10 = WaterSample(t, wx, wy + 1), w11 = WaterSample(t, wx + 1, wy + 1);
      const int32_t x0 = 16 * c + 4 * tc, y0 = 16 * r + 4 * tr;
      if (TriangleWet(t, x0, y0, std::max({w00, w10, w11}), true))
        out.insert(out.end(), {uint16_t(v + 5), v, uint16_t(v + 6)});
      if (TriangleWet(t, x0, y0, std::max({w00, w01, w11}), false))
        out.insert(out.end(), {uint16_t(v + 6), v, uint16_t(v + 1)});
    }
}

void WaterBuffers::ReleaseRange(PatchWaterRange& range)
{
  if (range.uCount)
    m_Ranges.Release(range.uFirst);
  // A zero count marks the range as given back, so a second call does not release it again.
  range.uCount = 0;
}

// Grows the allocator and both copies, keeping what the ranges hold.
bool WaterBuffers::Grow(uint32_t uCount, int32_t& nStart)
{
  const uint32_t uOld = m_Ranges.TotalSize();
  m_Ranges.Grow(std::max(uCount, kGrowth));
  if (!m_Ranges.Allocate(uCount, nStart))
    return false;
  const uint32_t uNew = m_Ranges.TotalSize();
  m_Copy.resize(uNew, 0);
  // The old buffer goes before the new one is made, and its contents come back from m_Copy. That
  // is why each index write must also reach the copy.
  m_Indices.Release();
  if (CreateTerrainIndexBuffer(m_Indices, uNew, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__) && uOld)
    if (void* p = m_Indices.Lock(0, uOld, 0)) {
      std::memcpy(p, m_Copy.data(), size_t(uOld) * 2);
      m_Indices.Unlock();
    }
  return true;
}

void WaterBuffers::BuildPatchIndices(int32_t c, int32_t r, const Pelgin::Terrain& t, PatchWaterRange& range)
{
  if (c < 0 || r < 0 || c >= m_nColumns || r >= m_nRows || !t.m_pWaterMap || !t.m_pHeightMap)
    return;
  ShoreIndices(c, r, t, m_Scratch);
  const uint32_t m = uint32_t(m_Scratch.size());
  // Giving the old range back first lets the allocator reuse its place. If nothing is wet or no
  // room is found, the count stays 0.
  ReleaseRange(range);
  if (m == 0)
    return;
  int32_t nStart = -1;
  if (!m_Ranges.Allocate(m, nStart) && !Grow(m, nStart))
    return;
  range.uFirst = uint32_t(nStart);
  range.uCount = m;
  // The copy is written even when the lock below fails, so the next Grow still carries these
  // indices over.
  std::memcpy(m_Copy.data() + nStart, m_Scratch.data(), size_t(m) * 2);
  if (void* p = m_Indices.Lock(uint32_t(nStart), m, 0)) {
    std::memcpy(p, m_Scratch.data(), size_t(m) * 2);
    m_Indices.Unlock();
  }
}

} // namespace Vistra
