// The diffuse maps of the demo's models: plaster walls with timber corners,
// tiled and slate roofs, planks, bark, leaves, stone blocks and
// cloth. The content maker gives every face of a box the whole image, so
// each pattern reads whichever way a face turns it, and its edges frame the
// face. Level 0 is drawn, the smaller levels are its box-filtered averages.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "agFiles.h"
#include "agNoise.h"

namespace AssetGen {

namespace {

constexpr uint32_t kSide = 64;

struct Colour
{
  float r, g, b;
};

Colour Scaled(Colour c, float f) { return {c.r * f, c.g * f, c.b * f}; }
Colour Mixed(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The whole chain of a square image whose level 0 is texel(u, v) at texel
// centres, as BGRA bytes.
template <class F> std::vector<Bytes> Chain(F texel)
{
  std::vector<Bytes> levels(1, Bytes(size_t(kSide) * kSide * 4));
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const Colour c = texel((float(x) + 0.5f) / float(kSide), (float(y) + 0.5f) / float(kSide));
      uint8_t* p = &levels[0][(size_t(y) * kSide + x) * 4];
      p[0] = uint8_t(std::clamp(c.b, 0.0f, 255.0f));
      p[1] = uint8_t(std::clamp(c.g, 0.0f, 255.0f));
      p[2] = uint8_t(std::clamp(c.r, 0.0f, 255.0f));
      p[3] = 0xFF;
    }
  for (uint32_t n = kSide / 2; n >= 1; n /= 2) {
    const Bytes& up = levels.back();
    Bytes level(size_t(n) * n * 4);
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x)
        for (size_t c = 0; c < 4; ++c) {
          auto at = [&](uint32_t dx, uint32_t dy) { return uint32_t(up[((size_t(2 * y + dy) * 2 * n) + 2 * x + dx) * 4 + c]); };
          level[(size_t(y) * n + x) * 4 + c] = uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
        }
    levels.push_back(std::move(level));
  }
  return levels;
}

// How near (u, v) is to the image's edge, in image units.
float EdgeDistance(float u, float v) { return std::min({u, v, 1.0f - u, 1.0f - v}); }

// Courses of nRows rows with joints every 1/nColumns, every other row shifted
// by half a unit: 1 on a joint (fJoint wide), else 0; *pUnit gets a number
// for the unit the texel lies in.
float Courses(float u, float v, int32_t nRows, int32_t nColumns, float fJoint, int32_t* pUnit)
{
  const float fRow = v * float(nRows);
  const int32_t nRow = int32_t(fRow);
  const float fColumn = u * float(nColumns) + (nRow % 2 ? 0.5f : 0.0f);
  *pUnit = nRow * 97 + int32_t(fColumn);
  const float fInRow = fRow - float(nRow), fInColumn = fColumn - std::floor(fColumn);
  const float fRowJoint = fJoint * float(nRows), fColumnJoint = fJoint * float(nColumns);
  return fInRow < fRowJoint || fInColumn < fColumnJoint ? 1.0f : 0.0f;
}

// Grain of wood along v: streaks of noise stretched along the boards.
float Grain(float u, float v, uint32_t uSeed) { return TiledNoise(u, v * 0.125f, 16, uSeed); }

std::vector<Bytes> Plaster()
{
  const Colour plaster{228, 216, 190}, timber{96, 64, 40};
  return Chain([&](float u, float v) {
    if (EdgeDistance(u, v) < 0.06f)
      return Scaled(timber, 0.85f + 0.3f * Grain(u, v, 3));
    return Scaled(plaster, 0.9f + 0.12f * TiledNoise(u, v, 8, 5));
  });
}

std::vector<Bytes> RoofTiles(Colour tile, uint32_t uSeed)
{
  return Chain([&](float u, float v) {
    int32_t nUnit = 0;
    if (Courses(u, v, 8, 8, 0.012f, &nUnit) > 0.0f)
      return Scaled(tile, 0.45f);
    const float fUnit = LatticeValue(nUnit, 0, uSeed);
    return Scaled(tile, 0.82f + 0.18f * fUnit + 0.1f * TiledNoise(u, v, 8, uSeed));
  });
}

// Boards side by side along u, nBoards of them, with a frame of fFrame round
// the face when it is not 0.
std::vector<Bytes> Planks(Colour wood, int32_t nBoards, float fFrame, uint32_t uSeed)
{
  return Chain([&](float u, float v) {
    const float fGrain = 0.8f + 0.3f * Grain(u, v, uSeed);
    if (fFrame > 0.0f && EdgeDistance(u, v) < fFrame)
      return Scaled(wood, 0.75f * fGrain);
    const float fBoard = u * float(nBoards);
    const int32_t nBoard = int32_t(fBoard);
    if (fBoard - float(nBoard) < 0.08f)
      return Scaled(wood, 0.4f);
    return Scaled(wood, fGrain * (0.9f + 0.15f * LatticeValue(nBoard, 1, uSeed)));
  });
}

std::vector<Bytes> Bark()
{
  const Colour bark{92, 64, 42};
  return Chain([&](float u, float v) {
    const float fStreak = TiledNoise(u, v * 0.0625f, 32, 9);
    return Scaled(bark, 0.65f + 0.6f * fStreak * fStreak);
  });
}

std::vector<Bytes> Leaves()
{
  const Colour dark{38, 84, 30}, light{96, 150, 60};
  return Chain([&](float u, float v) {
    const float fClump = TiledNoise(u, v, 4, 13), fLeaf = TiledNoise(u, v, 16, 17);
    return Mixed(dark, light, std::clamp(0.2f + 0.8f * fClump * fLeaf * 1.6f, 0.0f, 1.0f));
  });
}

std::vector<Bytes> Speckled(Colour base, float fSpread, int32_t nCells, uint32_t uSeed)
{
  return Chain([&](float u, float v) {
    return Scaled(base, 1.0f - fSpread / 2 + fSpread * TiledNoise(u, v, nCells, uSeed));
  });
}

std::vector<Bytes> StoneBlocks()
{
  const Colour stone{152, 146, 134};
  return Chain([&](float u, float v) {
    int32_t nUnit = 0;
    if (Courses(u, v, 4, 2, 0.015f, &nUnit) > 0.0f)
      return Scaled(stone, 0.55f);
    return Scaled(stone, 0.85f + 0.12f * LatticeValue(nUnit, 2, 29) + 0.1f * TiledNoise(u, v, 16, 31));
  });
}

} // namespace

