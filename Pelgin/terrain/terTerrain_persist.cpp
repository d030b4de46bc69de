// The terrain in save games: ten sizes, the five grids as raw bytes and the
// nine pass grids as object references. Reading builds a whole new set of
// grids and installs it only when everything read is sound.
#include <new>

#include "Corvel/core/crPersist.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTerrainInternal.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;

// Moves the terrain through a stream in one fixed order: sizes, grid bytes, then pass grid
// references. PersistSizes and PersistGridBytes serve both directions, so reordering this table or
// the parts changes the save layout for reading and writing alike. Persist picks the direction.
// ReadState fills a local set of grids that it owns until InstallGrids, and ReadPassGrid swaps
// fresh grids of that set for the ones read.
constexpr int32_t TerrainSizes::* kSizeFields[] = {
  &TerrainSizes::nHeightMapWidth, &TerrainSizes::nHeightMapHeight, &TerrainSizes::nTypeMapWidth,
  &TerrainSizes::nTypeMapHeight,  &TerrainSizes::nWaterMapWidth,   &TerrainSizes::nWaterMapHeight,
  &TerrainSizes::nPassMapWidth,   &TerrainSizes::nPassMapHeight,   &TerrainSizes::nMapWidth,
  &TerrainSizes::nMapHeight,
};

ErrorCategory PersistSizes(IPersistStream* pStream, TerrainSizes& sizes)
{
  for (int32_t TerrainSizes::* pField : kSizeFields)
    if (ErrorCategory err = pStream->PersistInt(sizes.*pField))
      return err;
  return nullptr;
}

ErrorCategory PersistGridBytes(IPersistStream* pStream, const TerrainSizes& s, const TerrainGrids& grids)
{
  // Heights and water take two bytes a sample and types one, so a 10 x 10 height map moves 200
  // bytes for each of its two height grids. The products aren't checked here; ReadState validates
  // the sizes first.
  uint32_t uHeights = uint32_t(s.nHeightMapWidth * s.nHeightMapHeight) * 2;
  uint32_t uWater = uint32_t(s.nWaterMapWidth * s.nWaterMapHeight) * 2;
  uint32_t uTypes = uint32_t(s.nTypeMapWidth * s.nTypeMapHeight);
  struct Part
  {
    void* p;
    uint32_t uBytes;
  } parts[] = {{grids.pHeight, uHeights}, {grids.pVisHeight, uHeights}, {grids.pWater, uWater},
               {grids.pType, uTypes},     {grids.pVisType, uTypes}};
  for (const Part& part : parts)
    if (ErrorCategory err = pStream->PersistBytes(part.p, part.uBytes))
      return err;
  return nullptr;
}

bool HasSizeOfSlot(const PassGrid& grid, int32_t nSlot, const TerrainSizes& s)
{
  bool bOcean = g_TerrainPassGrids[nSlot].bOcean;
  int32_t nWidth = bOcean ? TerrainSizes::OceanSide(s.nMapWidth) : s.nPassMapWidth;
  int32_t nHeight = bOcean ? TerrainSizes::OceanSide(s.nMapHeight) : s.nPassMapHeight;
  return grid.GetWidth() == uint32_t(nWidth) && grid.GetHeight() == uint32_t(nHeight);
}

// One pass grid reference into the slot. A grid the stream handed out before
// (a back reference) belongs to someone else already and is refused without
// being deleted; a grid read now is deleted when it is refused.
ErrorCategory ReadPassGrid(IPersistStream* pStream, int32_t nSlot, const TerrainSizes& s, PassGrid*& slot)
{
  // Taken before the read, so only a grid read by this call has a higher stamp. Accepting a back
  // reference could leave one grid in two slots, and the clean-up in ReadState would delete it
  // twice.
  uint64_t uBefore = Corvel::HierarchicalBitGridBase::GetReadCount();
  Corvel::IPersistent* pObject = nullptr;
  ErrorCategory err = pStream->PersistObject(pObject);
  // Looked up by the base type as well, so that a newly read bit grid of another kind can still be
  // deleted when it is refused.
  auto* pAny = dynamic_cast<Corvel::HierarchicalBitGridBase*>(pObject);
  bool bNew = pAny && pAny->GetReadStamp() > uBefore;
  auto* pGrid = dynamic_cast<PassGrid*>(pObject);
  if (!err && pObject && (!pGrid || !bNew || !HasSizeOfSlot(*pGrid, nSlot, s)))
    err = Corvel::SetError(Corvel::Err::PersistError, "terrain pass grid %d does not fit the map", nSlot);
  if (err) {
    if (bNew)
      delete pAny;
    return err;
  }
  // A null reference keeps the fresh grid.
  if (pGrid) {
    // The slot owned the fresh grid. Once the read one takes its place, ReadState frees it with
    // the others if a later slot fails.
    delete slot;
    slot = pGrid;
  }
  return nullptr;
}

} // namespace

ErrorCategory Terrain::Persist(IPersistStream* pStream)
{
  pStream->Checkpoint("Terrain");
  return pStream->IsWriting() ? WriteState(pStream) : ReadState(pStream);
}

ErrorCategory Terrain::WriteState(IPersistStream* pStream)
{
  TerrainSizes sizes = GetSizes();
  ErrorCategory err = PersistSizes(pStream, sizes);
  if (!err && m_pGrids)
    err = PersistGridBytes(pStream, sizes, *m_pGrids);
  for (int32_t i = 0; i < kPassGridCount && !err; ++i) {
    Corvel::IPersistent* pObject = GetPassGrid(i);
    err = pStream->PersistObject(pObject);
  }
  return err;
}

ErrorCategory Terrain::ReadState(IPersistStream* pStream)
{
  TerrainSizes sizes;
  if (ErrorCategory err = PersistSizes(pStream, sizes))
    return err;
  // Only the two height map sides are free; the other eight sizes must equal what For derives from
  // them. This comes before the allocation and the byte counts, so mismatched sizes reach neither.
  if (!IsValidSize(sizes.nHeightMapWidth, sizes.nHeightMapHeight) ||
      !(sizes == TerrainSizes::For(sizes.nHeightMapWidth, sizes.nHeightMapHeight)))
    return Corvel::SetError(Corvel::Err::PersistError, "terrain of %d x %d samples with sizes that do not match",
                            sizes.nHeightMapWidth, sizes.nHeightMapHeight);
  TerrainGrids* pGrids = new (std::nothrow) TerrainGrids();
  // Starting from nulls lets the clean-up delete every slot even when a failed Alloc kept
  // MakePassGrids from running.
  PassGrid* passGrids[kPassGridCount] = {};
  ErrorCategory err = nullptr;
  if (!pGrids || !pGrids->Alloc(sizes) || !MakePassGrids(sizes, passGrids))
    err = Corvel::SetError(Corvel::Err::OutOfMemory, "terrain grids");
  if (!err)
    err = PersistGridBytes(pStream, sizes, *pGrids);
  for (int32_t i = 0; i < kPassGridCount && !err; ++i)
    err = ReadPassGrid(pStream, i, sizes, passGrids[i]);
  if (err) {
    delete pGrids;
    for (PassGrid* pGrid : passGrids)
      delete pGrid;
    return err;
  }
  // Until this call the terrain's own grids are untouched, so a failed read leaves them in place.
  // From here on the new ones are no longer this method's to delete.
  InstallGrids(pGrids, passGrids, sizes);
  m_nSerial = NextSerial();
  return nullptr;
}

} // namespace Pelgin
