// DXT blocks to and from RGBA texels, and whole levels of any texture format
// as RGBA images: the one place the device layer compresses. Pure code, any
// thread.
#pragma once

#include <cstdint>

#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

// How hard the compressor searches for end points: the slower fits keep more colour.
enum class BlockFit { Range, Cluster, IterativeCluster };

// 16 RGBA texels (rows of 4) into one block of a DXT1/3/5 format; alpha weights the colour fit.
void CompressBlock(D3DFORMAT format, const uint8_t* pRgba, uint8_t* pBlock, BlockFit fit = BlockFit::Range);
// One block of a DXT1/3/5 format into 16 RGBA texels.
void DecompressBlock(D3DFORMAT format, const uint8_t* pBlock, uint8_t* pRgba);
// The compressor's flags for the format and fit, colour weighted by alpha
// (the installed library's own bit values).
int SquishFlags(D3DFORMAT format, BlockFit fit);

// A level's bytes in D3D layout (pitch = RowPitch) as RGBA; false for a format without colour texels.
bool LevelToImage(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, const uint8_t* pBytes, uint32_t uPitch,
                  ImageRGBA& image);
// The image into a level's bytes of that format; false as above.
bool ImageToLevel(const ImageRGBA& image, D3DFORMAT format, uint8_t* pBytes, uint32_t uPitch,
                  BlockFit fit = BlockFit::Range);

} // namespace Vistra::vd3d
