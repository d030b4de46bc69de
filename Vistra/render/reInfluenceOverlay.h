// The terrain's influence overlay: scripts post a float value grid with a
// value range and a palette, turned into texels at once under a lock (so the
// render thread never reads a grid a script still owns); the render thread
// writes them into a square L8 texture for the terrain renderer. An upload
// whose bytes equal the last ones written leaves the texture alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Pelgin {
class CXMGrid;
}

namespace Vistra {

class InfluenceOverlay
{
public:
  ~InfluenceOverlay() { Release(); }

  // Script thread. A grid that is not a float grid is dropped; false then.
  bool Post(const Pelgin::CXMGrid& grid, const char* pPalette, int32_t nLow, int32_t nHigh, bool bFlag1, bool bFlag2);
  // The same from raw cells (n x n, row-major).
  void PostCells(const float* pCells, int32_t nSize, const char* pPalette, int32_t nLow, int32_t nHigh, bool bFlag1,
                 bool bFlag2);

  // Render thread, frame start. nTextureSize is "vistra.TerrainInfluenceTextureSize";
  // paletteHandle turns the palette name into a texture handle. True when texels were written.
  bool Upload(vd3d::IDirect3DDevice9* pDevice, int32_t nTextureSize,
              const std::function<int32_t(const char*)>& paletteHandle);
  // The terrain renderer's end: the texture goes, the next upload makes it again.
  void Release();

  vd3d::IDirect3DTexture9* GetTexture() const { return m_pTexture; }
  float GetCoverage(int32_t nTextureSize) const { return nTextureSize > 0 ? float(m_nSize) / float(nTextureSize) : 0; }
  bool GetUploadedFlag1() const { return m_bUploadedFlag1; }
  bool GetFlag2() const { return m_bFlag2; }
  int32_t GetPaletteHandle() const { return m_nPaletteHandle; }
  uint32_t GetWriteCount() const { return m_uWrites; }

  // One cell as a texel: the range low..high (1/1024 units) onto 0..255.
  static uint8_t CellByte(float v, int32_t nLow, int32_t nHigh);

private:
  struct Pending
  {
    std::vector<uint8_t> bytes; // the cells as texels
    int32_t nSize = 0, nLow = 0, nHigh = 0;
    bool bFlag1 = false, bFlag2 = false;
    std::string palette;
  };
  bool TakePending(Pending& out);
  bool WriteTexels(const std::vector<uint8_t>& bytes, int32_t nSize);

  std::mutex m_Lock;
  Pending m_Pending;
  Pending m_Taken; // the render side's copy; its storage is swapped back at the next take
  bool m_bPending = false;
  std::atomic<bool> m_bFlag2{false};
  vd3d::IDirect3DTexture9* m_pTexture = nullptr;
  int32_t m_nSize = 0, m_nPaletteHandle = -1;
  uint32_t m_uWrites = 0;
  bool m_bUploadedFlag1 = false;
  std::vector<uint8_t> m_Bytes;  // the texels last written, kept between uploads
};

// The run's one overlay.
InfluenceOverlay& GetInfluenceOverlay();

} // namespace Vistra
