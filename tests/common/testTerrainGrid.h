// A bare terrain for the terrain renderer's tests: W x H samples, flat at a
// given height and dry, with helpers to raise boxes of samples and to flood
// water tiles, and a guard that restores the renderer settings a test changes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Pelgin/luaVars/luaVar.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Vistra::Test {

inline std::unique_ptr<Pelgin::Terrain> MakeTerrain(int32_t nWidth, int32_t nHeight, uint16_t uHeight = 0)
{
  auto p = std::make_unique<Pelgin::Terrain>();
  EXPECT_TRUE(p->Init(nWidth, nHeight));
  std::fill_n(p->m_pHeightMap, nWidth * nHeight, uHeight);
  std::fill_n(p->m_pVisHeightMap, nWidth * nHeight, uHeight);
  std::fill_n(p->m_pWaterMap, p->m_nWaterMapWidth * p->m_nWaterMapHeight, uint16_t(0));
  std::fill_n(p->m_pTypeMap, p->m_nTypeMapWidth * p->m_nTypeMapHeight, uint8_t(0));
  return p;
}

// Samples [x0, x1) x [y0, y1) of both height grids.
inline void SetHeights(Pelgin::Terrain& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t uHeight)
{
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      t.m_pHeightMap[y * t.m_nHeightMapWidth + x] = uHeight;
      t.m_pVisHeightMap[y * t.m_nHeightMapWidth + x] = uHeight;
    }
}

// Water samples [x0, x1) x [y0, y1).
inline void SetWater(Pelgin::Terrain& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t uLevel)
{
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      t.m_pWaterMap[y * t.m_nWaterMapWidth + x] = uLevel;
}

// Restores every setting it changed when it goes.
class VarGuard
{
public:
  ~VarGuard()
  {
    for (auto it = m_Ints.rbegin(); it != m_Ints.rend(); ++it)
      it->first->value = it->second;
    for (auto it = m_Floats.rbegin(); it != m_Floats.rend(); ++it)
      it->first->value = it->second;
  }
  void Set(Pelgin::LuaInt& v, int32_t n)
  {
    m_Ints.emplace_back(&v, v.value.load());
    v.value = n;
  }
  void Set(Pelgin::LuaFloat& v, float f)
  {
    m_Floats.emplace_back(&v, v.value.load());
    v.value = f;
  }

private:
  std::vector<std::pair<Pelgin::LuaInt*, int32_t>> m_Ints;
  std::vector<std::pair<Pelgin::LuaFloat*, float>> m_Floats;
};

} // namespace Vistra::Test
