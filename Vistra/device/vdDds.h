// The DDS container: its 128-byte head (magic and header) read into plain
// fields, the device format of its texels, and the byte size of each level.
// Pure code, any thread; nothing here trusts a size the file states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

constexpr uint32_t kDdsHeadBytes = 128; // "DDS " and the 124-byte header
constexpr uint32_t DDSD_PITCH = 0x8, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_ALLFACES = 0xFC00; // +X, -X, +Y, -Y, +Z, -Z
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000, DDSD_DEPTH = 0x800000;

struct DdsHead
{
  uint32_t uFlags = 0, uHeight = 0, uWidth = 0, uPitchOrLinearSize = 0, uDepth = 0, uMipCount = 0;
  uint32_t uPixelFlags = 0, uFourCC = 0, uRgbBits = 0, uRMask = 0, uGMask = 0, uBMask = 0, uAMask = 0;
  uint32_t uCaps2 = 0;
};

// False unless the bytes begin with "DDS " and a header whose size field is 124.
bool ParseDdsHead(const void* pData, size_t uSize, DdsHead& head);
// The format the file's texels are stored in: DXT1-5, A8R8G8B8, X8R8G8B8,
// R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4, L8, A8; UNKNOWN for anything else.
D3DFORMAT DdsTexelFormat(const DdsHead& head);
// The 128-byte head of a file of that format, size and level count (a cube
// with all six faces when bCube); false for a format no DDS head describes.
bool WriteDdsHead(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uLevels, bool bCube,
                  uint8_t* pHead);
// The head of a volume file: uDepth slices at level 0, each level's slices
// stored one after another.
bool WriteDdsVolumeHead(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uDepth, uint32_t uLevels,
                        uint8_t* pHead);
// Bytes of one tightly packed level of that format (R8G8B8 at 3 per texel).
uint64_t DdsLevelBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight);

} // namespace Vistra::vd3d
