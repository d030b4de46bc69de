// The terrain normal texture: cell normals, the water bit and the mips.
#include "Vistra/landscape/trTerrainNormalTex.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDeviceInfo.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Turns the visible height map into a normal texture with 5 bits a channel, held both in m_Levels,
// from which the mips are computed, and in a managed Direct3D 9 texture that Upload copies into.
// Create sizes both and leaves the texels in memory at 0, so an Update over the whole terrain has
// to follow. Update rewrites the level 0 texels of a box from the heights, then derives each
// smaller level from the one before it and uploads the changed rectangle. Without a device the
// same path runs and just the copy is skipped.
uint16_t NormalChannel(float v) { return uint16_t(std::clamp(int32_t(15.5f + 15.0f * v), 0, 31)); }

// Rounds the exponent down: 100 gives 6, since 64 fits and 128 does not. Values of 1 or less give
// 0.
int32_t FloorLog2(int32_t n)
{
  int32_t a = 0;
  while ((2 << a) <= n)
    ++a;
  return a;
}

} // namespace

uint16_t PackTerrainNormal(float nx, float ny, float nz, bool bWet)
{
  return uint16_t((bWet ? 0x8000u : 0u) | uint32_t(NormalChannel(nx)) << 10 | uint32_t(NormalChannel(ny)) << 5 |
                  uint32_t(NormalChannel(nz)));
}

uint16_t TerrainNormalTexel(const Pelgin::Terrain& t, int32_t i, int32_t j)
{
  const int32_t w = t.m_nHeightMapWidth;
  auto h = [&](int32_t x, int32_t y) { return float(t.m_pVisHeightMap[size_t(y) * size_t(w) + size_t(x)]); };
  const float h00 = h(i, j), h10 = h(i + 1, j), h01 = h(i, j + 1), h11 = h(i + 1, j + 1);
  // Each slope is the mean rise along two opposite cell edges: 0.005 halves the sum and turns
  // 1/100 m into metres. Cells are 3 m wide, so the unscaled normal is (-gx, -gy, 3), hence the 9
  // below. Corners 1000, 1300, 1000, 1300 give gx = 3, a normal near (-0.71, 0, 0.71) and channels
  // 4, 15 and 26.
  const float gx = ((h10 - h00) + (h11 - h01)) * 0.005f, gy = ((h01 - h00) + (h11 - h10)) * 0.005f;
  const float q = 1.0f / std::sqrt(gx * gx + gy * gy + 9.0f);
  // Only the cell's first corner is tested, and water level with the ground counts as dry.
  const bool bWet = t.m_pWaterMap && float(t.GetWaterHeight(Corvel::Point(i * 300, j * 300))) > h00;
  return PackTerrainNormal(-gx * q, -gy * q, 3.0f * q, bWet);
}

