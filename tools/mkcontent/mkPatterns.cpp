// Brush patterns: 64 x 64 tiling grey images, one DDS (uncompressed ARGB)
// and two TGA (uncompressed, top row first).
#include "mkPatterns.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Mk {

namespace {

// Must stay a multiple of 16, the period of the spots and stripes, or these no longer tile.
constexpr uint32_t kSide = 64;

using GreyFn = uint8_t (*)(uint32_t x, uint32_t y);

// Writes the low byte first whatever the host's byte order, as DDS expects.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

// Soft blobs that tile: the default pattern thins painting gently.
uint8_t Blobs(uint32_t x, uint32_t y)
{
  // Whole numbers of waves, 2, 3 and 1, fit across the side, so opposite edges meet.
  double a = std::sin(x * 2 * M_PI / kSide * 2) + std::sin(y * 2 * M_PI / kSide * 3) +
             std::sin((x + y) * 2 * M_PI / kSide);
  // The sum lies within -3 to 3, so the grey stays between 1.5 and 253.5 before rounding and fits
  // a byte.
  return uint8_t(std::lround(127.5 + a * 42.0));
}

uint8_t Spots(uint32_t x, uint32_t y)
{
  // Offsets run from -8 to 7 around each 16-pixel cell's middle; (5, 2) gives 29 and is inside the
  // spot.
  int dx = int(x % 16) - 8, dy = int(y % 16) - 8;
  return dx * dx + dy * dy < 30 ? 255 : 40;
}

uint8_t Stripes(uint32_t x, uint32_t y) { return (x + y) % 16 < 8 ? 255 : 0; }

// The header after the magic must be 124 bytes: 7 + 11 + 8 + 5 words of 4 bytes.
std::vector<uint8_t> Dds(GreyFn fn)
{
  std::vector<uint8_t> out{'D', 'D', 'S', ' '};
  const uint32_t head[] = {124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8, kSide, kSide, kSide * 4, 0, 1};
  for (uint32_t v : head)
    Put32(out, v);
  for (int i = 0; i < 11; ++i)
    Put32(out, 0);
  // Pixel format: 32 bytes, RGB with alpha, masks of A8R8G8B8.
  for (uint32_t v : {32u, 0x41u, 0u, 32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
    Put32(out, v);
  for (uint32_t v : {0x1000u, 0u, 0u, 0u, 0u})
    Put32(out, v);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      Put32(out, 0xFF000000u | fn(x, y) * 0x010101u);
  return out;
}

std::vector<uint8_t> Tga(GreyFn fn)
{
  std::vector<uint8_t> out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), {uint8_t(kSide), uint8_t(kSide >> 8), uint8_t(kSide), uint8_t(kSide >> 8), 32, 0x28});
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      uint8_t g = fn(x, y);
      out.insert(out.end(), {g, g, g, 255});
    }
  return out;
}

// Writes beside the target and then renames, so the target's name never shows a half-written file.
// The inner block closes the stream first, since Windows won't rename an open file.
bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
      return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

} // namespace

bool WriteBrushPatterns(const char* pFolder)
{
  std::filesystem::path dir = std::filesystem::path(pFolder) / "Common/UI/Editor/TerrainBrushes";
  std::error_code ec;
  // The error is not looked at here; without the folder the first Write fails and is reported
  // below.
  std::filesystem::create_directories(dir, ec);
  bool bOk = Write(dir / "default.dds", Dds(Blobs)) && Write(dir / "spots.tga", Tga(Spots)) &&
             Write(dir / "stripes.tga", Tga(Stripes));
  if (!bOk)
    std::fprintf(stderr, "mkcontent: cannot write the brush patterns in %s\n", dir.string().c_str());
  return bOk;
}

} // namespace Mk
