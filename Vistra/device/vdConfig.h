// What a device is created with beyond the presentation parameters: the
// video-memory budget, the mode list, format overrides and the failures a
// test can script. Plain data, copied into the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

struct FormatOverride
{
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD uUsage = 0; // the usage the answer is for: 0, RENDERTARGET or DEPTHSTENCIL
  bool bSupported = false;
};

// How a GL back end keeps block-compressed (DXT) textures: as the blocks, or
// decoded into plain texels. A software rasterizer decodes a block for every
// texel it reads, a filtered read taking up to eight, so Auto decodes them
// once at upload on one (the memory is four to eight times the blocks').
enum class BlockStorage { Auto, Blocks, Decoded };

struct DeviceConfig
{
  std::string name = "default";  // shown in the trace's first line
  uint32_t vramMB = 512;         // bounds the DEFAULT class
  uint32_t maxTextureSize = 8192;
  uint32_t maxBackBufferWidth = 16384, maxBackBufferHeight = 16384;
  std::vector<D3DDISPLAYMODE> modes; // empty: the built-in list
  bool strictModes = false;          // windowed back buffers must be in the list too
  bool failCreate = false;           // CreateDevice answers NOTAVAILABLE
  std::vector<FormatOverride> formatOverrides;
  uint32_t failResetAt = 0;   // the k-th Reset fails with DEVICELOST (0 = none)
  uint32_t eventQueryPolls = 0; // GetData answers S_FALSE this often before S_OK
  bool d3d9PixelCenters = true;  // shift rasterised figures by half a pixel as D3D9 samples them
  std::string adapterVendor = "Verdano"; // the null back end's adapter, as a test sets it
  std::string adapterRenderer = "null device";
  BlockStorage blockStorage = BlockStorage::Auto;
};

// The mode list a configuration gives: its own, else the built-in one.
std::vector<D3DDISPLAYMODE> ModesOf(const DeviceConfig& config);

} // namespace Vistra::vd3d
