// The demo's textures, lists, header files and atlases.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agFiles.h"
#include "Vistra/device/vdImage.h"

namespace AssetGen {

namespace {

struct Rgb
{
  uint8_t r, g, b;
};

uint16_t To565(Rgb c) { return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); }

Bytes Solid(uint32_t uSide, uint32_t uArgb)
{
  Bytes level(size_t(uSide) * uSide * 4);
  for (size_t i = 0; i < level.size(); i += 4)
    std::memcpy(&level[i], &uArgb, 4);
  return level;
}

// The grass tufts' blades (16 x 16, one level): light and dark bands of a
// grey that the grass effect doubles (mid grey keeps the tuft's colour), a
// darker midrib, and tips cut out (alpha 0) above a narrowing point.
Bytes BladePixels()
{
  Bytes level(16 * 16 * 4);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const float fFromMid = x < 8 ? 7.5f - float(x) : float(x) - 7.5f;
      const bool bCut = y < 5 && fFromMid > float(y) * 1.6f;
      const uint8_t v = uint8_t((y / 3) % 2 ? 150 : 96) - (fFromMid < 1.0f ? 30 : 0);
      const uint32_t uArgb = bCut ? 0u : 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
      std::memcpy(&level[(size_t(y) * 16 + x) * 4], &uArgb, 4);
    }
  return level;
}

// Grass for the terrain's base layer: greens varied by a hashed noise per
// texel, a full chain of levels each averaging towards the mean green.
// Tileable noise levels around a base colour (blue, green, red), with the
// noise weighted per channel and fading with the level.
std::vector<Bytes> NoiseLevels(uint32_t uSide, const uint8_t (&base)[3], const int32_t (&weight)[3], uint32_t uSeed)
{
  std::vector<Bytes> levels;
  for (uint32_t uLevel = 0, n = uSide; n >= 1; ++uLevel, n /= 2) {
    Bytes level(size_t(n) * n * 4);
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        uint32_t h = (x * 374761393u + y * 668265263u + uLevel * 2246822519u + uSeed) * 3266489917u;
        int32_t v = int32_t((h >> 24) & 0x3F) >> uLevel;
        uint8_t* p = &level[(size_t(y) * n + x) * 4];
        for (int32_t c = 0; c < 3; ++c)
          p[c] = uint8_t(std::min(base[c] + v * weight[c] / 4, 255));
        p[3] = 0xFF;
      }
    levels.push_back(std::move(level));
    if (n == 1)
      break;
  }
  return levels;
}

std::vector<Bytes> GrassLevels(uint32_t uSide) { return NoiseLevels(uSide, {40, 110, 60}, {1, 4, 2}, 0); }

// Checker levels in DXT1 or DXT5: cells of 32 texels at level 0; where a
// cell gets smaller than a block, the block takes the mean of both colours.
std::vector<Bytes> CheckerLevels(uint32_t uSide, uint32_t uFourCC, Rgb a, Rgb b)
{
  std::vector<Bytes> levels;
  uint32_t uBlock = uFourCC == kFourDxt1 ? 8 : 16;
  Rgb mean{uint8_t((a.r + b.r) / 2), uint8_t((a.g + b.g) / 2), uint8_t((a.b + b.b) / 2)};
  for (uint32_t uLevel = 0, uEdge = uSide; ; ++uLevel, uEdge /= 2) {
    uint32_t uBlocks = std::max(1u, uEdge / 4), uCell = 32 >> uLevel;
    Bytes level(size_t(uBlocks) * uBlocks * uBlock, 0);
    for (uint32_t by = 0; by < uBlocks; ++by) {
      for (uint32_t bx = 0; bx < uBlocks; ++bx) {
        Rgb c = uCell >= 4 ? (((bx * 4 / uCell) + (by * 4 / uCell)) % 2 ? a : b) : mean;
        uint8_t* p = &level[(size_t(by) * uBlocks + bx) * uBlock];
        if (uBlock == 16)
          p[0] = p[1] = 0xFF;
        uint16_t u = To565(c);
        std::memcpy(p + uBlock - 8, &u, 2);
        std::memcpy(p + uBlock - 6, &u, 2);
      }
    }
    levels.push_back(level);
    if (uEdge == 1)
      break;
  }
  return levels;
}

