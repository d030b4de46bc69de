// The streaming slots' debug overlay drawn with gr: blended quads in pixel
// positions on the current target. The overlay font is not here yet, so its
// texts are kept (for a caller that draws them) rather than drawn.
#pragma once

#include <string>
#include <vector>

#include "Vistra/texture/txDynamicTextureManager.h"

namespace Vistra {

class TextureManager;

class GrSlotOverlayPainter final : public IDtmOverlayPainter
{
public:
  void Fill(float x0, float y0, float x1, float y1, uint32_t uArgb) override;
  void Texture(float x0, float y0, float x1, float y1, vd3d::IDirect3DBaseTexture9* pTexture) override;
  void Text(float x, float y, uint32_t uArgb, const char* pText) override;

  struct Label
  {
    float x, y;
    uint32_t uArgb;
    std::string text;
  };
  const std::vector<Label>& Labels() const { return m_Labels; }

private:
  std::vector<Label> m_Labels;
};

// The overlay of the streaming slots of one edge, when streaming is on; under
// the texture-manager lock. Render thread.
void DrawStreamingSlots(TextureManager& textures, const float rect[4], uint32_t uEdge);

} // namespace Vistra
