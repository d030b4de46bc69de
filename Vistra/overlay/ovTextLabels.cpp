// World text labels: the list, its depth order, and the glyph quads each
// label draws around its projected anchor.
#include "Vistra/overlay/ovTextLabels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovGrSink.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

// Collects labels for one frame and draws them as textured quads around their projected anchors.
// Initialisation comes first, because it supplies the texture access and the font handle that text
// labels copy when added. BeginTextBillboards then empties the list and stores the camera matrix,
// the add calls append, and RenderTextBillboards draws from the deepest label to the nearest. Each
// anchor goes to the painter as a position, while the quads hold only offsets from it in clip
// units.
const char* const kLabelFontTexture = "Common/ui/courier.tga";

namespace {

// Adapts the texture manager to the label interface and answers for a missing manager or a
// negative handle itself: -1, 0 x 0 or null.
class ManagerTextures final : public ILabelTextures
{
public:
  TextureManager* pManager = nullptr;
  int32_t GetHandle(const char* pName) override { return pManager ? pManager->GetTextureHandle(pName) : -1; }
  void GetSize(int32_t h, int32_t& nWidth, int32_t& nHeight) override
  {
    int32_t nLevels = 0;
    nWidth = nHeight = 0;
    if (pManager && h >= 0)
      pManager->GetTextureSize(h, &nWidth, &nHeight, &nLevels);
  }
  vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t h) override
  {
    return pManager && h >= 0 ? pManager->GetDeviceTexture(h) : nullptr;
  }
};

struct LabelState
{
  std::vector<TextLabel> labels;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t nFont = -1;
  // May point at the manager member below, which is valid because the state is a function static
  // that never moves.
  ILabelTextures* pTextures = nullptr;
  ManagerTextures manager;
};

LabelState& Labels()
{
  static LabelState s_State;
  return s_State;
}

// The glyph grid of the font texture, in texture and clip units.
struct GlyphGrid
{
  // cu and cv are the size of one cell in texture coordinates, gw and gh its size in clip units.
  float cu = 0, cv = 0, gw = 0, gh = 0;
  int32_t nPerRow = 1;
};

void Project(const float m[16], const float p[3], float out[3])
{
  float c[4];
  for (int32_t i = 0; i < 4; ++i)
    c[i] = p[0] * m[i] + p[1] * m[4 + i] + p[2] * m[8 + i] + m[12 + i];
  // A w of zero is replaced by 1 so that the division stays finite.
  const float w = c[3] != 0.0f ? c[3] : 1.0f;
  out[0] = c[0] / w;
  out[1] = c[1] / w;
  out[2] = c[2] / w;
}

void Corner(IGrSink& gr, float x, float y, float u, float v)
{
  gr.TexCoord(u, v);
  gr.Vertex(x, y, 0.0f);
}

// Two triangles with (x, y) as the lower left corner. Clip y grows upwards and texture v
// downwards, so the upper corners take v and the lower ones v + cv.
void GlyphQuad(IGrSink& gr, const GlyphGrid& g, float x, float y, float u, float v)
{
  Corner(gr, x, y + g.gh, u, v);
  Corner(gr, x + g.gw, y + g.gh, u + g.cu, v);
  Corner(gr, x, y, u, v + g.cv);
  Corner(gr, x + g.gw, y + g.gh, u + g.cu, v);
  Corner(gr, x + g.gw, y, u + g.cu, v + g.cv);
  Corner(gr, x, y, u, v + g.cv);
}

size_t LineLength(const std::string& text, size_t uAt)
{
  // At the end of the text nothing is found and the length comes out as 0, which EmitText relies
  // on for an empty last line.
  const size_t uEnd = text.find('\n', uAt);
  return (uEnd == std::string::npos ? text.size() : uEnd) - uAt;
}

