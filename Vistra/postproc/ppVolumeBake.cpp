// Baking the average scene colour into a volume, one image per frame.
#include "Vistra/postproc/ppVolumeBake.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/os/osFolder.h"
#include "Vistra/device/vdVolumeFiles.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Writes beside the file and renames over it, so a failed write leaves the
// old file whole.
bool WriteReplacing(const std::string& path, const void* pData, size_t uSize)
{
  std::string temp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename, which Windows may refuse while the file
    // is open. The explicit flush brings out buffered write errors while the old file is still
    // untouched.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(static_cast<const char*>(pData), std::streamsize(uSize)).flush()) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  // Written past the engine's file system: its lookups must see it at once.
  Corvel::OS::WaitForOutsideChanges();
  return !ec;
}

} // namespace

VolumeBake::~VolumeBake()
{
  if (m_pVolume)
    m_pVolume->Release();
  if (m_pReadBack)
    m_pReadBack->Release();
}

// Only records the request; the texture is made by BeginRequested at the next Step. Starting
// during a bake abandons the cells done so far.
bool VolumeBake::Start(const int32_t a[3], const int32_t b[3], int32_t nSize, int32_t nDepth)
{
  if (nSize < 1 || nDepth < 1)
    return false;
  for (int i = 0; i < 3; ++i) {
    m_Min[i] = std::min(a[i], b[i]);
    m_Max[i] = std::max(a[i], b[i]);
  }
  m_nSize = nSize;
  m_nDepth = nDepth;
  std::fill(m_Cell, m_Cell + 3, 0);
  m_nFace = 0;
  // Cleared here so that pixels from an interrupted cell do not count towards the first cell of
  // the new bake.
  m_uSumB = m_uSumG = m_uSumR = m_uPixels = 0;
  m_bRequest = true;
  return true;
}

// Turns a pending request into a running bake, replacing the previous volume, and answers whether
// a bake is running.
bool VolumeBake::BeginRequested()
{
  if (m_bRequest) {
    m_bRequest = false;
    if (m_pVolume)
      m_pVolume->Release();
    m_pVolume = nullptr;
    // A managed texture can be locked for writing single texels and survives a device reset. If
    // creation fails, the bake still walks its cells, but without a volume nothing is written or
    // saved.
    if (m_Device.CreateVolumeTexture(UINT(m_nSize), UINT(m_nSize), UINT(m_nDepth), 1, 0, D3DFMT_A8R8G8B8,
                                     D3DPOOL_MANAGED, &m_pVolume, nullptr) != S_OK)
      m_pVolume = nullptr;
    m_bBaking = true;
    std::fill(m_Cell, m_Cell + 3, 0);
    m_nFace = 0;
  }
  return m_bBaking;
}