std::vector<std::pair<std::string, Bytes>> MakeModelTextures()
{
  auto dds = [](std::vector<Bytes> levels) { return MakeDds(kSide, kSide, 0, levels); };
  return {
      {"Textures/Models/house_walls.dds", dds(Plaster())},
      {"Textures/Models/house_roof.dds", dds(RoofTiles({176, 74, 48}, 41))},
      {"Textures/Models/barn_wood.dds", dds(Planks({138, 48, 36}, 8, 0.0f, 43))},
      {"Textures/Models/barn_roof.dds", dds(RoofTiles({82, 88, 98}, 47))},
      {"Textures/Models/crate_wood.dds", dds(Planks({196, 150, 94}, 5, 0.1f, 53))},
      {"Textures/Models/fence_wood.dds", dds(Planks({150, 124, 92}, 1, 0.0f, 59))},
      {"Textures/Models/bridge_deck.dds", dds(StoneBlocks())},
      {"Textures/Models/bridge_rail.dds", dds(Planks({112, 80, 52}, 2, 0.0f, 61))},
      {"Textures/Models/tree_bark.dds", dds(Bark())},
      {"Textures/Models/tree_leaves.dds", dds(Leaves())},
      {"Textures/Models/worker_cloth.dds", dds(Speckled({70, 92, 150}, 0.25f, 16, 73))},
  };
}

} // namespace AssetGen