// A marble of veins: a sine of x disturbed by a few octaves of hashed noise.
Bytes MarblePixels(uint32_t uSide)
{
  auto hash = [](int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
  };
  auto noise = [&](float x, float y) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    float top = hash(ix, iy) * (1 - fx) + hash(ix + 1, iy) * fx;
    float bottom = hash(ix, iy + 1) * (1 - fx) + hash(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  };
  Bytes pixels;
  for (uint32_t y = 0; y < uSide; ++y) {
    for (uint32_t x = 0; x < uSide; ++x) {
      float t = 0;
      for (float f = 1; f <= 8; f *= 2)
        t += noise(float(x) * f / 8, float(y) * f / 8) / f;
      float v = 0.5f + 0.5f * std::sin(float(x) * 0.15f + t * 6.0f);
      uint8_t g = uint8_t(170 + 80 * v);
      pixels.insert(pixels.end(), {uint8_t(g - 10), uint8_t(g - 4), g});
    }
  }
  return pixels;
}

// A dome of normals, stored bottom-up as a normal-map TGA expects.
Bytes BumpPixels(uint32_t uSide)
{
  Bytes pixels;
  for (uint32_t y = 0; y < uSide; ++y) {
    for (uint32_t x = 0; x < uSide; ++x) {
      float nx = (float(x) + 0.5f) / float(uSide) * 2 - 1, ny = (float(y) + 0.5f) / float(uSide) * 2 - 1;
      float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
      pixels.insert(pixels.end(), {uint8_t((nz + 1) * 127.5f), uint8_t((ny + 1) * 127.5f),
                                   uint8_t((nx + 1) * 127.5f), 255});
    }
  }
  return pixels;
}

// A blend layer of solid DXT5 blocks on a ring around the centre, at alpha
// 160 in warm colours; the blocks off the ring stay empty and are not stored.
Bytes RingLayer(uint32_t uSide)
{
  uint32_t uBlocks = uSide / 4;
  Bytes blocks(size_t(uBlocks) * uBlocks * 16, 0);
  std::vector<bool> empty(size_t(uBlocks) * uBlocks, true);
  float fCentre = float(uBlocks) / 2, fInner = float(uBlocks) * 0.2f, fOuter = float(uBlocks) * 0.42f;
  for (uint32_t by = 0; by < uBlocks; ++by) {
    for (uint32_t bx = 0; bx < uBlocks; ++bx) {
      float dx = float(bx) + 0.5f - fCentre, dy = float(by) + 0.5f - fCentre;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d < fInner || d > fOuter)
        continue;
      size_t i = size_t(by) * uBlocks + bx;
      empty[i] = false;
      uint8_t* p = &blocks[i * 16];
      p[0] = p[1] = 160;
      uint16_t u = To565({255, uint8_t(80 + bx * 160 / uBlocks), 32});
      std::memcpy(p + 8, &u, 2);
      std::memcpy(p + 10, &u, 2);
    }
  }
  return MakeRleDxt5(uSide, uSide, blocks, empty);
}

Bytes Png(uint32_t uSide)
{
  Vistra::vd3d::ImageRGBA image;
  image.uWidth = image.uHeight = uSide;
  for (uint32_t y = 0; y < uSide; ++y) {
    for (uint32_t x = 0; x < uSide; ++x)
      image.pixels.insert(image.pixels.end(), {uint8_t(x * 255 / uSide), 128, uint8_t(y * 255 / uSide), 255});
  }
  return Vistra::vd3d::EncodePng(image);
}

} // namespace

