// Ambient-occlusion spots of objects on the terrain.
#include "Vistra/landscape/trTerrainAOMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDeviceInfo.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

int64_t FootprintDiagonal(int64_t nWidth, int64_t nDepth)
{
  using u128 = unsigned __int128;
  const u128 w = u128(nWidth < 0 ? -nWidth : nWidth), d = u128(nDepth < 0 ? -nDepth : nDepth);
  const u128 s = w * w + d * d;
  auto r = u128(std::sqrt(static_cast<long double>(s)));
  while (r > 0 && r * r > s)
    --r;
  while ((r + 1) * (r + 1) <= s)
    ++r;
  return int64_t(r);
}

// The spot falls linearly from 1 at the object's position to 0 at half its
// footprint diagonal, and is cut to the footprint box.
void StampAOSpot(float* pTile, int32_t X0, int32_t Y0, int32_t R, int32_t W, const AOOccluder& o)
{
  if (R <= 0 || W <= 0)
    return;
  const float k = float(R) / float(W);
  const float r = float(FootprintDiagonal(o.maxX - o.minX, o.maxY - o.minY)) * k * 0.5f;
  if (r <= 0.0f)
    return;
  const float cx = float(o.x) * k - float(X0), cy = float(o.y) * k - float(Y0);
  auto texel = [&](int64_t v, int32_t origin) { return int32_t(v * R / W) - origin; };
  const int32_t i0 = std::max(texel(int64_t(o.x) + o.minX, X0), 0);
  const int32_t i1 = std::min(texel(int64_t(o.x) + o.maxX, X0), kAOTile - 1);
  const int32_t j0 = std::max(texel(int64_t(o.y) + o.minY, Y0), 0);
  const int32_t j1 = std::min(texel(int64_t(o.y) + o.maxY, Y0), kAOTile - 1);
  for (int32_t j = j0; j <= j1; ++j)
    for (int32_t i = i0; i <= i1; ++i) {
      const float t = std::clamp(std::hypot(float(i) - cx, float(j) - cy) / r, 0.0f, 1.0f);
      float& v = pTile[j * kAOTile + i];
      v = std::max(v, 1.0f - t);
    }
}

void TerrainAOMap::Release()
{
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = nullptr;
  m_Held.clear();
}

// A filtered read at a point of the box takes texels at most one away from
// the one under it; the clamped edge reads only texels inside the map.
bool TerrainAOMap::Reaches(const Corvel::Box& box) const
{
  const int32_t R = m_nRes, W = m_nWorld;
  if (!m_pTexture || R <= 0)
    return false;
  if (W <= 0 || m_Held.empty())
    return true;
  auto texel = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v * R / W, 0, R - 1)); };
  const int32_t x0 = std::max(texel(box.min.x) - 1, 0) / kAOTile, x1 = std::min(texel(box.max.x) + 1, R - 1) / kAOTile;
  const int32_t y0 = std::max(texel(box.min.y) - 1, 0) / kAOTile, y1 = std::min(texel(box.max.y) + 1, R - 1) / kAOTile;
  const size_t uTiles = size_t((R + 63) / 64);
  for (int32_t ty = y0; ty <= y1; ++ty)
    for (int32_t tx = x0; tx <= x1; ++tx)
      if (m_Held[size_t(ty) * uTiles + size_t(tx)])
        return true;
  return false;
}

// A changed resolution counts as a full update even when the setting's
// change flag was taken elsewhere, so the map always matches its size.
void TerrainAOMap::Update(bool bChanged, const Corvel::Box& box, int32_t W, const AOOccluderQuery& query)
{
  const int32_t R = Var::TerrainAORes;
  bool bFull = Var::TerrainAORes.changed.exchange(0) != 0 || R != m_nRes;
  if (bFull)
    Release();
  m_nRes = R;
  if (R <= 0)
    return;
  if (!m_pTexture) {
    IDirect3DDevice9* pDevice = IndexBuffer::GetDevice();
    if (!pDevice)
      return;
    // One byte a texel, read as grey: the shaders take one channel, and a
    // quarter of the bytes keeps the far terrain's scattered reads of the
    // unfiltered map in the processor's caches on a software rasterizer.
    const HRESULT hr =
        pDevice->CreateTexture(UINT(R), UINT(R), 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &m_pTexture, nullptr);
    if (FAILED(hr)) {
      LogD3DError(hr, "trTerrainAOMap(%d): Failed to create the terrain AO map", __LINE__);
      m_pTexture = nullptr;
      return;
    }
    bFull = true; // a new texture holds nothing yet
    m_Held.assign(size_t((R + 63) / 64) * size_t((R + 63) / 64), 1);
  }
  if ((!bFull && !bChanged) || W <= 0)
    return;
  m_nWorld = W;
  const Corvel::Box area = bFull ? Corvel::Box({0, 0, Corvel::InvalidZ}, {W, W, Corvel::InvalidZ}) : box;
  auto texel = [&](int32_t v) { return int32_t(std::clamp<int64_t>(int64_t(v) * R / W, 0, R)); };
  const int32_t tx0 = texel(area.min.x) / kAOTile, tx1 = std::min((texel(area.max.x) + 63) / kAOTile, (R + 63) / 64);
  const int32_t ty0 = texel(area.min.y) / kAOTile, ty1 = std::min((texel(area.max.y) + 63) / kAOTile, (R + 63) / 64);
  m_Tile.resize(size_t(kAOTile * kAOTile));
  for (int32_t ty = ty0; ty < ty1; ++ty)
    for (int32_t tx = tx0; tx < tx1; ++tx)
      UpdateTile(tx * kAOTile, ty * kAOTile, W, query);
}

void TerrainAOMap::UpdateTile(int32_t X0, int32_t Y0, int32_t W, const AOOccluderQuery& query)
{
  const int32_t R = m_nRes;
  m_Found.clear();
  const auto world = [&](int32_t t) { return int32_t(int64_t(t) * W / R); };
  if (query)
    query(Corvel::Box({world(X0) - 1000, world(Y0) - 1000, Corvel::InvalidZ},
                      {world(X0 + kAOTile) + 1000, world(Y0 + kAOTile) + 1000, Corvel::InvalidZ}),
          m_Found);
  std::fill(m_Tile.begin(), m_Tile.end(), 0.0f);
  for (const AOOccluder& o : m_Found)
    StampAOSpot(m_Tile.data(), X0, Y0, R, W, o);
  const int32_t w = std::min(kAOTile, R - X0), h = std::min(kAOTile, R - Y0);
  const RECT rect = {X0, Y0, X0 + w, Y0 + h};
  uint8_t& held = m_Held[size_t(Y0 / kAOTile) * size_t((R + 63) / 64) + size_t(X0 / kAOTile)];
  held = 1; // what a failed lock leaves in the texture is unknown
  D3DLOCKED_RECT locked;
  if (FAILED(m_pTexture->LockRect(0, &locked, &rect, 0)))
    return;
  uint32_t uAny = 0;
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* pRow = static_cast<uint8_t*>(locked.pBits) + size_t(j) * size_t(locked.Pitch);
    for (int32_t i = 0; i < w; ++i) {
      const uint32_t b = uint32_t(std::clamp(int32_t(m_Tile[size_t(j * kAOTile + i)] * 128.0f), 0, 255));
      pRow[i] = uint8_t(b);
      uAny |= b;
    }
  }
  m_pTexture->UnlockRect(0);
  held = uAny != 0 ? 1 : 0;
  ++m_nTilesWritten;
}

} // namespace Vistra
