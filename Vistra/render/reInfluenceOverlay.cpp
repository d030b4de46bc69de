#include "Vistra/render/reInfluenceOverlay.h"

#include <cstring>
#include <utility>

#include "Pelgin/grid/gridGrid.h"

namespace Vistra {

namespace {

uint8_t ScaledInfluenceByte(float v, float fLow, float fScale)
{
  float t = (v - fLow) * fScale;
  if (t >= 1.0f)
    return 255;
  return t > 0.0f ? uint8_t(t * 255.0f + 0.5f) : 0;
}

} // namespace

uint8_t InfluenceOverlay::CellByte(float v, int32_t nLow, int32_t nHigh)
{
  return ScaledInfluenceByte(v, float(nLow) / 1024.0f, 1024.0f / float(int64_t(nHigh) - nLow));
}

bool InfluenceOverlay::Post(const Pelgin::CXMGrid& grid, const char* pPalette, int32_t nLow, int32_t nHigh,
                            bool bFlag1, bool bFlag2)
{
  if (grid.GetPacking() != Corvel::Float32 || !grid.m_pData)
    return false;
  PostCells(reinterpret_cast<const float*>(grid.m_pData), grid.GetSize(), pPalette, nLow, nHigh, bFlag1, bFlag2);
  return true;
}

void InfluenceOverlay::PostCells(const float* pCells, int32_t nSize, const char* pPalette, int32_t nLow,
                                 int32_t nHigh, bool bFlag1, bool bFlag2)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Pending.cells.assign(pCells, pCells + size_t(nSize) * size_t(nSize));
  m_Pending.nSize = nSize;
  m_Pending.nLow = nLow;
  m_Pending.nHigh = nHigh;
  m_Pending.bFlag1 = bFlag1;
  m_Pending.bFlag2 = bFlag2;
  m_Pending.palette = pPalette ? pPalette : "";
  m_bPending = true;
  m_bFlag2.store(bFlag2);
}

bool InfluenceOverlay::TakePending(Pending& out)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_bPending)
    return false;
  std::swap(out, m_Pending);
  m_bPending = false;
  return true;
}

bool InfluenceOverlay::WriteTexels(const std::vector<uint8_t>& bytes, int32_t nSize)
{
  vd3d::D3DLOCKED_RECT locked;
  if (m_pTexture->LockRect(0, &locked, nullptr, 0) != vd3d::S_OK || !locked.pBits)
    return false;
  for (int32_t y = 0; y < nSize; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), &bytes[size_t(y) * nSize],
                size_t(nSize));
  m_pTexture->UnlockRect(0);
  return true;
}

bool InfluenceOverlay::Upload(vd3d::IDirect3DDevice9* pDevice, int32_t nTextureSize,
                              const std::function<int32_t(const char*)>& paletteHandle)
{
  Pending p;
  if (!TakePending(p) || p.nLow == p.nHigh || p.nSize > nTextureSize || p.nSize <= 0)
    return false;
  if (!m_pTexture) {
    if (!pDevice || pDevice->CreateTexture(nTextureSize, nTextureSize, 1, 0, vd3d::D3DFMT_L8, vd3d::D3DPOOL_MANAGED,
                                           &m_pTexture, nullptr) != vd3d::S_OK)
      return false;
    m_Bytes.clear(); // nothing written yet
  }
  m_nSize = p.nSize;
  m_Scaled.resize(p.cells.size());
  // The range comes from scripts: its width may not fit in 32 bits.
  const float fLow = float(p.nLow) / 1024.0f, fScale = 1024.0f / float(int64_t(p.nHigh) - p.nLow);
  for (size_t i = 0; i < p.cells.size(); ++i)
    m_Scaled[i] = ScaledInfluenceByte(p.cells[i], fLow, fScale);
  // The texels are compared whole: a sum over them misses changes that cancel.
  bool bWritten = false;
  if (m_Scaled != m_Bytes || m_uWrites == 0) {
    bWritten = WriteTexels(m_Scaled, p.nSize);
    // Only a texture that took the bytes counts as holding them.
    if (bWritten)
      std::swap(m_Bytes, m_Scaled);
    else
      m_Bytes.clear();
    m_uWrites += bWritten;
  }
  m_nPaletteHandle = paletteHandle ? paletteHandle(p.palette.c_str()) : -1;
  m_bUploadedFlag1 = p.bFlag1;
  return bWritten;
}

void InfluenceOverlay::Release()
{
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = nullptr;
  m_Bytes.clear();
  m_uWrites = 0;
}

InfluenceOverlay& GetInfluenceOverlay()
{
  static InfluenceOverlay s_Overlay;
  return s_Overlay;
}

} // namespace Vistra