bool WriteDemoTextures(const std::string& root)
{
  struct File
  {
    std::string path;
    Bytes bytes;
  };
  std::vector<File> files;
  const struct
  {
    const char* pName;
    uint32_t uArgb;
  } system[] = {{"disabled_diffuse", 0xFF808080u}, {"black", 0xFF000000u}, {"red", 0xFFFF0000u},
                {"green", 0xFF00FF00u},         {"white", 0xFFFFFFFFu}};
  for (const auto& s : system)
    files.push_back({std::string("Common/ui/system/") + s.pName + ".dds", MakeDds(4, 4, 0, {Solid(4, s.uArgb)})});
  Bytes error = Solid(8, 0xFFFF00FFu);
  for (size_t i = 0; i < 64; ++i)
    if (((i % 8) / 4 + (i / 32)) % 2)
      std::memcpy(&error[i * 4], "\0\0\0\xFF", 4);
  files.push_back({"Common/ui/system/gold-master-error.dds", MakeDds(8, 8, 0, {error})});
  files.push_back({"Textures/StatueMarble.tga", MakeTga(64, 64, 24, MarblePixels(64))});
  files.push_back({"Textures/Demo/checker_dxt1.dds",
                   MakeDds(256, 256, kFourDxt1, CheckerLevels(256, kFourDxt1, {220, 40, 40}, {40, 40, 220}))});
  files.push_back({"Textures/Demo/checker_dxt5.dds",
                   MakeDds(1024, 1024, kFourDxt5, CheckerLevels(1024, kFourDxt5, {40, 200, 60}, {240, 240, 240}))});
  std::vector<Bytes> faces;
  const uint32_t kFaceColours[6] = {0xFFFF4040u, 0xFF40FFFFu, 0xFF40FF40u, 0xFFFF40FFu, 0xFF4040FFu, 0xFFFFFF40u};
  for (uint32_t uColour : kFaceColours)
    faces.push_back(Solid(16, uColour));
  files.push_back({"Textures/Demo/sky.cube.dds", MakeDds(16, 16, 0, faces, true)});
  files.push_back({"Textures/Demo/bump.norm.tga", MakeTga(64, 64, 32, BumpPixels(64), true)});
  files.push_back({"Textures/Demo/photo.png", Png(32)});
  files.push_back({"Textures/Terrain/grass.dds", MakeDds(64, 64, 0, GrassLevels(64))});
  files.push_back({"Textures/Demo/grass_blades.dds", MakeDds(16, 16, 0, {BladePixels()})});
  files.push_back({"Textures/Terrain/rock.dds", MakeDds(64, 64, 0, NoiseLevels(64, {92, 96, 104}, {4, 4, 4}, 77))});
  files.push_back({"Textures/Terrain/sand.dds", MakeDds(64, 64, 0, NoiseLevels(64, {120, 180, 205}, {2, 3, 3}, 31))});
  for (auto& [path, bytes] : MakeTerrainTextures())
    files.push_back({path, std::move(bytes)});
  for (auto& [path, bytes] : MakeModelTextures())
    files.push_back({path, std::move(bytes)});
  files.push_back({"Textures/Demo/ring.rledxt5", RingLayer(64)});
  // The texture-set and fallback atlases: four regions of one small atlas each.
  Bytes atlas = Solid(64, 0xFF3060A0u);
  for (size_t i = 0; i < 64 * 64; ++i)
    if ((i % 64) >= 32)
      std::memcpy(&atlas[i * 4], "\x40\xA0\x30\xFF", 4);
  for (const char* pFolder : {"Textures/High/", "Textures/Fallback/"}) {
    files.push_back({std::string(pFolder) + "atlas.dds", MakeDds(64, 64, 0, {atlas})});
    files.push_back({std::string(pFolder) + "index.bin",
                     MakeAtlasIndex({{"Textures/Demo/missing.dds", "atlas.dds", {0, 0, 0.5f, 0.5f}},
                                     {"Textures/Demo/checker_dxt5.dds", "atlas.dds", {0.5f, 0, 1, 0.5f}}})});
  }
  std::string list;
  for (const File& f : files)
    list += f.path + "\r\n";
  files.push_back({"texlst/demo.lst", Bytes(list.begin(), list.end())});
  Bytes names, data;
  std::vector<std::string> headed = {"Textures/Demo/checker_dxt1.dds", "Textures/Demo/checker_dxt5.dds"};
  std::vector<Bytes> heads;
  for (const std::string& path : headed) {
    for (const File& f : files)
      if (f.path == path)
        heads.push_back(f.bytes);
  }
  MakeHeaderFiles(headed, heads, names, data);
  files.push_back({"Materials/demo.hdrbin", names});
  files.push_back({"Materials/demo.hdrbin.headers", data});
  for (const File& f : files) {
    if (!WriteBelow(root, f.path, f.bytes))
      return false;
  }
  std::printf("assetgen: %zu texture files\n", files.size());
  return WriteDemoFonts(root);
}

} // namespace AssetGen
