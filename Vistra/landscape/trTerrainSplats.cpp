// Splat masks, their DXT1 atlas tiles and the pooled per-layer index lists.
#include "Vistra/landscape/trTerrainSplats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// Turns the terrain's type grid into soft coverage masks, one per patch and layer, and keeps them
// as DXT1 tiles in shared atlases. The constructor fixes the tile, key and pool layout the other
// methods index by, then creates the index buffers. After a type change BuildMasks drops a patch's
// old lists, blurs its coverage with ComputeMask and stores the result through AllocateTile and
// WriteTile. GetMaskMapping hands drawing the atlas and texture offset, while BuildSplatIndices
// turns a mask into triangles for the staging side.
constexpr const char* kSplatSource = "trTerrainSplats";
constexpr int32_t kSlotPercent[kSplatPools] = {70, 80, 90, 110, 130, 135, 250};
constexpr int32_t kCapacityPercent[kSplatPools] = {80, 62, 47, 34, 24, 16, 10};
// Moves the top six bits of v into the green field of a 5:6:5 colour: 100 becomes 800, which is
// green 25, and 255 becomes 0x7E0, green 63.
uint16_t MaskColour(uint8_t v) { return uint16_t((uint32_t(v) * 8u) & 0x7E0u); }

// The type map cell, along one axis, under offset i of block k (m cells a
// block, nBlocks blocks, nCells map cells): the blur border of the first and
// last blocks repeats their edge cell instead of reaching past the map.
int32_t MaskCell(int32_t k, int32_t i, int32_t m, int32_t nBlocks, int32_t nCells)
{
  int32_t g = k * m + i;
  if (k == 0 && i < 0)
    g = k * m;
  if (k == nBlocks - 1 && i >= m)
    g = k * m + m - 1;
  // Inner blocks do read their neighbours' cells, so masks meet without a seam. The clamp also
  // covers a map whose size is no exact multiple of the blocks.
  return std::clamp(g, 0, nCells - 1);
}

} // namespace

std::vector<uint16_t> BuildSplatKernel(int32_t nRadius)
{
  const int32_t n = 2 * nRadius + 1;
  std::vector<uint16_t> w(size_t(n * n));
  uint32_t uSum = 0;
  for (int32_t y = -nRadius; y <= nRadius; ++y)
    for (int32_t x = -nRadius; x <= nRadius; ++x) {
      const auto v = uint16_t(32768.0 * std::exp(-0.07 * double(x * x + y * y)));
      w[size_t((y + nRadius) * n + x + nRadius)] = v;
      uSum += v;
    }
  // Scales the weights to a fixed-point total near 32768, rounding each. For radius 1 the centre
  // becomes 3993, the sides 3723 and the corners 3471, which add up to 32769; ComputeMask caps its
  // result for such an excess.
  for (uint16_t& v : w)
    v = uint16_t((uint32_t(v) * 32768u + uSum / 2) / uSum);
  return w;
}

// The block's end colours are the largest and smallest value; the codes
// pick one of four steps between them. When both ends fall on one 6-bit
// green the block would decode in three-colour mode, where code 3 is
// black, so such a block keeps code 0 throughout.
void EncodeSplatBlock(const uint8_t* pSrc, int32_t nPitch, uint8_t out[8])
{
  uint8_t hi = 0, lo = 255;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      hi = std::max(hi, pSrc[y * nPitch + x]);
      lo = std::min(lo, pSrc[y * nPitch + x]);
    }
  const uint16_t c0 = MaskColour(hi), c1 = MaskColour(lo);
  out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
  uint32_t uCodes = 0;
  if (c0 != c1) {
    // Different end colours imply hi > lo, so the division is defined, and c0 > c1 selects the
    // four-colour mode.
    const int32_t nStep = 10000 / (hi - lo);
    // Runs backwards so that texel 0 ends in the lowest two bits, as DXT1 expects. The limits lie
    // near 1/6, 1/2 and 5/6 of the range, which picks the nearest step: with ends 0 and 255 the
    // step is 39, so 128 gives 4992 and code 3, the colour one third up from the low end.
    for (int32_t i = 15; i >= 0; --i) {
      const int32_t q = (pSrc[(i / 4) * nPitch + i % 4] - lo) * nStep;
      const uint32_t code = q < 1700 ? 1u : q < 5000 ? 3u : q < 8300 ? 2u : 0u;
      uCodes = (uCodes << 2) | code;
    }
  }
  std::memcpy(out + 4, &uCodes, 4);
}

