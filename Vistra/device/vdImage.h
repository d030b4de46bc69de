// Images of surfaces in files: PNG, TGA and BMP writers over stb_image_write,
// and a PNG/TGA/BMP reader for comparisons. Pure code, any thread; files are
// written beside their final name and renamed over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

class IDirect3DSurface9;

enum class ImageFileFormat { Png, Tga, Bmp, Jpg };

// Tightly packed 8-bit RGBA rows, top row first.
struct ImageRGBA
{
  uint32_t uWidth = 0, uHeight = 0;
  std::vector<uint8_t> pixels;
};

// A PNG of the image, with one tEXt chunk when textKey is not empty.
std::vector<uint8_t> EncodePng(const ImageRGBA& image, const std::string& textKey = "",
                               const std::string& textValue = "");
// Encodes packed rows of 1 (grey) or 4 (RGBA) bytes a pixel, top row first;
// JPEG drops alpha. Empty when the image cannot be encoded.
std::vector<uint8_t> EncodeImage(ImageFileFormat format, uint32_t uWidth, uint32_t uHeight, uint32_t uChannels,
                                 const uint8_t* pPixels);
// Writes the image; false with a reason in *pWhy when the file cannot be written.
bool SaveImage(const ImageRGBA& image, ImageFileFormat format, const std::string& path, std::string* pWhy);
// Writes bytes to a temporary file beside the path, then renames it over the path.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* pWhy);
// Reads a PNG, TGA or BMP file; false with a reason when it cannot.
bool LoadImage(const std::string& path, ImageRGBA& image, std::string* pWhy);
// Decodes a PNG, TGA, BMP or JPG in memory to RGBA; *pChannels gets the
// file's own channel count (3 for opaque colour). With a null image only the
// header is checked. False with a reason for anything else or above 16384 a side.
bool DecodeImage(const void* pData, size_t uSize, ImageRGBA* pImage, uint32_t* pChannels, std::string* pWhy);
// The size an image in memory declares, without decoding it.
bool ImageSizeInMemory(const void* pData, size_t uSize, uint32_t* pWidth, uint32_t* pHeight);
// The RGBA image of a lockable surface's bytes (any plain-texel format; A8
// lands in alpha with black colour).
bool SurfaceToImage(IDirect3DSurface9* pSurface, ImageRGBA& image);
// Saves a lockable surface: system memory, or a target created lockable.
HRESULT SaveSurfaceToFile(const std::string& path, ImageFileFormat format, IDirect3DSurface9* pSurface);

} // namespace Vistra::vd3d