uint16_t AverageNormalTexels(const uint16_t src[4])
{
  // Starting at -62 takes off four times the 15.5 that NormalChannel adds, which makes the sums
  // signed again.
  int32_t s[3] = {-62, -62, -62}, nWet = 0;
  for (int32_t k = 0; k < 4; ++k) {
    s[0] += (src[k] >> 10) & 31, s[1] += (src[k] >> 5) & 31, s[2] += src[k] & 31;
    nWet += src[k] >> 15;
  }
  const float l2 = float(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // Opposed normals can cancel to a zero sum; the factor 0 then avoids a division by zero and
  // packs 15 into each channel.
  const float q = l2 > 0.0f ? 1.0f / std::sqrt(l2) : 0.0f;
  return PackTerrainNormal(float(s[0]) * q, float(s[1]) * q, float(s[2]) * q, nWet >= 2);
}

// Level 0 is the largest power of two not above the cell counts; the chain
// stops four levels short of a 1-texel side.
bool TerrainNormalTexture::Create(const Pelgin::Terrain& t)
{
  Release();
  if (t.m_nHeightMapWidth < 17 || t.m_nHeightMapHeight < 17)
    return false;
  const int32_t a = FloorLog2(t.m_nHeightMapWidth - 1), b = FloorLog2(t.m_nHeightMapHeight - 1);
  m_nWidth = 1 << a, m_nHeight = 1 << b;
  // 1024 x 1024 cells give 6 levels, 1024 down to 32. A side that gets halved is thus at least 64
  // and even, which the 2 x 2 averaging in Update relies on.
  m_Levels.resize(size_t(std::max(std::min(a, b) - 4, 1)));
  for (int32_t n = 0; n < GetLevels(); ++n)
    m_Levels[size_t(n)].assign(size_t(LevelWidth(n)) * size_t(LevelHeight(n)), 0);
  if (IDirect3DDevice9* pDevice = IndexBuffer::GetDevice()) {
    const HRESULT hr = pDevice->CreateTexture(UINT(m_nWidth), UINT(m_nHeight), UINT(GetLevels()), 0,
                                              D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &m_pTexture, nullptr);
    // A missing texture does not fail Create: the levels in memory stay usable and Upload returns
    // on a null pointer.
    if (FAILED(hr)) {
      LogD3DError(hr, "trTerrainNormalTex(%d): Failed to create the terrain normal texture", __LINE__);
      m_pTexture = nullptr;
    }
  }
  return true;
}

void TerrainNormalTexture::Release()
{
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = nullptr;
  m_Levels.clear();
  m_nWidth = m_nHeight = 0;
}

void TerrainNormalTexture::Update(const Pelgin::Terrain& t, const Corvel::Box& box)
{
  const int32_t w = t.m_nHeightMapWidth, h = t.m_nHeightMapHeight;
  if (m_Levels.empty() || box.min.x < 0 || box.min.y < 0 || box.min.x >= box.max.x || box.min.y >= box.max.y ||
      box.max.x > (w - 1) * 300 || box.max.y > (h - 1) * 300)
    return;
  const uint32_t x0 = uint32_t(box.min.x) / 300, y0 = uint32_t(box.min.y) / 300;
  const uint32_t x1 = (uint32_t(box.max.x) + 299) / 300, y1 = (uint32_t(box.max.y) + 299) / 300;
  const uint32_t W = uint32_t(m_nWidth), H = uint32_t(m_nHeight), cw = uint32_t(w - 1), ch = uint32_t(h - 1);
  // The start rounds down and the end up, so a partly touched texel is rewritten too. With 100
  // cells on 64 texels, cell 2 gives the range 1 to 2, and texel 1 samples cell (100 + 32) / 64 =
  // 2.
  uint32_t tx0 = x0 * W / cw, tx1 = std::min((x1 * W + cw - 1) / cw, W);
  uint32_t ty0 = y0 * H / ch, ty1 = std::min((y1 * H + ch - 1) / ch, H);
  std::vector<uint16_t>& l0 = m_Levels[0];
  for (uint32_t ty = ty0; ty < ty1; ++ty)
    for (uint32_t tx = tx0; tx < tx1; ++tx) {
      const auto i = int32_t(std::min((tx * cw + W / 2) / W, cw - 1));
      const auto j = int32_t(std::min((ty * ch + H / 2) / H, ch - 1));
      l0[ty * W + tx] = TerrainNormalTexel(t, i, j);
    }
  Upload(0, tx0, ty0, tx1, ty1);
  for (int32_t L = 1; L < GetLevels(); ++L) {
    // Growing to even texels before halving redoes every target texel with a changed source: 3 to
    // 6 becomes 2 to 6, then 1 to 3.
    tx0 &= ~1u, ty0 &= ~1u, tx1 = (tx1 + 1) & ~1u, ty1 = (ty1 + 1) & ~1u;
    tx0 /= 2, ty0 /= 2, tx1 /= 2, ty1 /= 2;
    const uint32_t sw = uint32_t(LevelWidth(L - 1)), dw = uint32_t(LevelWidth(L));
    const std::vector<uint16_t>& src = m_Levels[size_t(L - 1)];
    for (uint32_t y = ty0; y < ty1; ++y)
      for (uint32_t x = tx0; x < tx1; ++x) {
        const uint16_t four[4] = {src[2 * y * sw + 2 * x], src[2 * y * sw + 2 * x + 1], src[(2 * y + 1) * sw + 2 * x],
                                  src[(2 * y + 1) * sw + 2 * x + 1]};
        m_Levels[size_t(L)][y * dw + x] = AverageNormalTexels(four);
      }
    Upload(L, tx0, ty0, tx1, ty1);
  }
}

void TerrainNormalTexture::Upload(int32_t nLevel, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
  if (!m_pTexture || x0 >= x1 || y0 >= y1)
    return;
  const RECT rect = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
  D3DLOCKED_RECT locked;
  if (FAILED(m_pTexture->LockRect(UINT(nLevel), &locked, &rect, 0)))
    return;
  const uint32_t w = uint32_t(LevelWidth(nLevel));
  // The locked address is that of the rectangle's first texel, so rows count from y0. They advance
  // by Pitch, which is in bytes and may exceed the row's width.
  for (uint32_t y = y0; y < y1; ++y)
    std::copy_n(&m_Levels[size_t(nLevel)][y * w + x0], x1 - x0,
                reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y - y0) * size_t(locked.Pitch)));
  m_pTexture->UnlockRect(UINT(nLevel));
}

} // namespace Vistra
