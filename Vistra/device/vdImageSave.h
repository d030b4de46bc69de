// Surfaces saved the D3DX way: into memory or a file, in a format picked by
// the caller. An A8 surface becomes a one-channel grey image; every other
// plain-texel format an RGBA one. Pure code on the caller's thread: the
// surface must be lockable (system memory, scratch, or a lockable target).
#pragma once

#include <string>
#include <vector>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

class IDirect3DSurface9;

// The encoded file in *pBytes. INVALIDCALL for no surface, a surface that
// cannot be locked or read, or DDS (not written by this layer); E_FAIL when
// the encoder fails.
HRESULT D3DXSaveSurfaceToFileInMemory(std::vector<uint8_t>* pBytes, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9* pSurface);
// The same written to a file: a temporary beside it, renamed over it.
HRESULT D3DXSaveSurfaceToFile(const std::string& path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* pSurface);

// The file format a name's last four characters pick, ignoring case: ".jpg",
// ".tga", ".png", ".bmp", and ".dds" when bDds; false for a null name, one of
// four characters or less, or another extension.
bool ImageFileFormatOfName(const char* pName, bool bDds, D3DXIMAGE_FILEFORMAT& format);

} // namespace Vistra::vd3d
