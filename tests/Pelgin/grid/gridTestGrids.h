// Grids for the grid tests: construction from cell lists, the cells read back,
// mixed-value fills and the store rule written out one cell at a time as the
// reference the four-lane code must match bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Pelgin/grid/gridGrid.h"

namespace GridTest {

using Pelgin::CXMGrid;
using GridPtr = std::unique_ptr<CXMGrid>;

constexpr int32_t kPackings[] = {Corvel::UInt1, Corvel::Int8, Corvel::Int16, Corvel::Float32};
// Tiny sides, and one whose cells end neither on a group nor on a block.
constexpr int32_t kSides[] = {1, 2, 3, 4, 5, 8, 37};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

inline const char* PackingName(int32_t nPacking)
{
  static const char* const s_apNames[] = {"UInt1", "Int8", "Int16", "Float32"};
  return s_apNames[nPacking];
}

// A grid of zeros.
inline GridPtr Make(int32_t nPacking, int32_t nSide)
{
  GridPtr grid(Pelgin::CreateGrid(nPacking, nSide));
  if (grid) {
    std::vector<uint8_t> zeros(size_t(grid->m_uBytes), 0);
    grid->SetData(zeros.data(), grid->m_uBytes);
  }
  return grid;
}

// Cells in row order, each stored with Set.
inline GridPtr Make(int32_t nPacking, int32_t nSide, const std::vector<float>& cells)
{
  GridPtr grid = Make(nPacking, nSide);
  for (int32_t i = 0; i < int32_t(cells.size()) && grid; ++i)
    grid->Set(i % nSide, i / nSide, cells[size_t(i)]);
  return grid;
}

inline std::vector<float> Cells(const CXMGrid& grid)
{
  std::vector<float> cells;
  for (int32_t y = 0; y < grid.m_uSize; ++y)
    for (int32_t x = 0; x < grid.m_uSize; ++x)
      cells.push_back(grid.Get(x, y));
  return cells;
}

// The store rule of each packing, one cell at a time.
inline float Stored(int32_t nPacking, float v)
{
  switch (nPacking) {
  case Corvel::UInt1: return v > 0.0f ? 1.0f : 0.0f;
  // + 0.0f: an integer cell has no negative zero.
  case Corvel::Int8: return std::isnan(v) ? -127.0f : std::trunc(std::fmin(std::fmax(v, -127.0f), 127.0f)) + 0.0f;
  case Corvel::Int16:
    return std::isnan(v) ? -32767.0f : std::nearbyint(std::fmin(std::fmax(v, -32767.0f), 32767.0f)) + 0.0f;
  default: return v;
  }
}

// Equal bit patterns, or both NaN.
inline bool Same(float a, float b)
{
  if (std::isnan(a) && std::isnan(b))
    return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// "" when the lists match cell for cell, else the first difference.
inline std::string Diff(const std::vector<float>& got, const std::vector<float>& want)
{
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (!Same(got[i], want[i]))
      return "cell " + std::to_string(i) + ": " + std::to_string(got[i]) + " != " + std::to_string(want[i]);
  return "";
}

// Values that meet every branch of the store rules, and plain ones.
inline std::vector<float> MixedValues(std::mt19937& rng, int32_t nCount)
{
  static const float s_afEdges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.5f, 3.5f, -2.5f, 126.7f, -127.9f,
                                    200.0f, -200.0f, 40000.0f, -40000.0f, kNaN, kInf, -kInf, 1e-8f, -128.0f};
  std::uniform_real_distribution<float> plain(-300.0f, 300.0f);
  std::vector<float> values;
  for (int32_t i = 0; i < nCount; ++i)
    values.push_back(rng() % 3 ? plain(rng) : s_afEdges[rng() % std::size(s_afEdges)]);
  return values;
}

inline GridPtr MakeMixed(int32_t nPacking, int32_t nSide, std::mt19937& rng)
{
  return Make(nPacking, nSide, MixedValues(rng, nSide * nSide));
}

} // namespace GridTest