int32_t BuildSplatIndices(const uint8_t* pMask, int32_t nPitch, uint16_t* pOut, int32_t nCapacity)
{
  int32_t n = 0;
  for (int32_t cy = 0; cy < 16; ++cy)
    for (int32_t cx = 0; cx < 16; ++cx) {
      const uint8_t* p = pMask + cy * nPitch + cx;
      // A cell is drawn if one of its four corner texels is non-zero, so the blurred rim gets
      // triangles too.
      if (!(p[0] | p[1] | p[nPitch] | p[nPitch + 1]))
        continue;
      // Callers can't tell this 0 from an empty mask. A capacity of 1228 takes 204 cells (1224
      // indices); the 205th ends the list here.
      if (n + 6 > nCapacity)
        return 0;
      const auto v = uint16_t(17 * cy + cx);
      const uint16_t tri[6] = {uint16_t(v + 17), v, uint16_t(v + 18), uint16_t(v + 18), v, uint16_t(v + 1)};
      std::copy_n(tri, 6, pOut + n);
      n += 6;
    }
  return n;
}

SplatPoolSizes SplatPoolSizesFor(float fRadius)
{
  SplatPoolSizes s;
  // The number of 48 m patches (2304 m²) that fill the circle. A radius of 480 m gives 314, so
  // pool 0 gets 219 slots of 1228 indices and pool 6 gets 785 slots of 153.
  const auto nPatches = int32_t(fRadius * fRadius * 3.1416f / 2304.0f);
  for (int32_t k = 0; k < kSplatPools; ++k) {
    s.slots[size_t(k)] = kSlotPercent[k] * nPatches / 100;
    s.capacity[size_t(k)] = kCapacityPercent[k] * kSplatFullPatchIndices / 100;
  }
  return s;
}

float SplatRadiusFromSettings() { return float(Var::BakedBlendEnd) + 48.0f; }

TerrainSplats::TerrainSplats(const Pelgin::Terrain& terrain, int32_t nColumns, int32_t nRows, int32_t nLayers,
                             int32_t nBaseLayer, const std::vector<int32_t>& blurRadii, float fRadius)
  : m_Terrain(terrain), m_nColumns(nColumns), m_nRows(nRows), m_nLayers(std::max(nLayers, 0)),
    m_nBaseLayer(nBaseLayer), m_fRadius(fRadius)
{
  m_nM = nColumns > 0 ? terrain.m_nTypeMapWidth / nColumns : 16;
  // Rounds the m + 1 texels of a mask up to whole DXT blocks: 16 cells need 17 texels and take a
  // 20-texel tile, 51 of which fit across an atlas.
  m_nTile = (m_nM + 4) / 4 * 4;
  m_nTilesPerRow = kSplatAtlasSize / m_nTile;
  for (int32_t r = 0; r <= kSplatMaxBlur; ++r)
    m_Kernels[r] = BuildSplatKernel(r);
  m_Blur.assign(size_t(m_nLayers), -1);
  for (int32_t n = 0; n < m_nLayers; ++n)
    if (n != nBaseLayer && size_t(n) < blurRadii.size() && blurRadii[size_t(n)] >= 0)
      m_Blur[size_t(n)] = std::min(blurRadii[size_t(n)], kSplatMaxBlur);
  const size_t uKeys = size_t(std::max(nColumns, 0)) * size_t(std::max(nRows, 0)) * size_t(m_nLayers);
  // All three tables are indexed by Key. No index list is wanted until BuildMasks has run for the
  // patch.
  m_Tiles.assign(uKeys, 0xFFFF);
  m_HasMask.assign(uKeys, false);
  m_NeedsIndices.assign(uKeys, false);
  const size_t uSide = size_t(m_nM + 1 + 2 * kSplatMaxBlur);
  m_Coverage.resize(uSide * uSide);
  m_Mask.resize(size_t((m_nM + 1) * (m_nM + 1)));
  m_TileBuf.assign(size_t(m_nTile * m_nTile), 0);

  m_Pools = SplatPoolSizesFor(fRadius);
  for (int32_t k = 0; k < kSplatPools; ++k) {
    // Running sums: pool k owns the slots from m_PoolStart[k] up to m_PoolStart[k + 1], and the
    // last entry is the slot total.
    m_PoolStart[size_t(k + 1)] = m_PoolStart[size_t(k)] + m_Pools.slots[size_t(k)];
    m_Candidates[size_t(k)].reserve(size_t(m_Pools.slots[size_t(k)]));
  }
  m_Slots.resize(size_t(m_PoolStart[kSplatPools]));
  for (auto& p : m_Slots)
    p = std::make_unique<Slot>();
  // Needs the pool sizes and slots set up above. Registering comes last, so a device callback
  // meets a finished object.
  CreateBuffers();
  Register();
}