void EmitText(IGrSink& gr, const GlyphGrid& g, const std::string& text, int32_t nHeight)
{
  const size_t uLines = 1 + size_t(std::count(text.begin(), text.end(), '\n'));
  // Centres the block vertically; y starts at its top and drops by one cell before each line. Half
  // of an odd number of 17 pixel lines ends on half a pixel, and 1 / nHeight is half a pixel in
  // clip units: one line starts at 8.5 + 0.5 = 9 pixels. Half a line's width is always whole, 5
  // pixels per character.
  float y = float(uLines) * g.gh * 0.5f + (uLines % 2 ? 1.0f / float(nHeight) : 0.0f);
  float x = 0.0f;
  bool bLineStart = true;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (bLineStart) {
      y -= g.gh;
      x = -float(LineLength(text, i)) * g.gw * 0.5f;
      bLineStart = false;
    }
    if (i == text.size())
      break;
    const uint8_t c = uint8_t(text[i]);
    if (c == '\n') {
      bLineStart = true;
      continue;
    }
    // Codes without a cell keep their place but show nothing.
    if (c >= 32 && c <= 127) {
      // With 25 cells in a row, "A" (65) is cell 33, which is column 8 of row 1.
      const int32_t nCell = c - 32;
      GlyphQuad(gr, g, x, y, float(nCell % g.nPerRow) * g.cu, float(nCell / g.nPerRow) * g.cv);
    }
    x += g.gw;
  }
}

void EmitImage(IGrSink& gr, ILabelTextures& textures, int32_t nTexture, int32_t nWidth, int32_t nHeight)
{
  int32_t nTexW = 0, nTexH = 0;
  textures.GetSize(nTexture, nTexW, nTexH);
  // Clip space is 2 wide, so the half extent is the texture size over the screen size: 64 pixels
  // on 1280 give 0.05 to each side. An image of unknown size collapses to a point.
  const float hx = float(nTexW) / float(nWidth), hy = float(nTexH) / float(nHeight);
  Corner(gr, -hx, hy, 0, 0);
  Corner(gr, hx, hy, 1, 0);
  Corner(gr, -hx, -hy, 0, 1);
  Corner(gr, hx, hy, 1, 0);
  Corner(gr, hx, -hy, 1, 1);
  Corner(gr, -hx, -hy, 0, 1);
}

GlyphGrid MakeGrid(ILabelTextures& textures, int32_t nFont, int32_t nWidth, int32_t nHeight)
{
  int32_t nTexW = 0, nTexH = 0;
  textures.GetSize(nFont, nTexW, nTexH);
  GlyphGrid g;
  // A font texture not loaded yet draws its cells from a 1 x 1 stand-in.
  g.cu = nTexW > 0 ? float(kLabelGlyphWidth) / float(nTexW) : 0.0f;
  g.cv = nTexH > 0 ? float(kLabelGlyphHeight) / float(nTexH) : 0.0f;
  // At least 1, because EmitText divides by it and an unknown texture size would give 0.
  g.nPerRow = std::max(1, nTexW / kLabelGlyphWidth);
  g.gw = 2.0f * float(kLabelGlyphWidth) / float(nWidth);
  g.gh = 2.0f * float(kLabelGlyphHeight) / float(nHeight);
  return g;
}

// The snapped anchor and the colour are committed before the primitive begins, since the vertices
// carry only offsets and texture coordinates. The projected depth is passed on unsnapped.
void DrawLabel(ICRPainter& painter, ILabelTextures& textures, const TextLabel& label, const GlyphGrid& grid,
               int32_t nWidth, int32_t nHeight)
{
  const LabelState& s = Labels();
  float c[3];
  Project(s.matrix, label.position, c);
  float pos[4] = {0, 0, c[2], 1.0f};
  SnapLabelAnchor(c[0], c[1], nWidth, nHeight, pos[0], pos[1]);
  painter.SetPosition(pos);
  painter.SetColor(label.colour);
  painter.Commit();
  IGrSink& gr = OvGr();
  gr.Begin(3, 2, 1);
  if (label.uKind == 0)
    EmitText(gr, grid, label.text, nHeight);
  else if (label.uKind == 1)
    EmitImage(gr, textures, label.nTexture, nWidth, nHeight);
  gr.Flush();
}

} // namespace

