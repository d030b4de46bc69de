#include "Vistra/render/reInfluenceOverlay.h"

#include <cstring>
#include <emmintrin.h>
#include <utility>

#include "Pelgin/grid/gridGrid.h"

namespace Vistra {

namespace {

// Branch-free, so the loop over a grid vectorises; NaN reads as 0.
uint8_t ScaledInfluenceByte(float v, float fLow, float fScale)
{
  float t = (v - fLow) * fScale;
  t = t > 0.0f ? t : 0.0f;
  t = t < 1.0f ? t : 1.0f;
  return uint8_t(int32_t(t * 255.0f + 0.5f));
}

// Whole rows of four with SSE2; the rest one by one, with the same rounding.
void ScaleCells(const float* __restrict pCells, uint8_t* __restrict pOut, size_t n, float fLow, float fScale)
{
  size_t i = 0;
  const __m128 low = _mm_set1_ps(fLow), scale = _mm_set1_ps(fScale), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  for (; i + 16 <= n; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k) {
      __m128 t = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pCells + i + 4 * k), low), scale);
      // max with zero first: a NaN comes out as 0, as in the single-cell form.
      t = _mm_min_ps(_mm_max_ps(t, zero), one);
      q[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, k255), half));
    }
    __m128i w = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), w);
  }
  for (; i < n; ++i)
    pOut[i] = ScaledInfluenceByte(pCells[i], fLow, fScale);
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
  const size_t uCells = nSize > 0 ? size_t(nSize) * size_t(nSize) : 0;
  std::lock_guard<std::mutex> lock(m_Lock);
  // The cells are taken as texels right away, under the lock: the render side
  // never reads the script's grid. The storage goes back and forth with the
  // render side's, so a post allocates nothing once both have grown.
  m_Pending.bytes.resize(uCells);
  // The range comes from scripts: its width may not fit in 32 bits. An empty
  // one is refused by the upload.
  if (nLow != nHigh)
    ScaleCells(pCells, m_Pending.bytes.data(), uCells, float(nLow) / 1024.0f,
               1024.0f / float(int64_t(nHigh) - nLow));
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
  Pending& p = m_Taken;
  if (!TakePending(p) || p.nLow == p.nHigh || p.nSize > nTextureSize || p.nSize <= 0)
    return false;
  if (!m_pTexture) {
    if (!pDevice || pDevice->CreateTexture(nTextureSize, nTextureSize, 1, 0, vd3d::D3DFMT_L8, vd3d::D3DPOOL_MANAGED,
                                           &m_pTexture, nullptr) != vd3d::S_OK)
      return false;
    m_Bytes.clear(); // nothing written yet
  }
  m_nSize = p.nSize;
  // The texels are compared whole: a sum over them misses changes that cancel.
  bool bWritten = false;
  if (p.bytes != m_Bytes || m_uWrites == 0) {
    bWritten = WriteTexels(p.bytes, p.nSize);
    // Only a texture that took the bytes counts as holding them.
    if (bWritten)
      std::swap(m_Bytes, p.bytes);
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
