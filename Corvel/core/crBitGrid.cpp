// Bit grid storage and the box of its set cells.
#include "Corvel/core/crBitGrid.h"

#include <cstring>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace {

// Keeps one bit per cell in a single zeroed block and finds the smallest box around the set bits.
// SetBit and GetBit both go through CellOf, which turns world coordinates into a byte and bit
// index and refuses cells beyond the edges. GetSetBitsBox depends on that refusal: the spare bits
// at the end of each row stay 0, so it can test whole bytes.
int LowestBit(uint8_t b) { return __builtin_ctz(b); }
// The byte widens to 32 bits, so 0x14 has 27 leading zeros and gives 4. The result for 0 is
// undefined, so callers test the byte first.
int HighestBit(uint8_t b) { return 31 - __builtin_clz(b); }

} // namespace

BitGrid::BitGrid(const Point& origin, int32_t nWidth, int32_t nHeight, int32_t nSizeZ, uint8_t uOutside)
    : m_origin(origin), m_size(nWidth, nHeight, nSizeZ), m_uStride(0), m_uRows(0), m_nSizeZ(nSizeZ),
      m_uOutside(uOutside)
{
  if (nWidth < 0 || nHeight < 0)
    return;
  uint64_t uStride = uint64_t(nWidth) / 8 + 1;
  uint64_t uBytes = uStride * uint64_t(nHeight);
  // Keeps every byte index within 32 bits, which CellOf and GetSetBitsBox compute in.
  if (uBytes > 0xFFFFFFF0u)
    return;
  m_pBits = static_cast<uint8_t*>(MemAlloc(uint32_t(uBytes ? uBytes : 1)));
  if (!m_pBits)
    return;
  std::memset(m_pBits, 0, size_t(uBytes));
  m_uStride = uint32_t(uStride);
  m_uRows = uint32_t(nHeight);
}

BitGrid::BitGrid(int32_t nWidth, int32_t nHeight, int32_t nSizeZ, uint8_t uOutside)
    : BitGrid(Point(0, 0, InvalidZ), nWidth, nHeight, nSizeZ, uOutside)
{
}

BitGrid::~BitGrid() { MemFree(m_pBits); }

bool BitGrid::CellOf(int32_t x, int32_t y, uint32_t& uByte, uint32_t& uBit) const
{
  if (!m_pBits)
    return false;
  // 64 bits, since x minus a negative origin can exceed 32.
  int64_t cx = int64_t(x) - m_origin.x, cy = int64_t(y) - m_origin.y;
  if (cx < 0 || cy < 0 || cx >= m_size.x || cy >= m_size.y)
    return false;
  uByte = m_uStride * uint32_t(cy) + uint32_t(cx) / 8;
  uBit = uint32_t(cx) & 7;
  return true;
}

bool BitGrid::SetBit(int32_t x, int32_t y, int nValue)
{
  uint32_t uByte, uBit;
  if (!CellOf(x, y, uByte, uBit))
    return false;
  if (nValue)
    m_pBits[uByte] = uint8_t(m_pBits[uByte] | (1u << uBit));
  else
    m_pBits[uByte] = uint8_t(m_pBits[uByte] & ~(1u << uBit));
  return true;
}

uint8_t BitGrid::GetBit(int32_t x, int32_t y) const
{
  uint32_t uByte, uBit;
  if (!CellOf(x, y, uByte, uBit))
    return m_uOutside;
  return uint8_t((m_pBits[uByte] >> uBit) & 1);
}

Box BitGrid::GetBox() const { return Box(m_origin, m_origin + m_size); }

Box BitGrid::GetSetBitsBox() const
{
  uint32_t uTotal = m_uStride * m_uRows;
  uint32_t uFirst = 0;
  while (uFirst < uTotal && !m_pBits[uFirst])
    ++uFirst;
  // Also taken when there is no storage: the total is then 0, and the subtraction below would
  // wrap.
  if (uFirst == uTotal)
    return Box();
  uint32_t uLast = uTotal - 1;
  // Needs no lower bound, as the byte at uFirst is not 0.
  while (!m_pBits[uLast])
    --uLast;
  int32_t nFirstRow = int32_t(uFirst / m_uStride), nLastRow = int32_t(uLast / m_uStride);
  int32_t nMinX = m_size.x, nMaxX = 0;
  for (int32_t nRow = nFirstRow; nRow <= nLastRow; ++nRow) {
    const uint8_t* pRow = m_pBits + uint32_t(nRow) * m_uStride;
    for (uint32_t i = 0; i < m_uStride; ++i) {
      if (pRow[i]) {
        int32_t nX = LowestBit(pRow[i]) + 8 * int32_t(i);
        nMinX = nX < nMinX ? nX : nMinX;
        break;
      }
    }
    for (uint32_t i = m_uStride; i-- > 0;) {
      if (pRow[i]) {
        int32_t nX = HighestBit(pRow[i]) + 8 * int32_t(i);
        nMaxX = nX > nMaxX ? nX : nMaxX;
        break;
      }
    }
  }
  // The maximum is exclusive: a single set cell (5, 2) gives (5, 2)-(6, 3).
  return Box(Point(nMinX, nFirstRow, InvalidZ), Point(nMaxX + 1, nLastRow + 1, InvalidZ));
}

} // namespace Corvel
