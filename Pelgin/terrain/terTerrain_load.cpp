// Loading a map folder and its single grids into the terrain. A grid file
// that is missing or of the wrong size leaves a defined grid behind: heights
// of 2000, no water, type 0, the reset pass grid.
#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crError.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/terrain/terGridFiles.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;

constexpr uint16_t kMissingHeight = 2000;

// A grid file that did not read goes into the log with what was wrong with
// it: the map then shows the grid the loader puts in its place.
void ReportGridError(ErrorCategory err)
{
  // A null category means success. The thread's error text says more, so the bare category is
  // printed only when that text is missing or empty.
  if (err) {
    const char* pText = Corvel::GetThreadErrorText();
    CR_PRINT_ERROR(Corvel::g_chDebug, "map grid not read: %s\n", pText && *pText ? pText : err);
  }
}

// The difference grid stores negative values wrapped to 16 bits: 1000 plus 65036, that is -500,
// gives 500. A sum above kUnderflowHeight is taken as having fallen below zero and becomes 0.
uint16_t AddHeights(uint16_t a, uint16_t b)
{
  uint16_t uSum = uint16_t(a + b);
  return uSum > Terrain::kUnderflowHeight ? 0 : uSum;
}

// A buffer of the process-wide allocator that frees itself.
struct ScratchGrid
{
  // The two extra bytes keep the request above zero for an empty count, as LoadHeightGrid makes
  // when it needs no pattern. p can be null, so users test it first.
  explicit ScratchGrid(uint32_t uCount) : p(static_cast<uint16_t*>(Corvel::MemAlloc(uCount * 2 + 2))) {}
  ~ScratchGrid() { Corvel::MemFree(p); }
  // A copy would free the same block twice.
  ScratchGrid(const ScratchGrid&) = delete;
  ScratchGrid& operator=(const ScratchGrid&) = delete;
  uint16_t* p;
};

} // namespace

// Sizes the terrain from the map data, then fills the grids one by one. Only a bad size or lack of
// memory fails the load; a grid that cannot be read gets its substitute and the result is still
// null.
ErrorCategory Terrain::LoadMap(const char* const (&paths)[kMapPathCount])
{
  // Kept so that both early failures can put the old base layer back.
  int32_t nBaseLayer = m_nBaseLayer;
  int32_t nWidth, nHeight;
  bool bXored;
  ReadMapData(paths[1], nWidth, nHeight, bXored);
  if (!IsValidSize(nWidth, nHeight)) {
    m_nBaseLayer = nBaseLayer;
    return Corvel::SetError(Err::Size, "mapdata.lua: a map of %d x %d height samples", nWidth, nHeight);
  }
  if (!Init(nWidth, nHeight)) {
    m_nBaseLayer = nBaseLayer;
    return Corvel::SetError(Corvel::Err::OutOfMemory, "terrain of %d x %d samples", nWidth, nHeight);
  }
  // A null path is compared as an empty string.
  const char* pHeight = paths[0] ? paths[0] : "";
  const char* pVisible = paths[1] ? paths[1] : "";
  // The ground heights must come first: an XORed visible grid is decoded against m_pHeightMap.
  LoadHeightGrid(paths[0], false, false, paths[10]);
  // When both paths name the same file, it holds plain heights and not a pattern, so XOR is
  // switched off.
  LoadHeightGrid(paths[1], bXored && Corvel::CompareNoCase(pHeight, pVisible) != 0, true, paths[11]);
  LoadWaterGrid(paths[2], paths[12]);
  LoadTypeGrid(paths[3]);
  // Resetting comes before the bit grids because a file that fails to load leaves its grid as it
  // was, here in the reset state.
  ResetPassGrids();
  // The land pass, gate and road grids are rebuilt, not read.
  LoadBitGridFile(paths[5], &m_pWaterPassMap);
  LoadBitGridFile(paths[8], &m_pForcePassMap);
  LoadBitGridFile(paths[9], &m_pForceImpassMap);
  return nullptr;
}

// Adds the base heights to the differences already in pTarget. On any error pTarget is left
// unchanged, and the caller chooses the substitute.
ErrorCategory Terrain::AddBaseGrid(const char* pBasePath, uint16_t* pTarget, uint32_t uCount)
{
  ScratchGrid base(uCount);
  if (!base.p)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pBasePath);
  ErrorCategory err = LoadRawGridFile(pBasePath, &m_bResampled, uCount * 2, base.p, false, 0, 0);
  for (uint32_t i = 0; !err && i < uCount; ++i)
    pTarget[i] = AddHeights(pTarget[i], base.p[i]);
  return err;
}

