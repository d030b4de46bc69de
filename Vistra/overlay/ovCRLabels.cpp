// The screen-space kinds: text labels rendered into a texture of their own
// and progress bars of two named textures, both as quads of exact pixel
// size around the projected position of their object.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crVector.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovGrSink.h"

namespace Vistra {

namespace {

// The anchor: the matrix's translation in clip space after the division by w.
void ProjectAnchor(const float world[16], const CRView& view, float out[4])
{
  const float x = world[12], y = world[13], z = world[14];
  const float* m = view.viewProj;
  const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
  const float k = w != 0 ? 1.0f / w : 1.0f;
  out[0] = (x * m[0] + y * m[4] + z * m[8] + m[12]) * k;
  out[1] = (x * m[1] + y * m[5] + z * m[9] + m[13]) * k;
  out[2] = (x * m[2] + y * m[6] + z * m[10] + m[14]) * k;
  out[3] = 1.0f;
}

// Moves the anchor so that the label's texels sit on whole pixels: its left
// and top edges on pixel edges under the device's D3D9 pixel centres (a
// pixel's centre at whole screen coordinates), so no texel is dropped or
// doubled and the text stays sharp wherever the object stands.
void SnapAnchor(float p[4], int32_t nWidth, int32_t nHeight, float W, float H)
{
  const float fLeft = std::floor((p[0] + 1) * W * 0.5f - float(nWidth) * 0.5f + 0.5f);
  const float fTop = std::floor((1 - p[1]) * H * 0.5f - float(nHeight) * 0.5f + 0.5f);
  p[0] = (fLeft - 0.5f + float(nWidth) * 0.5f) * 2 / W - 1;
  p[1] = 1 - (fTop - 0.5f + float(nHeight) * 0.5f) * 2 / H;
}

float Dist2ToEye(const float world[16], const CRView& view)
{
  const float dx = world[12] - view.eye[0], dy = world[13] - view.eye[1], dz = world[14] - view.eye[2];
  return dx * dx + dy * dy + dz * dz;
}

void ColorFloats(uint32_t c, float fAlphaScale, float out[4])
{
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f * fAlphaScale;
}

std::vector<std::string> SplitLines(const std::string& text)
{
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

} // namespace

void DrawScreenQuad(float x0, float x1, float y0, float y1, float u0, float u1)
{
  IGrSink& gr = OvGr();
  gr.Begin(3, 2, 1);
  const float kCorners[6][3] = {{x0, y1, 0}, {x0, y0, 1}, {x1, y1, 0}, {x1, y1, 0}, {x0, y0, 1}, {x1, y0, 1}};
  for (int32_t i = 0; i < 6; ++i) {
    const bool bLeft = (i == 0 || i == 1 || i == 4);
    gr.TexCoord(bLeft ? u0 : u1, kCorners[i][2]);
    gr.Vertex(kCorners[i][0], kCorners[i][1], 0.0f);
  }
  gr.Flush();
}

float BarFade(float fDist2, float fLimit)
{
  const float f4 = 4.0f * fLimit * fLimit, f1 = fLimit * fLimit;
  if (f4 <= f1)
    return fDist2 <= f1 ? 1.0f : 0.0f;
  return std::clamp((f4 - fDist2) / (f4 - f1), 0.0f, 1.0f);
}

bool LayoutText(IFontFace& face, const std::string& text, int32_t& nWidth, int32_t& nHeight,
                std::vector<uint32_t>* pPixels)
{
  nWidth = nHeight = 0;
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<Corvel::Box> boxes;
  int32_t w = 0, h = 0;
  for (const std::string& line : lines) {
    const Corvel::Box box = face.Measure(line.empty() ? " " : line.c_str());
    if (box.max.x - box.min.x <= 0 || box.max.y - box.min.y <= 0)
      return false;
    boxes.push_back(box);
    w = std::max(w, box.max.x - box.min.x);
    h += box.max.y - box.min.y;
  }
  // A script's text can be any length: a label past the largest texture
  // side gets no texture rather than an allocation of that size.
  if (w > kMaxLabelSide || h > kMaxLabelSide)
    return false;
  nWidth = w;
  nHeight = h;
  if (!pPixels)
    return true;
  pPixels->assign(size_t(w) * size_t(h), 0);
  int32_t nRow = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t lw = boxes[i].max.x - boxes[i].min.x, lh = boxes[i].max.y - boxes[i].min.y;
    // Centred; an odd spare pixel goes to the right.
    const int32_t nLeft = (w - lw) / 2;
    face.Render(lines[i].c_str(), pPixels->data() + size_t(nRow) * w + nLeft, w * 4, lh);
    nRow += lh;
  }
  return true;
}

TextCR::~TextCR()
{
  // The frame builder destroys labels whose objects left the world.
  DropCRTexture(m_pTexture);
}

void TextCR::Update()
{
  if (!ReadCommon())
    return;
  const std::string text = m_pObject->GetString("text", "");
  const std::string font = m_pObject->GetString("font", "droid, 10");
  if (font != m_Font) {
    m_Font = font;
    m_bFontChanged = true;
  }
  if (text != m_Text) {
    m_Text = text;
    m_bTextChanged = true;
  }
  m_uColor1 = uint32_t(m_pObject->GetInt("color1"));
  m_uColor2 = uint32_t(m_pObject->GetInt("color2"));
  m_bDepthTest = m_pObject->GetBool("ztest");
  m_pObject->GetWorldMatrix(m_World);
}

void TextCR::BuildTextTexture()
{
  std::vector<uint32_t> pixels;
  ++m_nBuilds;
  if (!m_pFace || !LayoutText(*m_pFace, m_Text, m_nWidth, m_nHeight, &pixels))
    return;
  if (m_pTexture)
    m_pTexture->Release();
  m_pTexture = CRPainter().CreateTexture(m_nWidth, m_nHeight);
  vd3d::D3DLOCKED_RECT locked;
  if (!m_pTexture || m_pTexture->LockRect(0, &locked, nullptr, 0) != vd3d::S_OK)
    return;
  for (int32_t y = 0; y < m_nHeight; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, &pixels[size_t(y) * m_nWidth],
                size_t(m_nWidth) * 4);
  m_pTexture->UnlockRect(0);
}

void TextCR::Draw()
{
  ICRPainter& painter = CRPainter();
  if (m_bFontChanged) {
    m_pFace = painter.GetFace(m_Font);
    m_bTextChanged = true;
    m_bFontChanged = false;
  }
  // The texture follows a change even while the label is too far to show.
  if (m_bTextChanged && m_pFace) {
    BuildTextTexture();
    m_bTextChanged = false;
  }
  const CRView& view = GetCodeRenderableView();
  const float fLimit = float(int32_t(Pelgin::Var::vistra::CRTextDistance));
  if (Dist2ToEye(m_World, view) > fLimit * fLimit || m_Text.empty() || view.nWidth <= 0 || view.nHeight <= 0)
    return;
  if (!painter.Begin())
    return;
  const float W = float(view.nWidth), H = float(view.nHeight);
  const float a = float(m_nWidth) / W, b = float(m_nHeight) / H;
  float p[4], c[4];
  ProjectAnchor(m_World, view, p);
  SnapAnchor(p, m_nWidth, m_nHeight, W, H);
  painter.SetZEnable(m_bDepthTest);
  const float shadow[4] = {p[0] + 2 / W, p[1] - 2 / H, p[2], 1};
  painter.SetImage(m_pTexture);
  painter.SetPosition(shadow);
  ColorFloats(m_uColor2, 1.0f, c);
  painter.SetColor(c);
  painter.Commit();
  DrawScreenQuad(-a, a, -b, b, 0, 1);
  painter.SetPosition(p);
  ColorFloats(m_uColor1, 1.0f, c);
  painter.SetColor(c);
  painter.Commit();
  DrawScreenQuad(-a, a, -b, b, 0, 1);
  painter.End();
}

void ProgressBarCR::Update()
{
  if (!ReadCommon())
    return;
  ICRObject& o = *m_pObject;
  m_bDepthTest = o.GetBool("ztest");
  m_nProgress = o.GetInt("progress");
  m_BackName = o.GetString("back_texture", "");
  m_ProgressName = o.GetString("progress_texture", "");
  m_nWidth = o.GetInt("width");
  m_nHeight = o.GetInt("height");
  m_uColor1 = uint32_t(o.GetInt("color1"));
  m_uColor2 = uint32_t(o.GetInt("color2"));
  m_Offset = o.GetOffset();
  // A bar without "offset" sits on its anchor rather than far off screen.
  if (m_Offset.x == int32_t(0x80000000) || m_Offset.y == int32_t(0x80000000))
    m_Offset = Corvel::Point(0, 0, Corvel::InvalidZ);
  o.GetWorldMatrix(m_World);
}

void ProgressBarCR::Draw()
{
  ICRPainter& painter = CRPainter();
  const CRView& view = GetCodeRenderableView();
  m_pBack = painter.LookupTexture(m_BackName);
  m_pProgress = painter.LookupTexture(m_ProgressName);
  if (!m_pBack || !m_pProgress || view.nWidth <= 0 || view.nHeight <= 0)
    return;
  const float fLimit = float(int32_t(Pelgin::Var::vistra::CRTextDistance));
  const float fDist2 = Dist2ToEye(m_World, view);
  if (fDist2 > 4 * fLimit * fLimit || !painter.Begin())
    return;
  const float fFade = BarFade(fDist2, fLimit);
  const float W = float(view.nWidth), H = float(view.nHeight);
  const float a = float(m_nWidth) / W, b = float(m_nHeight) / H;
  const float ox = float(m_Offset.x) / W, oy = float(m_Offset.y) / H;
  const float u = float(m_nProgress) * 0.01f, e = (float(m_nProgress) * 0.02f - 1) * a;
  float p[4], c[4];
  ProjectAnchor(m_World, view, p);
  const bool bKeptZ = painter.GetZEnable();
  painter.SetZEnable(m_bDepthTest);
  const float shadow[4] = {p[0] + 2 / W, p[1] - 2 / H, p[2], 1};
  painter.SetImage(m_pBack);
  painter.SetPosition(shadow);
  ColorFloats(m_uColor2, fFade, c);
  painter.SetColor(c);
  painter.Commit();
  DrawScreenQuad(ox - a, ox + a, oy - b, oy + b, 0, 1);
  painter.RestartPass();
  painter.SetPosition(p);
  painter.SetImage(m_pProgress);
  ColorFloats(m_uColor1, fFade, c);
  painter.SetColor(c);
  painter.Commit();
  // The strip crops its texture rather than squeezing it.
  DrawScreenQuad(ox - a, ox + e, oy - b, oy + b, 0, u);
  painter.SetZEnable(bKeptZ);
  painter.End();
}

} // namespace Vistra