void VolumeBake::Step(IDirect3DSurface9* pRegister)
{
  // BeginRequested comes first, so a request is taken up even when the register is null. A failed
  // read returns before the face advances, and the next step repeats that face.
  if (!BeginRequested() || !pRegister || !AddRegister(pRegister))
    return;
  // Face 5 is the sixth and last sample of the cell. Six 64x64 frames give 24576 pixels, so a blue
  // sum of 2457600 averages to 100.
  if (m_nFace == 5 && m_uPixels != 0) {
    // The pixels actually summed: the register may change size within a cell.
    uint64_t uCount = m_uPixels;
    uint32_t b = uint32_t(m_uSumB / uCount), g = uint32_t(m_uSumG / uCount), r = uint32_t(m_uSumR / uCount);
    WriteTexel(0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
  }
  if (m_nFace < 5) {
    ++m_nFace;
    return;
  }
  m_nFace = 0;
  m_uSumB = m_uSumG = m_uSumR = m_uPixels = 0;
  NextCell();
}

// Copies the register into system memory and adds its pixels to the cell's sums. The sums change
// only once both the copy and the lock have succeeded.
bool VolumeBake::AddRegister(IDirect3DSurface9* pRegister)
{
  D3DSURFACE_DESC want;
  pRegister->GetDesc(&want);
  D3DSURFACE_DESC have{};
  if (m_pReadBack)
    m_pReadBack->GetDesc(&have);
  // A register that changed size needs a read-back surface of its new size.
  if (m_pReadBack && (have.Width != want.Width || have.Height != want.Height)) {
    m_pReadBack->Release();
    m_pReadBack = nullptr;
  }
  // GetRenderTargetData needs a system-memory surface of the same size and format as its source.
  // The surface is kept between steps, so it is normally created once.
  if (!m_pReadBack && m_Device.CreateOffscreenPlainSurface(want.Width, want.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                           &m_pReadBack, nullptr) != S_OK) {
    m_pReadBack = nullptr;
    return false;
  }
  D3DLOCKED_RECT locked;
  if (m_Device.GetRenderTargetData(pRegister, m_pReadBack) != S_OK ||
      m_pReadBack->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return false;
  // Rows are found through the pitch, which can exceed width * 4. An A8R8G8B8 pixel lies in memory
  // as blue, green, red, alpha.
  for (UINT y = 0; y < want.Height; ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    for (UINT x = 0; x < want.Width; ++x, p += 4) {
      m_uSumB += p[0];
      m_uSumG += p[1];
      m_uSumR += p[2];
    }
  }
  m_pReadBack->UnlockRect();
  m_uPixels += uint64_t(want.Width) * want.Height;
  return true;
}

void VolumeBake::WriteTexel(uint32_t uValue)
{
  if (!m_pVolume)
    return; // counted, never saved
  // A box of one texel, with exclusive far edges: cell (2, 3, 1) locks x 2-3, y 3-4 and z 1-2.
  D3DBOX box{UINT(m_Cell[0]), UINT(m_Cell[1]), UINT(m_Cell[0] + 1), UINT(m_Cell[1] + 1), UINT(m_Cell[2]),
             UINT(m_Cell[2] + 1)};
  D3DLOCKED_BOX locked;
  if (m_pVolume->LockBox(0, &locked, &box, 0) != S_OK)
    return;
  *static_cast<uint32_t*>(locked.pBits) = uValue;
  m_pVolume->UnlockBox(0);
}

// Counts like an odometer with x fastest; the comma expressions reset an axis before the next one
// is tried. With size 2 and depth 2, (1,0,0) leads to (0,1,0), (1,1,0) leads to (0,0,1), and
// (1,1,1) ends the bake. A bake takes size * size * depth * 6 successful steps.
void VolumeBake::NextCell()
{
  if (m_Cell[0] < m_nSize - 1)
    ++m_Cell[0];
  else if (m_Cell[0] = 0, m_Cell[1] < m_nSize - 1)
    ++m_Cell[1];
  else if (m_Cell[1] = 0, m_Cell[2] < m_nDepth - 1)
    ++m_Cell[2];
  else {
    // Back at the first cell, the bake is marked finished before the files are written.
    m_Cell[2] = 0;
    m_bBaking = false;
    if (m_pVolume)
      Save();
  }
}

std::string VolumeBake::DataLine() const
{
  char line[128];
  // Eight numbers of at most 11 characters, seven spaces and the terminator come to 96 bytes,
  // which fit the buffer.
  std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d", m_Min[0], m_Min[1], m_Min[2], m_Max[0], m_Max[1],
                m_Max[2], m_nSize, m_nDepth);
  return line;
}

bool VolumeBake::Save()
{
  std::vector<uint8_t> bytes;
  if (!m_pVolume || SaveVolumeDds(m_pVolume, &bytes) != S_OK ||
      !WriteReplacing(m_Folder + "/CachedVolumeTexture.dds", bytes.data(), bytes.size()))
    return false;
  // The data file is written only after the texture has been replaced.
  std::string line = DataLine();
  if (WriteReplacing(m_Folder + "/CachedVolumeTextureData.txt", line.data(), line.size()))
    CR_PRINT(Corvel::g_chDebug, "Volume saved successfuly!\n");
  return true;
}

} // namespace Vistra
