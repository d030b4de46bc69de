// Saving the terrain's grids into a map folder: heights (the visible ones as
// an XOR pattern over the height map), water and types as raw grid files,
// differences from a base folder when one is given, pass grids as bit grid
// files.
#include <cstring>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/terrain/terGridFiles.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;

// A copy of a grid that frees itself.
struct GridCopy
{
  GridCopy(const uint16_t* pSource, uint32_t uCount) : p(static_cast<uint16_t*>(Corvel::MemAlloc(uCount * 2 + 2)))
  {
    if (p)
      std::memcpy(p, pSource, uCount * 2);
  }
  ~GridCopy() { Corvel::MemFree(p); }
  GridCopy(const GridCopy&) = delete;
  GridCopy& operator=(const GridCopy&) = delete;
  uint16_t* p;
};

} // namespace

// Returns the error of a save step after the error print naming this line.
#define TER_RETURN_PRINTED(expr)   \
  do {                             \
    ErrorCategory errPrinted = (expr); \
    CR_CHECK_ERROR(errPrinted);    \
    return errPrinted;             \
  } while (0)

// Without the base the difference can't be formed: nothing is written then.
ErrorCategory Terrain::SubtractBaseGrid(const char* pBasePath, uint16_t* pData, uint32_t uCount)
{
  GridCopy base(pData, uCount);
  if (!base.p)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pBasePath);
  uint8_t uResampled = 0;
  ErrorCategory err = LoadRawGridFile(pBasePath, &uResampled, uCount * 2, base.p, false, 0, 0);
  for (uint32_t i = 0; !err && i < uCount; ++i)
    pData[i] = uint16_t(pData[i] - base.p[i]);
  CR_CHECK_ERROR(err);
  return err;
}

ErrorCategory Terrain::SaveHeightGrid(const char* pPath, bool bVisible, const char* pBasePath)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  uint32_t uCount = uint32_t(m_nHeightMapWidth * m_nHeightMapHeight);
  GridCopy data(bVisible ? m_pVisHeightMap : m_pHeightMap, uCount);
  if (!data.p)
    TER_RETURN_PRINTED(Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath));
  for (uint32_t i = 0; bVisible && i < uCount; ++i)
    data.p[i] ^= m_pHeightMap[i];
  if (pBasePath)
    if (ErrorCategory err = SubtractBaseGrid(pBasePath, data.p, uCount))
      return err;
  TER_RETURN_PRINTED(SaveRawGridFile(pPath, uCount * 2, data.p));
}

ErrorCategory Terrain::SaveWaterGrid(const char* pPath, const char* pBasePath)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  uint32_t uCount = uint32_t(m_nWaterMapWidth * m_nWaterMapHeight);
  GridCopy data(m_pWaterMap, uCount);
  if (!data.p)
    TER_RETURN_PRINTED(Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath));
  if (pBasePath)
    if (ErrorCategory err = SubtractBaseGrid(pBasePath, data.p, uCount))
      return err;
  TER_RETURN_PRINTED(SaveRawGridFile(pPath, uCount * 2, data.p));
}

ErrorCategory Terrain::SaveTypeGrid(const char* pPath)
{
  if (!IsInitialised())
    return Corvel::SetError(Corvel::Err::InvalidParameter, "terrain has no grids");
  TER_RETURN_PRINTED(SaveRawGridFile(pPath, uint32_t(m_nTypeMapWidth * m_nTypeMapHeight), m_pTypeMap));
}

ErrorCategory Terrain::SaveBitGridFile(const char* pPath, PassGrid* pGrid)
{
  if (!pGrid)
    return Corvel::SetError(Corvel::Err::InvalidParameter, "no grid to save in %s", pPath);
  Corvel::RCPtr<Corvel::IBlock> memory;
  Corvel::CreateMemBlock(memory, 256 * 1024);
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  if (memory)
    Corvel::CreatePersistWriter(stream, memory);
  if (!stream)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath);
  Corvel::IPersistent* pObject = pGrid;
  ErrorCategory err = stream->PersistObject(pObject);
  // Dropping the stream cuts the block back to the bytes written.
  stream.Reset();
  return err ? err : SaveRawGridFile(pPath, memory->GetSize(), memory->GetMemory());
}

ErrorCategory Terrain::SaveDeepWaterGrid(const char* pPath) { TER_RETURN_PRINTED(SaveBitGridFile(pPath, m_pDeepWaterPassMap)); }

ErrorCategory Terrain::SaveForcePassGrid(const char* pPath) { TER_RETURN_PRINTED(SaveBitGridFile(pPath, m_pForcePassMap)); }

ErrorCategory Terrain::SaveForceImpassGrid(const char* pPath)
{
  TER_RETURN_PRINTED(SaveBitGridFile(pPath, m_pForceImpassMap));
}

} // namespace Pelgin
