// Blend images: TGA or run-length coded DXT5 layers kept under handles and
// composed block by block with the "over" rule into level 0 of a DXT5
// texture, whose lower levels are then rebuilt. Opaque stored blocks are
// copied as they are; only blocks a translucent layer touched are compressed
// again. Render thread (the target may be locked); the set has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/fs/fsRleDxt5.h"
#include "Vistra/device/vdBlocks.h"
#include "Vistra/texture/txTextureLowLevel.h"

namespace Vistra {

struct BlendImage
{
  int32_t nWidth = 0, nHeight = 0;
  int32_t nBlockColumns = 0, nBlockRows = 0;
  std::vector<uint8_t> pixels; // TGA: RGBA rows, top first
  std::vector<uint8_t> data;   // RLE: the whole file
  std::unique_ptr<Corvel::RleDxt5Reader> pReader;
};

// The compressor fit a quality asks for: above 80 iterative cluster, 51 to 80 cluster, else range.
vd3d::BlockFit FitForQuality(int32_t nQuality);
// One texel of a layer over one below: colour by the layer's alpha, the larger alpha kept.
void BlendTexelOver(uint8_t* pBelow, const uint8_t* pLayer);

class BlendImageSet
{
public:
  static constexpr const char* kError = "BlendImage error";

  void SetFileAccess(TextureFileAccess access) { m_Files = std::move(access); }
  // "x.png" and "x" alike look for "x.tga" ("xtga"), then "x.rledxt5"; -1 when neither loads.
  int32_t Load(const char* pPath);
  void Free(int32_t h);
  void FreeAll();
  // False (0 by 0) for an unknown handle.
  bool Measure(int32_t h, int32_t* pWidth, int32_t* pHeight) const;
  const BlendImage* Find(int32_t h) const;
  // Null on success; else the category kError, with the details in the thread's error text.
  const char* Blend(vd3d::IDirect3DBaseTexture9* pTarget, int32_t nQuality, const std::vector<int32_t>& images);

private:
  // Each sets why on failure.
  bool LoadTga(const std::string& path, BlendImage& image, std::string& why);
  bool LoadRle(const std::string& path, BlendImage& image, std::string& why);

  TextureFileAccess m_Files;
  std::map<int32_t, std::unique_ptr<BlendImage>> m_Images;
  int32_t m_nNext = 0;
};

// The set the scripts' functions use.
BlendImageSet& GlobalBlendImages();

} // namespace Vistra
