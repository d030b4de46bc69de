// LOD patch meshes: numbering, vertices with skirts, the shared index list.
#include "Vistra/landscape/trTerrainLod.h"

#include <algorithm>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reDeviceInfo.h"

namespace Vistra {

using namespace vd3d;

// Numbers and builds coarse terrain meshes, each covering a square of 2, 4, 8 or 16 patches a
// side. Every aligned square that fits the map gets one number, which is also its slot among the
// vertex buffers, so Set has to run before Number and the allocation has to cover its total. The
// meshes share one 19 by 19 vertex layout, which lets a single index list serve them all. Building
// refills the vertices from the height map, for the whole map or for a box.
void LodNumbering::Set(int32_t nPatchColumns, int32_t nPatchRows)
{
  nColumns = nPatchColumns, nRows = nPatchRows;
  auto count = [&](int32_t s) { return (nColumns / s) * (nRows / s); };
  // The largest squares come first: on 32 by 32 patches size 16 takes 0 to 3, size 8 starts at 4,
  // size 4 at 20, size 2 at 84, and the total is 340.
  base[3] = 0;
  base[2] = count(16);
  base[1] = base[2] + count(8);
  base[0] = base[1] + count(4);
  nTotal = base[0] + count(2);
}

int32_t LodNumbering::Number(int32_t c, int32_t r, int32_t s) const
{
  if (c < 0 || r < 0 || c % s || r % s || c + s > nColumns || r + s > nRows)
    return -1;
  // On a 32 by 32 map, c = 8, r = 16, s = 8 gives 4 + 2 * 4 + 1 = 13.
  return base[SizeIndex(s)] + (r / s) * (nColumns / s) + c / s;
}

void BuildLodIndices(uint16_t (&out)[kLodIndices])
{
  size_t n = 0;
  for (int32_t row = 0; row < 18; ++row)
    for (int32_t col = 0; col < 18; ++col) {
      const uint16_t t = uint16_t(19 * row + col);
      const uint16_t tri[6] = {t, uint16_t(t + 1), uint16_t(t + 19), uint16_t(t + 19), uint16_t(t + 1),
                               uint16_t(t + 20)};
      for (uint16_t i : tri)
        out[n++] = i;
    }
}

void FillLodVertices(int32_t c, int32_t r, int32_t s, const Pelgin::Terrain& t, LodVertex* pOut)
{
  const int32_t nSkirt = int32_t(float(int32_t(Pelgin::Var::vistra::LODSkirts)) * -25.0f);
  const int32_t w = t.m_nHeightMapWidth, h = t.m_nHeightMapHeight;
  for (int32_t j = -1; j <= 17; ++j)
    for (int32_t i = -1; i <= 17; ++i) {
      // The ring at -1 and 17 clamps onto the edge, so skirt vertices keep the edge's position and
      // normal and differ only in height, hanging as walls that cover gaps to neighbours of
      // another size.
      const int32_t ic = std::clamp(i, 0, 16), jc = std::clamp(j, 0, 16);
      // The 17th sample can lie past the height map, in which case its last column or row is used
      // again.
      const int32_t x = std::min(16 * c + s * ic, w - 1), y = std::min(16 * r + s * jc, h - 1);
      int32_t nHeight = t.m_pHeightMap[size_t(y) * size_t(w) + size_t(x)];
      if (i != ic || j != jc)
        nHeight += nSkirt;
      uint8_t nx, ny, nz;
      PatchNormalBytes(t, x, y, nx, ny, &nz);
      LodVertex& v = *pOut++;
      v.x = float(s * 3 * ic);
      v.y = float(s * 3 * jc);
      v.z = float(nHeight) / 255.0f;
      v.uNormal = uint32_t(nz) | uint32_t(ny) << 8 | uint32_t(nx) << 16;
    }
}

uint32_t LodPatchBuffers::Allocate(int32_t nTotal)
{
  Release();
  m_Buffers.resize(size_t(std::max(nTotal, 0)));
  for (VertexBuffer& vb : m_Buffers) {
    CreateTerrainVertexBuffer(vb, kLodVertices, kLodVertexBytes, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
    vb.SetName("Terrain LOD");
  }
  if (CreateTerrainIndexBuffer(m_Indices, kLodIndices, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__)) {
    static uint16_t indices[kLodIndices];
    BuildLodIndices(indices);
    if (void* p = m_Indices.Lock(0, kLodIndices, 0)) {
      std::memcpy(p, indices, sizeof(indices));
      m_Indices.Unlock();
    }
  }
  return uint32_t(std::max(nTotal, 0)) * kLodVertices * kLodVertexBytes + kLodIndices * 2;
}

void LodPatchBuffers::Release()
{
  m_Buffers.clear();
  m_Indices.Release();
}

// The index list never changes: it is written once at allocation.
bool LodPatchBuffers::Build(int32_t c, int32_t r, int32_t s, int32_t nNumber, const Pelgin::Terrain& terrain)
{
  if (!IsValid(nNumber) || !terrain.m_pHeightMap)
    return false;
  ++m_uBuilds;
  auto* p = static_cast<LodVertex*>(m_Buffers[size_t(nNumber)].Lock(0, kLodVertices, 0));
  if (!p)
    return false;
  FillLodVertices(c, r, s, terrain, p);
  m_Buffers[size_t(nNumber)].Unlock();
  return true;
}

int32_t LodPatchBuffers::BuildAll(const LodNumbering& numbering, const Pelgin::Terrain& terrain)
{
  int32_t nBuilt = 0;
  for (int32_t r = 0; r < numbering.nRows; ++r)
    for (int32_t c = 0; c < numbering.nColumns; ++c)
      for (int32_t s = 2; s <= 16; s *= 2) {
        const int32_t n = numbering.Number(c, r, s);
        // A size that is misaligned or overhangs the map rules out all larger ones: column 4, row
        // 0 yields sizes 2 and 4 at most.
        if (n < 0)
          break;
        Build(c, r, s, n, terrain);
        ++nBuilt;
      }
  return nBuilt;
}

int32_t LodPatchBuffers::BuildBox(const LodNumbering& numbering, const Corvel::Box& box,
                                  const Pelgin::Terrain& terrain)
{
  int32_t nBuilt = 0;
  for (int32_t s = 2; s <= 16; s *= 2) {
    const int32_t span = 4800 * s;
    // The minimum rounds down and the exclusive maximum rounds up: at s = 2, x from 10000 to 20000
    // touches squares 1 and 2, since 10000 / 9600 is 1 and 29599 / 9600 is 3.
    const int32_t bx0 = std::max(box.min.x / span, 0), by0 = std::max(box.min.y / span, 0);
    const int32_t bx1 = std::min((box.max.x + span - 1) / span, numbering.nColumns / s);
    const int32_t by1 = std::min((box.max.y + span - 1) / span, numbering.nRows / s);
    for (int32_t by = by0; by < by1; ++by)
      for (int32_t bx = bx0; bx < bx1; ++bx) {
        Build(bx * s, by * s, s, numbering.Number(bx * s, by * s, s), terrain);
        ++nBuilt;
      }
  }
  return nBuilt;
}

void LodPatchBuffers::Bind(int32_t nNumber)
{
  if (!IsValid(nNumber))
    return;
  m_Buffers[size_t(nNumber)].Activate(0, 0, false, 0);
  m_Indices.Activate();
}

} // namespace Vistra
