// Grey-level brush patterns: images under the pattern folder reduced to one
// byte a pixel, tiled over the terrain, turned and scaled by the designer.
// The type brush paints only where the pattern is bright. Loaded once with
// the editor, under the global game lock; never shared across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace EDIT {

extern const char kBrushPatternFolder[];  // "Common/UI/Editor/TerrainBrushes"

struct BrushPattern
{
  std::vector<uint8_t> pixels;  // width x height, rows top first
  uint32_t width = 0;
  uint32_t height = 0;
  float angle = 0.0f;  // degrees
  float scale = 1.0f;

  // Reads an image through the engine's file system; null on success, else
  // the reason (the pattern is then left without pixels).
  const char* Load(const char* pPath);
  // The same for a TGA or DDS file already in memory.
  const char* Decode(const uint8_t* pData, size_t uSize);
  // The grey level (0..255) at (x, y) pattern pixels from the origin, after
  // the turn and the scale, bilinear and tiled. A pattern without pixels
  // reads bright everywhere.
  int32_t Sample(int32_t x, int32_t y) const;
};

using BrushPatternList = std::vector<std::unique_ptr<BrushPattern>>;

// The ".tga" then ".dds" files below the folder (sub-folders too), sorted by
// bytes, with the first "default.dds" (any case) moved to the front.
std::vector<std::string> ListBrushPatterns(const char* pFolder);
// One record per listed file, in list order, loaded or not.
void LoadBrushPatterns(BrushPatternList& list, const char* pFolder = kBrushPatternFolder);

} // namespace EDIT
