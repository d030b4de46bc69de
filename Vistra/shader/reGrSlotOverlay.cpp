// The slot overlay's quads through gr.
#include "Vistra/shader/reGrSlotOverlay.h"

#include <mutex>

#include "Vistra/shader/reGr.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

// Turns the slot overlay's fills and textures into blended four-vertex strips, each a full reset,
// begin and flush of gr, so gr settings made earlier by other code are lost. Texts are only
// collected by the painter; DrawStreamingSlots passes them to the installed drawer after the
// quads.
constexpr int32_t kStrip = 4, kColour = 1, kColourAndUv = 3, kPixels = 2;
constexpr int32_t kSourceDiffuse = 1, kSourceModulate = 2;

void Quad(float x0, float y0, float x1, float y1, bool bUv)
{
  // Top left, top right, bottom left, bottom right: the order in which a strip's two triangles
  // cover the rectangle.
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}};
  for (const auto& c : corners) {
    if (bUv)
      GrTexCoord(c[2], c[3]);
    GrVertex2D(c[0], c[1]);
  }
}

} // namespace

void GrSlotOverlayPainter::Fill(float x0, float y0, float x1, float y1, uint32_t uArgb)
{
  GrReset();
  GrEnableAlphaBlend();
  GrSetColorSource(kSourceDiffuse);
  GrSetAlphaSource(kSourceDiffuse);
  GrBegin(kStrip, kColour, kPixels);
  GrColor(uArgb);
  Quad(x0, y0, x1, y1, false);
  GrFlush();
}

void GrSlotOverlayPainter::Texture(float x0, float y0, float x1, float y1, vd3d::IDirect3DBaseTexture9* pTexture)
{
  GrReset();
  GrEnableAlphaBlend();
  GrSetColorSource(kSourceModulate);
  GrSetAlphaSource(kSourceModulate);
  GrSetTexture(pTexture);
  GrBegin(kStrip, kColourAndUv, kPixels);
  GrColor(0xFFFFFFFFu);
  Quad(x0, y0, x1, y1, true);
  GrFlush();
  // gr does not own the texture, so its pointer is dropped once drawn.
  GrSetTexture(nullptr);
}

void GrSlotOverlayPainter::Text(float x, float y, uint32_t uArgb, const char* pText)
{
  m_Labels.push_back({x, y, uArgb, pText ? pText : ""});
}

SlotOverlayTextFn& SlotOverlayTextDrawer()
{
  static SlotOverlayTextFn s_pDrawer = nullptr;
  return s_pDrawer;
}

size_t DrawStreamingSlots(TextureManager& textures, const float rect[4], uint32_t uEdge)
{
  // Held until the return, covering the slot walk and the text calls.
  std::lock_guard<std::recursive_mutex> lock(textures.Lock());
  if (!textures.IsStreaming() || !textures.Streaming())
    return 0;
  GrSlotOverlayPainter painter;
  textures.Streaming()->DrawSlots(rect, uEdge, painter);
  SlotOverlayTextFn pDrawer = SlotOverlayTextDrawer();
  // Without a drawer the quads are still drawn, but the count is 0.
  if (!pDrawer)
    return 0;
  for (const GrSlotOverlayPainter::Label& label : painter.Labels())
    pDrawer(label.x, label.y, label.uArgb, label.text.c_str());
  return painter.Labels().size();
}

} // namespace Vistra
