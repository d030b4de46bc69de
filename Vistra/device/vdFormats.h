// The device layer's format table: which formats exist, what they cost and
// what they may be used as. Shared by every back end so that format answers
// and the video-memory budget agree everywhere.
#pragma once

#include <cstdint>
#include <span>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

struct FormatInfo
{
  D3DFORMAT format;
  const char* pName;   // without the D3DFMT_ prefix, as traces print it
  uint8_t uBlockBytes; // bytes per texel, or per 4x4 block when bBlock
  bool bBlock;         // DXT: 4x4 blocks
  bool bRenderTarget;  // usable as a colour target
  bool bTexture;       // usable as a sampled texture
  uint8_t uDepthBits;  // non-zero for depth formats
  uint8_t uStencilBits;
};

// Every row of the table, in its order.
std::span<const FormatInfo> KnownFormats();
// The row of a format; nullptr for one the layer does not know.
const FormatInfo* FindFormat(D3DFORMAT format);
// The format's trace name, or its number in hex when unknown.
const char* FormatName(D3DFORMAT format);
// Bytes of one level (DXT by whole blocks); 0 for "NULL" and unknown formats.
uint64_t LevelBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight);
// Bytes of a volume's first uLevels levels, each of its own depth.
uint64_t VolumeChainBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uDepth, uint32_t uLevels);
// Bytes of a row of the level as LockRect reports it (a row of blocks for DXT).
uint32_t RowPitch(D3DFORMAT format, uint32_t uWidth);
// Rows of the level as locked memory holds them (block rows for DXT).
uint32_t PitchRows(D3DFORMAT format, uint32_t uHeight);
// Levels of a full chain down to 1x1.
uint32_t FullChainLevels(uint32_t uWidth, uint32_t uHeight);
// Bytes of a chain of levels, each level at least 1x1.
uint64_t ChainBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uLevels);

// How a format is to be used in CheckDeviceFormat.
enum class FormatUse { Texture, RenderTarget, DepthStencil };
// The table's answer: whether the format serves that use.
bool FormatSupports(D3DFORMAT format, FormatUse use);

} // namespace Vistra::vd3d
