// Forced cells and the water layers: forced passability over the land layer,
// the orig-water layer of the whole map and deep water eroded from the shore.
#include "Pelgin/terrain/terTerrain.h"

#include <algorithm>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Pelgin/terrain/terPassRebuild.h"
#include "Pelgin/terrain/terPassRows.h"

namespace Pelgin {

using Corvel::Box;

namespace {

// Treats pass rows as arrays of 64-bit words in which bit k of word b is cell b * 64 + k, so one
// operation settles up to 64 cells. One method merges the two forced layers into the land layer
// inside a box, another rebuilds water passability over the whole map. CalcDeepWaterPass reads the
// stored orig-water layer, which has to be current before it runs: it copies the inner cells,
// finds the shore with FindShore, and takes away the discs gathered by SetSpan.
constexpr int32_t kWaterSide = 64;

// Row y's cells [first, last] of a word array covering a whole row.
void SetSpan(uint64_t* pRow, int32_t nFirst, int32_t nLast)
{
  // Cells 60 to 130 touch words 0 to 2: bits 60 to 63, all of word 1, then bits 0 to 2. Nothing is
  // clipped here, so both ends have to lie inside the row.
  for (int32_t b = nFirst / kWaterSide; b <= nLast / kWaterSide; ++b) {
    uint32_t lo = uint32_t(std::max(nFirst, b * kWaterSide) % kWaterSide), hi = uint32_t(std::min(nLast, b * kWaterSide + kWaterSide - 1) % kWaterSide);
    pRow[b] |= PassBits(lo, hi);
  }
}

// Orig-water cells with a dry neighbour in the four directions.
void FindShore(const uint64_t* pUp, const uint64_t* pRow, const uint64_t* pDown, int32_t nWords, uint64_t* pShore)
{
  for (int32_t i = 0; i < nWords; ++i) {
    // Each shift lines a cell up with its neighbour, and the carried bit joins the words, so cell
    // 64 sees cell 63. Beyond either end of the array a neighbour counts as dry.
    uint64_t uLeft = pRow[i] << 1 | (i > 0 ? pRow[i - 1] >> 63 : 0);
    uint64_t uRight = pRow[i] >> 1 | (i + 1 < nWords ? pRow[i + 1] << 63 : 0);
    pShore[i] = pRow[i] & ~(uLeft & uRight & pUp[i] & pDown[i]);
  }
}

} // namespace

void Terrain::ApplyForcedPassability(const Box& box)
{
  if (!m_pLandPassMap || !m_pForcePassMap || !m_pForceImpassMap || m_pLandPassMap->IsEmpty())
    return;
  PassCellRange range = PassCellRange::Of(box, m_nPassMapWidth, m_nPassMapHeight);
  if (range.IsEmpty())
    return;
  // Whole blocks around the range, never the outermost ring.
  int32_t xs = std::max(1, range.x0 / kWaterSide * kWaterSide);
  // On a wide map a range from 70 to 130 gives xs 64 and xe 192, so two words are read, starting
  // at word 1.
  int32_t xe = std::min(m_nPassMapWidth - 1, (range.x1 + kWaterSide - 1) / kWaterSide * kWaterSide);
  uint32_t uFirst = uint32_t(xs) / kWaterSide, uCount = uint32_t(xe - 1) / kWaterSide - uFirst + 1;
  std::vector<uint64_t> land(uCount);
  for (int32_t y = range.y0; y < range.y1; ++y) {
    bool bForced = false;
    for (uint32_t i = 0; i < uCount; ++i) {
      uint64_t uImpass = ReadPassWord(*m_pForceImpassMap, uFirst + i, uint32_t(y));
      uint64_t uPass = ReadPassWord(*m_pForcePassMap, uFirst + i, uint32_t(y));
      land[i] = ReadPassWord(*m_pLandPassMap, uFirst + i, uint32_t(y));
      if (uImpass | uPass) {
        // The impassable mask is applied last, so a cell forced both ways ends up blocked.
        land[i] = (land[i] | uPass) & ~uImpass;
        bForced = true;
      }
    }
    if (bForced)
      WritePassRow(*m_pLandPassMap, uint32_t(y), xs, xe, land.data());
  }
}

void Terrain::CalcWaterPass()
{
  if (!HasPassLayers())
    return;
  PassCellRange range = PassCellRange::Of(GetMapBox(), m_nPassMapWidth, m_nPassMapHeight);
  if (range.IsEmpty())
    return;
  PassRebuild(*this, GetWaterPassLimits(), range, true).Run();
  m_pOrigWaterPassMap->Compact();
}

// Every shore cell clears a disc of the radius around it; the scan keeps
// three orig-water rows and the discs are gathered per row first.
void Terrain::CalcDeepWaterPass(int32_t nRadius)
{
  if (!HasPassLayers() || m_nPassMapWidth < 3 || m_nPassMapHeight < 3)
    return;
  const int32_t w = m_nPassMapWidth, h = m_nPassMapHeight, nWords = (w + kWaterSide - 1) / kWaterSide;
  nRadius = std::clamp(nRadius, 0, std::max(w, h));
  std::vector<int32_t> half(static_cast<size_t>(nRadius));
  // Half widths of the disc by row distance: radius 5 gives 5, 4, 4, 4, 3. Radius 0 leaves the
  // table empty, and nothing is eroded.
  for (int32_t i = 0; i < nRadius; ++i)
    half[size_t(i)] = int32_t(Corvel::ISqrt(uint32_t(nRadius * nRadius - i * i)));
  const size_t uWords = static_cast<size_t>(nWords);
  std::vector<uint64_t> rows(uWords * 3), shore(uWords), cleared(uWords * static_cast<size_t>(h));
  // Row y + 1 overwrites row y - 2, which is no longer needed.
  auto origRow = [&](int32_t y) { return rows.data() + size_t(y % 3) * size_t(nWords); };
  ReadPassRow(*m_pOrigWaterPassMap, 0, 0, uint32_t(nWords), origRow(0));
  ReadPassRow(*m_pOrigWaterPassMap, 1, 0, uint32_t(nWords), origRow(1));
  for (int32_t y = 1; y < h - 1; ++y) {
    ReadPassRow(*m_pOrigWaterPassMap, uint32_t(y + 1), 0, uint32_t(nWords), origRow(y + 1));
    // Discs can't be cleared in this loop: one from row y reaches later rows, whose own copy would
    // bring the cleared cells back.
    WritePassRow(*m_pDeepWaterPassMap, uint32_t(y), 1, w - 1, origRow(y));
    FindShore(origRow(y - 1), origRow(y), origRow(y + 1), nWords, shore.data());
    for (int32_t b = 0; b < nWords; ++b)
      for (uint64_t u = shore[size_t(b)]; u; u &= u - 1) {
        int32_t x = b * kWaterSide + __builtin_ctzll(u);
        // FindShore takes the outside as dry, so without this skip water touching the map's left
        // or right side would be eroded from there.
        if (x < 1 || x >= w - 1)
          continue;
        for (int32_t i = 0; i < nRadius; ++i) {
          int32_t nFirst = std::max(0, x - half[size_t(i)]), nLast = std::min(w - 1, x + half[size_t(i)]);
          if (y - i > 0)
            SetSpan(cleared.data() + size_t(y - i) * size_t(nWords), nFirst, nLast);
          if (i > 0 && y + i < h)
            SetSpan(cleared.data() + size_t(y + i) * size_t(nWords), nFirst, nLast);
        }
      }
  }
  std::vector<uint64_t> deep(uWords);
  for (int32_t y = 1; y < h; ++y) {
    const uint64_t* pCleared = cleared.data() + size_t(y) * size_t(nWords);
    if (std::none_of(pCleared, pCleared + nWords, [](uint64_t u) { return u != 0; }))
      continue;
    // The row is read back and only loses bits, so writing its full width adds no deep water in
    // the outer columns.
    ReadPassRow(*m_pDeepWaterPassMap, uint32_t(y), 0, uint32_t(nWords), deep.data());
    for (int32_t b = 0; b < nWords; ++b)
      deep[size_t(b)] &= ~pCleared[b];
    WritePassRow(*m_pDeepWaterPassMap, uint32_t(y), 0, w, deep.data());
  }
}

} // namespace Pelgin