ErrorCategory Terrain::LoadHeightGrid(const char* pPath, bool bXor, bool bVisible, const char* pBasePath)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  uint32_t uCount = uint32_t(m_nHeightMapWidth * m_nHeightMapHeight);
  ScratchGrid pattern(bXor ? uCount : 0);
  // An XOR file is read into scratch memory because it holds a pattern, not heights; bVisible
  // picks the target only when bXor is false.
  uint16_t* pTarget = bXor ? pattern.p : bVisible ? m_pVisHeightMap : m_pHeightMap;
  if (!pTarget)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath);
  ErrorCategory err = LoadRawGridFile(pPath, &m_bResampled, uCount * 2, pTarget, false, 0, 0);
  ReportGridError(err);
  // With a base, a missing difference file means no difference.
  if (err && pBasePath)
    std::memset(pTarget, 0, uCount * 2);
  if (pBasePath) {
    // The base's result replaces the earlier error, so a missing difference file with a readable
    // base counts as success.
    err = AddBaseGrid(pBasePath, pTarget, uCount);
    ReportGridError(err);
  }
  // A zero pattern makes the visible heights equal to the ground heights in the XOR below.
  for (uint32_t i = 0; err && i < uCount; ++i)
    pTarget[i] = bXor ? 0 : kMissingHeight;
  for (uint32_t i = 0; bXor && i < uCount; ++i)
    m_pVisHeightMap[i] = m_pHeightMap[i] ^ pTarget[i];
  InvalidateHeightRect(GetMapBox());
  return err;
}

ErrorCategory Terrain::LoadWaterGrid(const char* pPath, const char* pBasePath)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  uint32_t uCount = uint32_t(m_nWaterMapWidth * m_nWaterMapHeight);
  ErrorCategory err = LoadRawGridFile(pPath, &m_bResampled, uCount * 2, m_pWaterMap, true, m_nWaterMapWidth,
                                      m_nWaterMapHeight);
  // Cleared before the base is added, so that a missing difference file means the base alone.
  if (err)
    std::memset(m_pWaterMap, 0, uCount * 2);
  if (pBasePath)
    err = AddBaseGrid(pBasePath, m_pWaterMap, uCount);
  // Differences without their base are not water heights, so a failed base empties the grid too.
  if (err)
    std::memset(m_pWaterMap, 0, uCount * 2);
  InvalidateHeightRect(GetMapBox());
  return err;
}

ErrorCategory Terrain::LoadTypeGrid(const char* pPath)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  uint32_t uCount = uint32_t(m_nTypeMapWidth * m_nTypeMapHeight);
  ErrorCategory err = nullptr;
  // With this switch on the file is not opened, each cell gets type 0 and the call succeeds.
  if (Var::config::NoTerrainTypes) {
    std::memset(m_pTypeMap, 0, uCount);
  } else {
    err = LoadRawGridFile(pPath, &m_bResampled, uCount, m_pTypeMap, false, 0, 0);
    ReportGridError(err);
    if (err)
      std::memset(m_pTypeMap, 0, uCount);
  }
  // The visible types start as a copy; painting triangles later changes only this copy.
  std::memcpy(m_pVisTypeMap, m_pTypeMap, uCount);
  InvalidateTypeRect(GetMapBox());
  return err;
}

ErrorCategory Terrain::LoadBitGridFile(const char* pPath, PassGrid** ppGrid)
{
  // The present grid supplies the expected size, so there must be one even though it is about to
  // be replaced.
  if (!*ppGrid)
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  PassGrid* pRead = nullptr;
  PassGrid& own = **ppGrid;
  if (ErrorCategory err = ReadBitGridFile(pPath, own.GetWidth() * own.GetHeight(), pRead))
    return err;
  // An equal cell count is not enough: 50 x 200 and 100 x 100 both have 10000 cells, so each side
  // is compared. A grid that does not fit is still owned here and must be deleted.
  if (pRead->GetWidth() != own.GetWidth() || pRead->GetHeight() != own.GetHeight()) {
    ErrorCategory err = Corvel::SetError(Err::Size, "%s: a grid of %u x %u cells, %u x %u expected", pPath,
                                         pRead->GetWidth(), pRead->GetHeight(), own.GetWidth(), own.GetHeight());
    delete pRead;
    return err;
  }
  // The old grid goes only once the new one is known to fit, so a failure leaves it in use.
  // Pointers to the old grid taken earlier, and the reference own, are invalid from here on.
  delete *ppGrid;
  *ppGrid = pRead;
  InvalidatePassRect(GetMapBox());
  return nullptr;
}