TerrainSplats::~TerrainSplats()
{
  // Leaves the callback list first, so no device reset reaches a half-destroyed set. The atlases
  // are in the managed pool and outlive resets, which is why they are released here and not in
  // ReleaseBuffers.
  Unregister();
  ReleaseBuffers();
  for (IDirect3DTexture9* p : m_Atlases)
    if (p)
      p->Release();
}

bool TerrainSplats::ComputeMask(int32_t c, int32_t r, int32_t nLayer, uint8_t* pOut, int32_t nPitch)
{
  const Pelgin::Terrain& t = m_Terrain;
  const int32_t b = nLayer >= 0 && nLayer < m_nLayers ? m_Blur[size_t(nLayer)] : -1;
  if (b < 0 || !t.m_pTypeMap || t.m_nTypeMapWidth <= 0 || t.m_nTypeMapHeight <= 0)
    return false;
  // Coverage is gathered with a border of b cells on each side. The kernel window starting at (i,
  // j) in it is therefore centred on map cell (i, j) of the patch. The scratch is a member, so
  // callers must hold the queue lock.
  const int32_t m = m_nM, side = m + 1 + 2 * b;
  bool bAny = false;
  for (int32_t iy = -b; iy <= m + b; ++iy) {
    const int32_t gy = MaskCell(r, iy, m, m_nRows, t.m_nTypeMapHeight);
    for (int32_t ix = -b; ix <= m + b; ++ix) {
      const int32_t gx = MaskCell(c, ix, m, m_nColumns, t.m_nTypeMapWidth);
      const bool bHit = t.m_pTypeMap[size_t(gy) * size_t(t.m_nTypeMapWidth) + size_t(gx)] == nLayer;
      m_Coverage[size_t((iy + b) * side + ix + b)] = bHit ? 1 : 0;
      bAny |= bHit;
    }
  }
  if (!bAny)
    return false;
  const std::vector<uint16_t>& w = m_Kernels[b];
  const int32_t k = 2 * b + 1;
  for (int32_t j = 0; j <= m; ++j)
    for (int32_t i = 0; i <= m; ++i) {
      uint32_t s = 0;
      for (int32_t dy = 0; dy < k; ++dy)
        for (int32_t dx = 0; dx < k; ++dx)
          s += m_Coverage[size_t((j + dy) * side + i + dx)] * uint32_t(w[size_t(dy * k + dx)]);
      // Rounds from 15-bit fixed point to 0..255. With radius 0 a covered cell gives 255; with
      // radius 1 a lone covered cell gives 31 at its own texel.
      pOut[j * nPitch + i] = uint8_t(std::min<uint32_t>((s * 255u + 16384u) >> 15, 255u));
    }
  return true;
}

// Under the queue lock throughout: the index side on the frame-building
// thread shares the coverage scratch and the bitsets.
void TerrainSplats::BuildMasks(int32_t c, int32_t r)
{
  if (c < 0 || r < 0 || c >= m_nColumns || r >= m_nRows)
    return;
  std::lock_guard<std::mutex> lock(m_QueueLock);
  for (int32_t n = 0; n < m_nLayers; ++n) {
    if (n == m_nBaseLayer)
      continue;
    m_NeedsIndices[Key(c, r, n)] = true;
    auto it = m_Map.find(int32_t(Key(c, r, n)));
    if (it != m_Map.end()) {
      // The slot becomes free and its buffer is kept for reuse. Both sides of the link must go
      // together, or Upload would later evict a key that no longer owns the slot.
      m_Slots[size_t(it->second)]->nKey = -1;
      m_Map.erase(it);
    }
    // A list staged from the old types must not arrive after this.
    const auto nKey = int32_t(Key(c, r, n));
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(), [nKey](const Record& rec) { return rec.nKey == nKey; }),
                  m_Queue.end());
    // Written at the tile's pitch, so the texels beyond m + 1 keep the zeros from the constructor.
    // When the layer is absent its earlier tile stays assigned but is not rewritten; HasMask tells
    // the two cases apart.
    const bool bMask = ComputeMask(c, r, n, m_TileBuf.data(), m_nTile);
    m_HasMask[Key(c, r, n)] = bMask;
    if (bMask) {
      const int32_t nTile = AllocateTile(c, r, n);
      if (nTile >= 0)
        WriteTile(nTile, m_TileBuf.data());
    }
  }
}

