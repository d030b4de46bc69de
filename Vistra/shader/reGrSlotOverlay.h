// The streaming slots' debug overlay drawn with gr: blended quads in pixel
// positions on the current target. gr draws no text: the painter keeps the
// texts and hands them, once the quads are drawn, to the overlay font's line
// drawer when one is installed. Scripts ask for the overlay with
// l_dbgDrawSlots; the render thread draws the request in its UI pass.
#pragma once

#include <string>
#include <vector>

struct lua_State;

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

// Draws one line of the overlay font at a pixel position.
using SlotOverlayTextFn = void (*)(float x, float y, uint32_t uArgb, const char* pText);
// LEAD HOOK: the overlay font ("droid, 12", from the font faces) installs its
// line drawer here; without one the overlay shows no texts.
SlotOverlayTextFn& SlotOverlayTextDrawer();

// The overlay of the streaming slots of one edge, when streaming is on; under
// the texture-manager lock. Render thread. Answers the texts it handed on.
size_t DrawStreamingSlots(TextureManager& textures, const float rect[4], uint32_t uEdge);

// Any thread: asks for the overlay in the next UI pass (a later request replaces it).
void RequestStreamingSlots(const float rect[4], uint32_t uEdge);
// Render thread, in the UI pass: draws the pending request, if any, and
// forgets it; true when there was one. The UI frame calls this after its
// own draw list.
bool DrawRequestedStreamingSlots(TextureManager& textures);
// The UIL function l_dbgDrawSlots (rect box, edge; exactly 2).
// LEAD HOOK: the UIL table registers it under "l_dbgDrawSlots".
int LuaDrawStreamingSlots(lua_State* L);

} // namespace Vistra
