// Grid construction and destruction, block sizes and the memory statistics.
#include "Pelgin/grid/gridGrid.h"

#include <cstring>
#include <new>

#include "Corvel/mem/memAlloc.h"
#include "Pelgin/grid/gridMemory.h"
#include "Pelgin/grid/gridTemplate.h"
#include "Pelgin/luaVars/luaVarsGridStats.h"

namespace Pelgin {

namespace {

// "GridStats.Memory" only grows; it stops at the largest count rather than
// wrapping to a negative total.
void CountGridMemory(int32_t nBytes)
{
  // The sum is taken in 64 bits, so passing INT32_MAX is seen by the comparison below instead of
  // overflowing first.
  int64_t nTotal = int64_t(Var::GridStats::Memory) + nBytes;
  Var::GridStats::Memory.Set(nTotal > INT32_MAX ? INT32_MAX : int32_t(nTotal));
}

template <int P> CXMGrid* MakeGrid(int32_t nSide)
{
  return new (std::nothrow) CXMGridOf<P>(nSide);
}

} // namespace

int32_t GridCellBytes(int32_t nPacking, int32_t nSide)
{
  // With nSide at most MaxSide, this is at most 16384 * 16384 = 268435456, and four bytes per cell
  // still fit in int32_t. A larger side could overflow here, so CreateGrid checks the range first.
  int32_t nCells = nSide * nSide;
  switch (nPacking) {
  case Corvel::UInt1: return (nCells + 7) / 8;
  case Corvel::Int8: return nCells;
  case Corvel::Int16: return 2 * nCells;
  default: return 4 * nCells;
  }
}

// The rounding leaves room for whole-group access at the last cells. A 3 x 3 Int8 grid has 9 cell
// bytes in a block of 16. The same Float32 grid has 36, rounded to 64, plus 16 so that the
// constructor can move cell 0 up to an aligned address.
int32_t GridBlockBytes(int32_t nPacking, int32_t nSide)
{
  int32_t nBytes = GridCellBytes(nPacking, nSide);
  switch (nPacking) {
  case Corvel::UInt1: return nBytes + 4;
  case Corvel::Int8: return (nBytes + 15) / 16 * 16;
  case Corvel::Int16: return (nBytes + 31) / 32 * 32;
  default: return (nBytes + 63) / 64 * 64 + 16;
  }
}

BaseGrid::BaseGrid(int32_t nPacking, int32_t nSide)
    : m_packing(nPacking), m_uSize(nSide), m_uBytes(GridCellBytes(nPacking, nSide))
{
  int32_t nBlock = GridBlockBytes(nPacking, nSide);
  m_bDtmMemory = GridUsesDtmMemory();
  if (m_bDtmMemory)
    m_pBlock = GridLentAlloc(size_t(nBlock));
  // Reached when the switch is off or the lent pool has no room. Clearing the flag matters because
  // the destructor picks the matching free function by it.
  if (!m_pBlock) {
    m_bDtmMemory = false;
    m_pBlock = Corvel::MemAlloc(uint32_t(nBlock));
  }
  // m_pData stays null here, which is how CreateGrid recognises the failure.
  if (!m_pBlock)
    return;
  auto uAddress = reinterpret_cast<uintptr_t>(m_pBlock);
  // Moves up by at most 15 bytes, within the 16 spare ones. m_pBlock keeps the unmoved address,
  // which the allocator needs back.
  if (nPacking == Corvel::Float32)
    uAddress = (uAddress + 15) & ~uintptr_t(15);
  m_pData = reinterpret_cast<uint8_t*>(uAddress);
  // Places past the last cell hold zeros rather than stale memory.
  uint8_t* pEnd = static_cast<uint8_t*>(m_pBlock) + nBlock;
  std::memset(m_pData + m_uBytes, 0, size_t(pEnd - (m_pData + m_uBytes)));
}

BaseGrid::~BaseGrid()
{
  if (!m_pBlock)
    return;
  if (m_bDtmMemory)
    GridLentFree(m_pBlock);
  else
    Corvel::MemFree(m_pBlock);
}

CXMGrid* CreateGrid(int32_t nPacking, int32_t nSide)
{
  if (nSide < 1 || nSide > BaseGrid::MaxSide)
    return nullptr;
  CXMGrid* pGrid = nullptr;
  switch (nPacking) {
  case Corvel::UInt1: pGrid = MakeGrid<Corvel::UInt1>(nSide); break;
  case Corvel::Int8: pGrid = MakeGrid<Corvel::Int8>(nSide); break;
  case Corvel::Int16: pGrid = MakeGrid<Corvel::Int16>(nSide); break;
  case Corvel::Float32: pGrid = MakeGrid<Corvel::Float32>(nSide); break;
  default: return nullptr;
  }
  // The object exists but its cells do not; the destructor returns early on the null block, so
  // deleting it is enough.
  if (pGrid && !pGrid->m_pData) {
    delete pGrid;
    return nullptr;
  }
  // Counts cell bytes only, without the block's spare bytes, and only for grids that were really
  // made.
  if (pGrid)
    CountGridMemory(pGrid->m_uBytes);
  return pGrid;
}

CXMGrid* CreateClearedGrid(int32_t nPacking, int32_t nSide)
{
  CXMGrid* pGrid = CreateGrid(nPacking, nSide);
  if (pGrid)
    std::memset(pGrid->m_pData, 0, size_t(pGrid->m_uBytes));
  return pGrid;
}

bool GridSetData(CXMGrid& g, const void* pBytes, int32_t nLength)
{
  if (nLength != g.m_uBytes || !pBytes)
    return false;
  std::memcpy(g.m_pData, pBytes, size_t(nLength));
  return true;
}

void GridBitsToThousandths(const CXMGrid& grid, int32_t nFrom, int32_t nTo, int32_t* pOut)
{
  for (int32_t i = nFrom; i < nTo; ++i)
    *pOut++ = (grid.m_pData[i >> 3] >> (i & 7)) & 1 ? 1000 : 0;
}

} // namespace Pelgin
