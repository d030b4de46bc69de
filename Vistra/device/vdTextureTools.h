// Whole-texture work in the D3DX shape: rebuilding the levels below one
// from it, and saving a texture to a file. Render thread (they lock device
// textures); outside files are written beside their name and renamed over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra::vd3d {

// Every level below uSourceLevel (every face of a cube) becomes the box
// average of the one above it; DXT levels are decoded and compressed again.
// INVALIDCALL for no texture, a level past the chain, a lock that fails or
// a format without colour texels.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* pTexture, const void* pPalette, UINT uSourceLevel, DWORD uFilter);
// A DDS keeps the texture's format and every level (and face, or slice of a
// volume); the other kinds hold level 0 (face +X of a cube) as RGBA, and
// refuse a volume.
HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* pBytes, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* pTexture);
HRESULT D3DXSaveTextureToFile(const std::string& path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* pTexture);

} // namespace Vistra::vd3d