ErrorCategory Terrain::LoadNamedBitGrid(const char* pPath, PassGrid** ppGrid, bool bHeightRect)
{
  ErrorCategory err = LoadBitGridFile(pPath, ppGrid);
  CR_CHECK_ERROR(err);
  if (!err && bHeightRect)
    InvalidateHeightRect(GetMapBox());
  return err;
}

ErrorCategory Terrain::LoadDeepWaterGrid(const char* pPath)
{
  return LoadNamedBitGrid(pPath, &m_pDeepWaterPassMap, true);
}

ErrorCategory Terrain::LoadForcePassGrid(const char* pPath) { return LoadNamedBitGrid(pPath, &m_pForcePassMap, false); }

ErrorCategory Terrain::LoadForceImpassGrid(const char* pPath)
{
  return LoadNamedBitGrid(pPath, &m_pForceImpassMap, false);
}

ErrorCategory Terrain::ImportHeightMap(const char* pPath, int32_t nLow, int32_t nHigh)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  // The image has one pixel fewer than the map has samples on each side: 513 x 513 samples need
  // 512 x 512 pixels.
  uint32_t uPixels = uint32_t((m_nHeightMapWidth - 1) * (m_nHeightMapHeight - 1));
  Corvel::RCPtr<Corvel::IBlock> file;
  if (ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return err;
  uint32_t uSize = file->GetSize();
  // The file size alone tells the format, one or two bytes per pixel: for 512 x 512 pixels that is
  // 262144 or 524288 bytes.
  if (uSize != uPixels && uSize != 2 * uPixels)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "%s: %u bytes for %u pixels", pPath, uSize, uPixels);
  // Two bytes per pixel are reserved, enough for either format. The heights are written only after
  // a complete read, so a failure leaves them alone.
  ScratchGrid image(uPixels);
  ErrorCategory err = image.p ? file->Read(0, image.p, uSize) : Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath);
  if (!err)
    FillFromImage(reinterpret_cast<const uint8_t*>(image.p), uSize == 2 * uPixels, uint16_t(nLow), uint16_t(nHigh));
  return err;
}

// Image row j fills height row j, column W - 1 repeats column W - 2 and the
// last height row repeats the last image row.
void Terrain::FillFromImage(const uint8_t* pImage, bool bWide, uint16_t uLow, uint16_t uHigh)
{
  int32_t nColumns = m_nHeightMapWidth - 1, nRows = m_nHeightMapHeight - 1;
  // The factor is 1 / 65535 or 1 / 255, so the brightest pixel maps to uHigh. The range is signed:
  // a low above the high turns the relief upside down.
  float fRange = float(int32_t(uHigh) - int32_t(uLow)), k = bWide ? 1.5259022e-05f : 0.003921569f;
  for (int32_t j = 0; j < m_nHeightMapHeight; ++j) {
    for (int32_t i = 0; i < m_nHeightMapWidth; ++i) {
      uint32_t uAt = uint32_t(std::min(j, nRows - 1) * nColumns + std::min(i, nColumns - 1));
      // Wide pixels are put together from bytes, low byte first, whatever the byte order of the
      // machine.
      float v = bWide ? float(uint16_t(pImage[2 * uAt] | pImage[2 * uAt + 1] << 8)) : float(pImage[uAt]);
      // Truncated, not rounded: an 8-bit pixel of 128 between 2000 and 3000 gives 501.96, hence
      // 2501.
      uint16_t uHeight = uint16_t(int32_t(v * fRange * k) + uLow);
      m_pHeightMap[j * m_nHeightMapWidth + i] = m_pVisHeightMap[j * m_nHeightMapWidth + i] = uHeight;
    }
  }
  InvalidateHeightRect(GetMapBox());
}

} // namespace Pelgin
