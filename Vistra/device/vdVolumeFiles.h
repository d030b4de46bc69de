// Volume textures to and from DDS files in memory. A volume file holds, level
// by level, that level's slices one after another, each slice's rows packed.
// Render thread (they lock device textures); the file checks are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra::vd3d {

// A volume from a DDS volume file of plain texels. Levels 0 or D3DX_DEFAULT
// keep the file's levels; no level is made that the file lacks. INVALIDCALL
// for anything but a volume file whose stated levels all lie inside it.
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                                  UINT uLevels, DWORD uUsage, D3DPOOL pool,
                                                  IDirect3DVolumeTexture9** ppVolume);
HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                                IDirect3DVolumeTexture9** ppVolume);
// The volume as a DDS file: its format, every level and every slice.
HRESULT SaveVolumeDds(IDirect3DVolumeTexture9* pVolume, std::vector<uint8_t>* pBytes);
// Slices at level 0 of a DDS volume file (0 when the bytes are no volume file).
uint32_t DdsVolumeDepth(const void* pData, size_t uSize);

} // namespace Vistra::vd3d
