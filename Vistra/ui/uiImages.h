// UI images and the UI atlas: images named by path are read once, measured
// without decoding, and placed in the one atlas texture (or, when too big, in
// a texture of their own). Texts rasterised elsewhere share the atlas.
// Everything here takes the UI lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra {

class RectPacker;

namespace vd3d {
class IDirect3DTexture9;
}

namespace UIL {

// One UI image, index = position in the record array.
struct ImageRecord
{
  std::string name; // lower case
  int32_t nWidth = 0, nHeight = 0;
  int32_t nNode = -1; // packer node, -1 when not in the atlas
  vd3d::IDirect3DTexture9* pTexture = nullptr; // own managed texture
  std::vector<uint8_t> data;                  // the whole file until its pixels are uploaded
  int32_t nArea = 0;
};

// One rasterised text line as the atlas sees it. The raster cache fills the
// pixels (ARGB, width x height); the atlas places and uploads them.
struct TextRecord
{
  std::string key;
  int32_t nWidth = 0, nHeight = 0;
  std::vector<int32_t> pieces; // packer nodes, left to right
  vd3d::IDirect3DTexture9* pTexture = nullptr;
  std::vector<uint32_t> pixels; // given pixels; a record with a text is drawn from its font instead
  std::string text;             // UTF-8; empty for records that bring their pixels
  int32_t nFont = 0;
  int32_t nLeft = 0, nRight = 0;                 // the face's overhangs, placing words side by side
  int32_t nEffect = int32_t(0x80000000u);        // none, 1 outline, 3 soft shadow
  int32_t nEffectSize = 0;                       // pixels
  Corvel::Point effectDir{0, 0, Corvel::InvalidZ}; // soft shadow: each of x, y in -1..1
};

constexpr const char* kWhiteImage = "common/ui/system/white4x4.tga";
// Widest text piece placed in one atlas node.
constexpr int32_t kTextStrip = 1152;

// --- image cache (uiImageCache.cpp) ---
int32_t GetImage(const char* pName);
int32_t FindOrLoadImage(const std::string& lowerName);
// (0, 0)-(width, height), or the zero box when the image cannot be loaded.
Corvel::Box MeasureImage(const char* pName);
bool RefetchImage(const char* pOldName, const char* pNewName);
bool HasImage(const char* pName);
// Reads the file through the engine file system and learns its size.
bool LoadImageFile(const char* pName, int32_t& nWidth, int32_t& nHeight, std::vector<uint8_t>& data);
bool ReadFile(const char* pPath, std::vector<uint8_t>& data);
// The size of an image file in memory: what the decoder reads, or a DDS head.
bool ProbeImageSize(const uint8_t* pData, size_t uSize, int32_t& nWidth, int32_t& nHeight);
// Decodes a PNG, TGA, JPG, BMP or DDS file into ARGB pixels, rows top down.
bool DecodeImageArgb(const uint8_t* pData, size_t uSize, std::vector<uint32_t>& pixels, int32_t& nWidth,
                     int32_t& nHeight);
// How many image files were read since start-up (tests watch it).
uint64_t GetImageFileReads();
// Copies of the records, for inspection.
std::vector<ImageRecord> GetImageRecords();
int32_t GetImageCount();
// A reloaded texture file that is a UI image puts every image through the atlas again.
void OnTextureReloaded(const char* pName);

// --- texts (the raster cache adds its records here) ---
int32_t AddTextRecord(const TextRecord& record);
std::vector<TextRecord> GetTextRecords();

// --- atlas (uiAtlas.cpp) ---
bool PlaceImage(int32_t nImage, bool bForce);
bool PlaceText(int32_t nText, bool bForce);
// The atlas pixels of a packer node, maximum inclusive.
Corvel::Box GetAtlasBox(int32_t nNode);
// Used share of the atlas in percent; 0 without a packer.
int32_t GetImageCacheUsage();
RectPacker* GetPacker();
// The atlas texture's top-left of an image's node, or false when not placed.
bool GetImageOrigin(int32_t nImage, int32_t& nX, int32_t& nY);
// Start-up, shutdown, reset and flush of the image side (uiLayer and uiDevice call them).
void InitImages();
void DoneImages();
void ImagesDeviceLost();
void FlushImageCaches();

// --- frames, centre rectangles, colours (uiFrameDraw.cpp) ---
void AddImage(const Corvel::Box& src, const Corvel::Box& dest, int32_t nImage, uint32_t uColor, uint8_t nDesat,
              float fAngle, const struct FrameAnim* pAnim);
void DrawImage(const char* pName, const Corvel::Box& src, uint32_t uColor, uint8_t nDesat, float fAngle,
               const struct FrameAnim* pAnim, const Corvel::Box& dest);
void DrawFrame(const char* pName, const Corvel::Box& dest, const Corvel::Box& centre, bool bStretch, bool bNoCentre,
               const Corvel::Point& scale);
Corvel::Box GetCenterRectangle(const char* pName);
// Reads the centre rectangles of the "*.rect.tga" and "*.rect.ptc" images in
// "UI/" and "Common/UI/" into the cache (start-up).
void WarmCenterRectangles();
Corvel::Box GetSafeArea();
void RGBtoHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v);
void HSVtoRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b);
void ScaleBox(Corvel::Box& out, const Corvel::Box& box, const Corvel::Point& from, const Corvel::Point& to);

} // namespace UIL
} // namespace Vistra
