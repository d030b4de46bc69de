// Noise fill and random positions.
#include "Pelgin/grid/gridNoise.h"

#include <vector>

#include "Corvel/core/crRandom.h"
#include "Pelgin/grid/gridPack.h"

namespace Pelgin {

using namespace GridLanes;

CXMGrid& GridNoise(CXMGrid& grid, Corvel::IRandomGenerator& random, float fScale)
{
  __m128 scale = _mm_set1_ps(fScale);
  // The old values are ignored; MapGrid serves to walk the groups and apply the store rule. The
  // last group draws for all four lanes, so a 3 x 3 grid uses 12 draws for its 9 cells.
  MapGrid<kOwnPacking>(grid, grid, [&](__m128) {
    alignas(16) float afDraws[4];
    for (float& f : afDraws)
      f = float(random.Below(1024));
    return _mm_mul_ps(_mm_load_ps(afDraws), scale);
  });
  return grid;
}

CXMGrid* GridMakeNoise(int32_t nSide, uint32_t uSeed)
{
  CXMGrid* pGrid = CreateGrid(Corvel::Float32, nSide);
  Corvel::IRandomGenerator* pRandom = pGrid ? Corvel::CreateRandomGenerator() : nullptr;
  // Covers both failures: without a grid no generator is made, and deleting a null grid does
  // nothing.
  if (!pRandom) {
    delete pGrid;
    return nullptr;
  }
  pRandom->Seed(uSeed);
  GridNoise(*pGrid, *pRandom, 1.0f / 1024.0f);
  delete pRandom;
  return pGrid;
}

Corvel::Point GridRandomPos(const CXMGrid& grid, float fLower, float fUpper, Corvel::IRandomGenerator& random)
{
  __m128 lower = _mm_set1_ps(fLower), upper = _mm_set1_ps(fUpper);
  std::vector<int32_t> candidates;
  candidates.reserve(128);
  WithPacking(grid.m_packing, [&](auto tag) {
    VisitGroups<decltype(tag)::value>(grid.m_pData, grid.CellCount(), [&](__m128 v, int32_t i, __m128 valid) {
      // The valid mask keeps out lanes past the last cell, whose contents could otherwise fall
      // inside the window.
      __m128 pass = _mm_and_ps(valid, _mm_and_ps(_mm_cmplt_ps(lower, v), _mm_cmplt_ps(v, upper)));
      // Bit k stands for cell i + k: bits 0 and 2 at i = 8 add cells 8 and 10.
      for (int32_t nBits = _mm_movemask_ps(pass), k = 0; nBits; nBits >>= 1, ++k)
        if (nBits & 1)
          candidates.push_back(i + k);
    });
  });
  if (candidates.empty())
    return Corvel::Point(-1, -1, Corvel::InvalidZ);
  int32_t c = candidates[size_t(random.Below(int32_t(candidates.size())))];
  // Index 7 in a grid of side 3 becomes x = 1, y = 2.
  return Corvel::Point(c % grid.m_uSize, c / grid.m_uSize, Corvel::InvalidZ);
}

} // namespace Pelgin