void SnapLabelAnchor(float cx, float cy, int32_t nWidth, int32_t nHeight, float& x0, float& y0)
{
  const int32_t px = int32_t((cx + 1.0f) * float(nWidth) * 0.5f);
  const int32_t py = int32_t((cy + 1.0f) * float(nHeight) * 0.5f);
  // Direct3D 9 has pixel centres at whole coordinates, so stepping back half a pixel puts glyph
  // edges on pixel edges. For a width of 100 and cx 0.013, px is 50 and x0 becomes 49.5 * 2 / 100
  // - 1 = -0.01.
  x0 = (float(px) - 0.5f) * 2.0f / float(nWidth) - 1.0f;
  y0 = (float(py) - 0.5f) * 2.0f / float(nHeight) - 1.0f;
}

void InitTextBillboards(ILabelTextures* pTextures)
{
  LabelState& s = Labels();
  s.pTextures = pTextures;
  s.nFont = pTextures ? pTextures->GetHandle(kLabelFontTexture) : -1;
  s.labels.clear();
  s.labels.reserve(256);
}

void InitTextBillboards(TextureManager* pManager)
{
  // Set before the other overload runs, because that one looks up the font handle through this
  // adapter.
  Labels().manager.pManager = pManager;
  InitTextBillboards(pManager ? &Labels().manager : nullptr);
}

void DoneTextBillboards()
{
  LabelState& s = Labels();
  s.labels.clear();
  s.pTextures = nullptr;
  s.manager.pManager = nullptr;
  s.nFont = -1;
}

void BeginTextBillboards(const float viewProj[16])
{
  LabelState& s = Labels();
  s.labels.clear();
  std::memcpy(s.matrix, viewProj, sizeof(s.matrix));
}

void AddTextBillboard(const float position[3], const char* pText, uint32_t uColour, float fDepth)
{
  TextLabel label;
  std::copy(position, position + 3, label.position);
  label.fDepth = fDepth;
  label.text = pText ? pText : "";
  label.nTexture = Labels().nFont;
  // Reorders 0xAARRGGBB to red, green, blue, alpha: 0x80FF0000 gives 1, 0, 0 and about 0.5.
  const int32_t kShifts[4] = {16, 8, 0, 24};
  for (int32_t i = 0; i < 4; ++i)
    label.colour[i] = float((uColour >> kShifts[i]) & 0xFF) / 255.0f;
  Labels().labels.push_back(std::move(label));
}

void AddTextBillboardRecord(const TextLabel& label) { Labels().labels.push_back(label); }

size_t GetTextBillboardCount() { return Labels().labels.size(); }

void RenderTextBillboards(int32_t nWidth, int32_t nHeight)
{
  LabelState& s = Labels();
  if (s.labels.empty() || !s.pTextures || nWidth <= 0 || nHeight <= 0)
    return;
  // Sorting pointers leaves the list and its strings in place. They hold only while no label is
  // added, as growth may move the records. Labels of equal depth have no fixed order, because
  // std::sort is not stable.
  std::vector<const TextLabel*> order;
  order.reserve(s.labels.size());
  for (const TextLabel& label : s.labels)
    order.push_back(&label);
  std::sort(order.begin(), order.end(), [](const TextLabel* a, const TextLabel* b) { return a->fDepth > b->fDepth; });
  ICRPainter& painter = CRPainter();
  if (!painter.Begin())
    return;
  // Flat over the scene: the labels are never hidden by what they name.
  const bool bZ = painter.GetZEnable();
  painter.SetZEnable(false);
  const GlyphGrid grid = MakeGrid(*s.pTextures, s.nFont, nWidth, nHeight);
  // Not -1, which is itself a possible handle: a first label with -1 must still reach SetImage.
  int32_t nBound = -2; // no texture bound yet
  for (const TextLabel* pLabel : order) {
    if (pLabel->nTexture != nBound) {
      painter.SetImage(s.pTextures->GetDeviceTexture(pLabel->nTexture));
      nBound = pLabel->nTexture;
    }
    DrawLabel(painter, *s.pTextures, *pLabel, grid, nWidth, nHeight);
  }
  // Puts back the depth test setting found after Begin, so the flat drawing does not leak into
  // later use of the painter.
  painter.SetZEnable(bZ);
  painter.End();
}

} // namespace Vistra