int32_t TerrainSplats::GetTile(int32_t c, int32_t r, int32_t nLayer) const
{
  const uint16_t u = m_Tiles[Key(c, r, nLayer)];
  return u == 0xFFFF ? -1 : int32_t(u);
}

// Tiles are numbered in order of first use; the first tile of each atlas
// creates it. The table holds 16-bit numbers, so the last one is refused.
int32_t TerrainSplats::AllocateTile(int32_t c, int32_t r, int32_t nLayer)
{
  uint16_t& u = m_Tiles[Key(c, r, nLayer)];
  if (u != 0xFFFF)
    return u;
  if (m_nNextTile >= 0xFFFF)
    return -1;
  if (m_nNextTile % GetTilesPerAtlas() == 0) {
    IDirect3DDevice9* pDevice = IndexBuffer::GetDevice();
    IDirect3DTexture9* pAtlas = nullptr;
    HRESULT hr = pDevice ? pDevice->CreateTexture(kSplatAtlasSize, kSplatAtlasSize, 1, 0, D3DFMT_DXT1,
                                                  D3DPOOL_MANAGED, &pAtlas, nullptr)
                         : D3DERR_INVALIDCALL;
    if (FAILED(hr))
      LogD3DError(hr, "%s(%d): Failed to create splat mask atlas", kSplatSource, __LINE__);
    // A failed atlas is stored as null, since a tile number divided by the tiles per atlas must
    // still find its entry. WriteTile skips such an atlas.
    m_Atlases.push_back(SUCCEEDED(hr) ? pAtlas : nullptr);
  }
  u = uint16_t(m_nNextTile++);
  return u;
}

void TerrainSplats::WriteTile(int32_t nTile, const uint8_t* pTile)
{
  IDirect3DTexture9* pAtlas = m_Atlases[size_t(nTile / GetTilesPerAtlas())];
  if (!pAtlas)
    return;
  const int32_t n = nTile % GetTilesPerAtlas();
  // With 51 tiles a row, tile 2653 is number 52 of atlas 1 and starts at texel (20, 20).
  const int32_t x = (n % m_nTilesPerRow) * m_nTile, y = (n / m_nTilesPerRow) * m_nTile;
  const RECT rect = {x, y, x + m_nTile, y + m_nTile};
  D3DLOCKED_RECT locked;
  if (FAILED(pAtlas->LockRect(0, &locked, &rect, 0)))
    return;
  for (int32_t by = 0; by < m_nTile / 4; ++by) {
    // For DXT1 the pitch counts a row of 4 × 4 blocks, 8 bytes each, so the loops step in blocks.
    // Direct3D also wants the locked rectangle on block borders, which the rounded tile size
    // ensures.
    auto* pRow = static_cast<uint8_t*>(locked.pBits) + size_t(by) * size_t(locked.Pitch);
    for (int32_t bx = 0; bx < m_nTile / 4; ++bx)
      EncodeSplatBlock(pTile + by * 4 * m_nTile + bx * 4, m_nTile, pRow + bx * 8);
  }
  pAtlas->UnlockRect(0);
}

IDirect3DTexture9* TerrainSplats::GetMaskMapping(int32_t c, int32_t r, int32_t nLayer, float out[4])
{
  const int32_t nTile = AllocateTile(c, r, nLayer);
  if (nTile < 0)
    return nullptr;
  const int32_t n = nTile % GetTilesPerAtlas();
  // The half texel makes patch coordinates 0 to 1 run from the centre of the first texel to the
  // centre of texel m, keeping neighbouring tiles out of the filter. Tile 1 spans 20.5 to 36.5
  // texels. The result is null if no tile is left or the atlas could not be created.
  out[0] = (float((n % m_nTilesPerRow) * m_nTile) + 0.5f) / float(kSplatAtlasSize);
  out[1] = (float((n / m_nTilesPerRow) * m_nTile) + 0.5f) / float(kSplatAtlasSize);
  out[2] = out[3] = float(m_nM) / float(kSplatAtlasSize);
  return m_Atlases[size_t(nTile / GetTilesPerAtlas())];
}

} // namespace Vistra
