// Value grids: n x n cells in one of four packings, read as floats and stored
// by the packing's store rule. Grids live on the script thread; a grid is
// owned by the script values that hold it (m_nRefs) and destroyed with delete.
// Cell coordinates are the caller's to keep inside the grid unless an
// operation says otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace Corvel {

// Cell packings; the codes are what scripts see.
enum GridPacking : int32_t
{
  UInt1 = 0,   // one bit, cell i = bit i % 8 of byte i / 8
  Int8 = 1,    // signed byte, stored clamped to -127..127, truncated
  Int16 = 2,   // signed 16-bit, stored clamped to -32767..32767, rounded half to even
  Float32 = 3, // float, stored unchanged; cells start on a 16-byte boundary
};

} // namespace Corvel

namespace Pelgin {

class CXMGrid;

// The abstract grid: the record and the packing-dependent operations.
class BaseGrid
{
public:
  enum : int32_t { MaxSide = 16384 };

  BaseGrid(const BaseGrid&) = delete;
  BaseGrid& operator=(const BaseGrid&) = delete;
  // Frees the cell block to where it came from.
  virtual ~BaseGrid();

  // The 16 cells from index i (a multiple of 4) as floats; pOut 16-byte aligned.
  virtual void ReadBlock16(int32_t i, float* pOut) const = 0;
  // Stores 16 floats into the cells from index i (a multiple of 4).
  virtual void WriteBlock16(int32_t i, const float* pIn) = 0;
  virtual float Get(int32_t x, int32_t y) const = 0;
  // Bilinear value at fractional cell coordinates (bits: the truncated cell);
  // 0 when the base cell lies outside the grid.
  virtual float GetAt(float fx, float fy) const = 0;
  // Share v over up to four cells by the bilinear weights; shares that fall
  // outside the grid are dropped.
  virtual void SetAt(float fx, float fy, float v) = 0;
  virtual void AddAt(float fx, float fy, float v) = 0;
  virtual void Set(int32_t x, int32_t y, float v) = 0;
  // Raw copy of exactly m_uBytes bytes over the cells; false (nothing
  // changed) for any other length.
  virtual bool SetData(const void* pBytes, int32_t nLength) = 0;
  virtual void Add(int32_t x, int32_t y, float v) = 0;

  // Stamps into this grid at (x, y), which may lie partly or wholly outside.
  // Each returns false and changes nothing when a grid argument does not fit:
  // RasterizeAdd needs the source in this grid's packing, the masks must be
  // bit grids, and the value grid of RasterizeCopyMask this grid's side and
  // packing.
  virtual bool RasterizeAdd(const CXMGrid& source, int32_t x, int32_t y) = 0;
  virtual bool RasterizeMask(float fValue, const CXMGrid& mask, int32_t x, int32_t y) = 0;
  virtual bool RasterizeCopyMask(const CXMGrid& values, const CXMGrid& mask, int32_t x, int32_t y) = 0;

  void* m_pBlock = nullptr;     // the block as allocated; null only while constructing fails
  uint8_t* m_pData = nullptr;   // cell 0; 16-byte aligned for Float32
  int32_t m_packing;            // Corvel::GridPacking
  int32_t m_uSize;              // side n in cells
  int32_t m_uBytes;             // bytes the cells occupy
  std::string m_strName;        // free for the owner; no operation uses it
  int32_t m_nRefs = 0;          // script values holding the grid
  bool m_bDtmMemory = false;    // the block came from memory lent by texture streaming

protected:
  BaseGrid(int32_t nPacking, int32_t nSide);
};

// A grid as everything outside the grid code sees it.
class CXMGrid : public BaseGrid
{
public:
  int32_t GetSize() const { return m_uSize; }
  int32_t GetPacking() const { return m_packing; }
  int32_t CellCount() const { return m_uSize * m_uSize; }

protected:
  using BaseGrid::BaseGrid;
};

// A new grid with undefined cells, or null for a packing outside 0..3, a side
// outside 1..MaxSide or when memory runs out. Adds the cell bytes to
// "GridStats.Memory".
CXMGrid* CreateGrid(int32_t nPacking, int32_t nSide);
// Same packing and side as the model.
inline CXMGrid* CreateGridLike(const CXMGrid& model) { return CreateGrid(model.m_packing, model.m_uSize); }

// Bytes the cells of a grid take, and the size of its block with the spare
// bytes that let four-lane code read whole groups of 4 and 16 cells.
int32_t GridCellBytes(int32_t nPacking, int32_t nSide);
int32_t GridBlockBytes(int32_t nPacking, int32_t nSide);

// For a bit grid: out[k] = 1000 or 0 for the cells from..to-1.
void GridBitsToThousandths(const CXMGrid& grid, int32_t nFrom, int32_t nTo, int32_t* pOut);

} // namespace Pelgin
