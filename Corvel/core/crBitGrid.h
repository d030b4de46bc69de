// A two-dimensional array of bits placed at an origin; any cell beyond its
// edges reads as the grid's outside value. Rows are stored one after the other, each
// width / 8 + 1 bytes long; cell (x, y) is bit (x & 7) of byte y * stride + x / 8.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"

namespace Corvel {

class BitGrid
{
public:
  // The bits come cleared. A grid whose storage can't be allocated has no
  // cells: every cell reads as outside.
  BitGrid(const Point& origin, int32_t nWidth, int32_t nHeight, int32_t nSizeZ, uint8_t uOutside);
  BitGrid(int32_t nWidth, int32_t nHeight, int32_t nSizeZ, uint8_t uOutside);
  ~BitGrid();
  BitGrid(const BitGrid&) = delete;
  BitGrid& operator=(const BitGrid&) = delete;

  // x and y are world coordinates; false (and nothing changed) outside.
  bool SetBit(int32_t x, int32_t y, int nValue);
  bool Set(int32_t x, int32_t y) { return SetBit(x, y, 1); }
  // 1 or 0 inside, the outside value outside.
  uint8_t GetBit(int32_t x, int32_t y) const;
  uint8_t GetBit(const Point& p) const { return GetBit(p.x, p.y); }

  // origin to origin + size.
  Box GetBox() const;
  // Box of the set cells in the grid's own coordinates; empty when none.
  Box GetSetBitsBox() const;

  const Point& GetOrigin() const { return m_origin; }
  int32_t GetWidth() const { return m_size.x; }
  int32_t GetHeight() const { return m_size.y; }
  uint32_t GetStride() const { return m_uStride; }
  const uint8_t* GetBits() const { return m_pBits; }

private:
  bool CellOf(int32_t x, int32_t y, uint32_t& uByte, uint32_t& uBit) const;

  uint8_t* m_pBits = nullptr;
  Point m_origin;
  Point m_size;          // width, height, z given at construction
  uint32_t m_uStride;    // bytes per row
  uint32_t m_uRows;
  int32_t m_nSizeZ;
  uint8_t m_uOutside;
};

} // namespace Corvel
