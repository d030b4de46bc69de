// Block compression over libsquish and level conversions.
#include "Vistra/device/vdBlocks.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdPixels.h"

namespace Vistra::vd3d {

namespace {

// Converts single blocks and whole texture levels between D3D layouts and RGBA bytes. DXT formats
// go through libsquish a block at a time, the others through DecodeColor and EncodeColor a texel
// at a time, with the texel size from FindFormat. LevelToImage and ImageToLevel mirror each other
// and share one addressing rule: row times pitch plus column times element size, where a DXT row
// is a row of blocks.
int FormatFlag(D3DFORMAT format)
{
  switch (format) {
  case D3DFMT_DXT1: return squish::kDxt1;
  case D3DFMT_DXT2:
  case D3DFMT_DXT3: return squish::kDxt3;
  default: return squish::kDxt5;
  }
}

bool IsDxtFormat(D3DFORMAT format)
{
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

// DXT1 packs 16 texels into 8 bytes; the other DXT formats put 8 bytes of alpha in front.
uint32_t BlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8 : 16; }

} // namespace

int SquishFlags(D3DFORMAT format, BlockFit fit)
{
  int nFit = fit == BlockFit::IterativeCluster ? squish::kColourIterativeClusterFit
             : fit == BlockFit::Cluster        ? squish::kColourClusterFit
                                               : squish::kColourRangeFit;
  return nFit | squish::kWeightColourByAlpha | FormatFlag(format);
}

void CompressBlock(D3DFORMAT format, const uint8_t* pRgba, uint8_t* pBlock, BlockFit fit)
{
  squish::Compress(pRgba, pBlock, SquishFlags(format, fit));
}

void DecompressBlock(D3DFORMAT format, const uint8_t* pBlock, uint8_t* pRgba)
{
  // Decoding needs the format alone, as fit and weighting only steer the compressor's search.
  squish::Decompress(pRgba, pBlock, FormatFlag(format));
}

bool LevelToImage(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, const uint8_t* pBytes, uint32_t uPitch,
                  ImageRGBA& image)
{
  image.uWidth = uWidth;
  image.uHeight = uHeight;
  // Runs before the format is checked, so after a false return the image has the new size with
  // zeroed or partly decoded texels.
  image.pixels.assign(size_t(uWidth) * uHeight * 4, 0);
  if (IsDxtFormat(format)) {
    uint8_t rgba[64];
    // Rounded up to count partial blocks: a width of 10 gives (10 + 3) / 4 = 3 columns, and a 1 x
    // 1 level still has one block.
    for (uint32_t by = 0; by < (uHeight + 3) / 4; ++by) {
      for (uint32_t bx = 0; bx < (uWidth + 3) / 4; ++bx) {
        DecompressBlock(format, pBytes + size_t(by) * uPitch + size_t(bx) * BlockBytes(format), rgba);
        for (uint32_t i = 0; i < 16; ++i) {
          // Texel 6 of block column 2, row 0 lands at x = 8 + 2 = 10, y = 0 + 1 = 1. In a level 10
          // wide that is past the edge and is dropped.
          uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          if (x < uWidth && y < uHeight)
            std::memcpy(&image.pixels[(size_t(y) * uWidth + x) * 4], rgba + i * 4, 4);
        }
      }
    }
    return true;
  }
  const FormatInfo* pInfo = FindFormat(format);
  if (!pInfo || pInfo->bBlock || pInfo->uBlockBytes == 0)
    return false;
  for (uint32_t y = 0; y < uHeight; ++y) {
    for (uint32_t x = 0; x < uWidth; ++x) {
      D3DCOLOR c = 0;
      if (!DecodeColor(format, pBytes + size_t(y) * uPitch + size_t(x) * pInfo->uBlockBytes, c))
        return false;
      uint8_t* p = &image.pixels[(size_t(y) * uWidth + x) * 4];
      // D3DCOLOR is 0xAARRGGBB, so 0x80FF4020 is written as the bytes FF, 40, 20, 80.
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = uint8_t(c >> 24);
    }
  }
  return true;
}

bool ImageToLevel(const ImageRGBA& image, D3DFORMAT format, uint8_t* pBytes, uint32_t uPitch, BlockFit fit)
{
  const uint32_t w = image.uWidth, h = image.uHeight;
  if (IsDxtFormat(format)) {
    uint8_t rgba[64];
    for (uint32_t by = 0; by < (h + 3) / 4; ++by) {
      for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
        // Texels past a small level's edge repeat its last row and column.
        for (uint32_t i = 0; i < 16; ++i) {
          // In a level 2 wide, i = 3 reads column min(3, 1) = 1. With a zero size the loops do not
          // run, so w - 1 and h - 1 cannot wrap.
          uint32_t x = std::min(bx * 4 + i % 4, w - 1), y = std::min(by * 4 + i / 4, h - 1);
          std::memcpy(rgba + i * 4, &image.pixels[(size_t(y) * w + x) * 4], 4);
        }
        CompressBlock(format, rgba, pBytes + size_t(by) * uPitch + size_t(bx) * BlockBytes(format), fit);
      }
    }
    return true;
  }
  const FormatInfo* pInfo = FindFormat(format);
  if (!pInfo || pInfo->bBlock || pInfo->uBlockBytes == 0)
    return false;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &image.pixels[(size_t(y) * w + x) * 4];
      // The bytes are widened before the shift, as an int shifted left by 24 could run into its
      // sign bit.
      D3DCOLOR c = D3DCOLOR(p[3]) << 24 | D3DCOLOR(p[0]) << 16 | D3DCOLOR(p[1]) << 8 | p[2];
      if (!EncodeColor(format, c, pBytes + size_t(y) * uPitch + size_t(x) * pInfo->uBlockBytes))
        return false;
    }
  }
  return true;
}

} // namespace Vistra::vd3d
