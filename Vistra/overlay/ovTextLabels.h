// World text labels: short texts (or small images) anchored at world points
// and drawn flat on the screen with a 10 x 17 pixel bitmap font, deepest
// first, snapped to whole pixels. The final pass begins the list with its
// camera, engine code adds labels, and the same pass draws them after
// post-processing and before the UI layer. Render thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class TextureManager;

// How the labels reach their textures (the engine's texture manager unless a test replaces it).
class ILabelTextures
{
public:
  virtual ~ILabelTextures() = default;
  // The handle of the file, registered (and loading) when new; -1 for none.
  virtual int32_t GetHandle(const char* pName) = 0;
  // Pixel size of the handle's image; 0 x 0 when unknown.
  virtual void GetSize(int32_t nHandle, int32_t& nWidth, int32_t& nHeight) = 0;
  virtual vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t nHandle) = 0;
};

struct TextLabel
{
  float position[3] = {0, 0, 0}; // the camera's units (metres)
  float fDepth = 0.0f;           // sort key, largest drawn first
  uint32_t uKind = 0;            // 0 text, 1 image; anything else draws nothing
  float colour[4] = {1, 1, 1, 1}; // red, green, blue, alpha
  std::string text;               // lines separated by "\n"
  int32_t nTexture = -1;          // bound as "image"; an image label's picture
};

constexpr int32_t kLabelGlyphWidth = 10, kLabelGlyphHeight = 17; // pixels
extern const char* const kLabelFontTexture;                    // "Common/ui/courier.tga"

// Start-up: the font texture from the textures (null: the engine's manager
// given here later or none); the list is emptied and reserved.
void InitTextBillboards(TextureManager* pManager);
// For tests: labels through this access instead of a texture manager.
void InitTextBillboards(ILabelTextures* pTextures);
void DoneTextBillboards();
// Frame begin: empties the list and keeps the camera's view x projection
// (row vectors, 16 floats) as the label matrix.
void BeginTextBillboards(const float viewProj[16]);
// A text label in the font texture at a world point; colour is 0xAARRGGBB.
void AddTextBillboard(const float position[3], const char* pText, uint32_t uColour, float fDepth);
// Any label record as it is (tests, image labels).
void AddTextBillboardRecord(const TextLabel& label);
size_t GetTextBillboardCount();
// Draws the list on a screen of nWidth x nHeight pixels through the
// billboard effect and immediate primitives; nothing when the list is empty.
void RenderTextBillboards(int32_t nWidth, int32_t nHeight);

// With "config.Developer": a label naming the object under the precise
// cursor (class name and handle) above its head. Between Begin and Render.
void AddCursorObjectLabel();

// The anchor's clip position snapped so that glyphs start on whole pixels.
void SnapLabelAnchor(float cx, float cy, int32_t nWidth, int32_t nHeight, float& x0, float& y0);

} // namespace Vistra
