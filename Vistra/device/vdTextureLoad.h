// Textures from image files in memory, in the D3DX shape: DDS keeps its
// format and levels, PNG/TGA/BMP/JPG become A8R8G8B8 (X8R8G8B8 when the file
// has no alpha). D3DX_DEFAULT sizes keep the file's size; an image is
// resampled only when a smaller size is asked for. Render thread (it creates
// and fills device textures); the decoding itself is pure.
#pragma once

#include <cstdint>

#include "Vistra/device/vdDevice.h"

namespace Vistra::vd3d {

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1, D3DX_FILTER_POINT = 2, D3DX_FILTER_LINEAR = 3, D3DX_FILTER_BOX = 5;


struct D3DXIMAGE_INFO
{
  UINT Width = 0, Height = 0, Depth = 1, MipLevels = 1;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_DDS;
};

// The file's size, levels and format; D3DXERR_INVALIDDATA-like INVALIDCALL
// for bytes that are no image this layer reads.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* pData, UINT uSize, D3DXIMAGE_INFO* pInfo);
// A texture from the file. Width/height D3DX_DEFAULT keep the file's size;
// levels 0 or D3DX_DEFAULT give a full chain (a DDS keeps the levels it has,
// uncompressed ones gain the missing levels); format UNKNOWN keeps the file's.
// A DDS asked for at a smaller size drops its top levels instead of resampling.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pData, UINT uSize, UINT uWidth,
                                            UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD uFilter, DWORD uMipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* pInfo, void* pPalette, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                          IDirect3DTexture9** ppTexture);
// A cube texture from a DDS cube file with all six faces (square, each face
// its chain in turn). Levels 0 or D3DX_DEFAULT keep the file's levels; no
// level is made that the file lacks.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                                UINT uLevels, DWORD uUsage, D3DPOOL pool,
                                                IDirect3DCubeTexture9** ppCube);

} // namespace Vistra::vd3d
