// The eight kinds of code renderable. Fields hold what the last update read,
// in render units (metres) where they are positions or sizes.
#pragma once

#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/overlay/ovCodeRenderables.h"

namespace Vistra {

class IFontFace;

class SphereCR final : public ICodeRenderable
{
public:
  void Update() override;
  void Draw() override;
  float m_Centre[3] = {}, m_fRadius = 0;
  uint32_t m_uColor = 0;
  bool m_bDepthTest = false;
};

class CircleCR final : public ICodeRenderable
{
public:
  void Update() override;
  void Draw() override;
  float m_Centre[3] = {}, m_fRadius = 0;
  uint32_t m_uColor = 0;
};

class AreaCylinderCR final : public ICodeRenderable
{
public:
  void Update() override;
  void Draw() override;
  float m_Centre[3] = {}, m_fRadius = 0;
  uint32_t m_uColor = 0;
  float m_Rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class OrientationCR final : public ICodeRenderable
{
public:
  void Update() override;
  void Draw() override;
  float m_fSize = 2.0f;
  bool m_bDepthTest = false;
  float m_World[16] = {};
};

class MeshCR : public ICodeRenderable
{
public:
  void Update() override;
  void Draw() override;
  std::vector<Corvel::Point> m_Points;
  std::vector<float> m_Vertices; // 3 a point
  std::vector<uint32_t> m_Colors;
  int32_t m_nPrimKind = 0;
  bool m_bDepthTest = false, m_bDepthWrite = false, m_bSmartDepth = false;
  bool m_bWorldConversion = true;

protected:
  void DrawPass(bool bDepthTest, bool bDepthWrite, bool bHalve);
};

class TerrainRectCR final : public MeshCR
{
public:
  TerrainRectCR() { m_bWorldConversion = false; }
  void Update() override;
  void Draw() override;
};

class TextCR final : public ICodeRenderable
{
public:
  ~TextCR() override;
  void Update() override;
  void Draw() override;
  // Measures the lines and renders them into a new texture.
  void BuildTextTexture();
  vd3d::IDirect3DTexture9* m_pTexture = nullptr; // owned
  IFontFace* m_pFace = nullptr;
  int32_t m_nWidth = 0, m_nHeight = 0;
  std::string m_Text, m_Font;
  uint32_t m_uColor1 = 0, m_uColor2 = 0;
  bool m_bDepthTest = false, m_bFontChanged = false, m_bTextChanged = false;
  float m_World[16] = {};
  int32_t m_nBuilds = 0; // textures built, for statistics
};

class ProgressBarCR final : public ICodeRenderable
{
public:
  void Update() override;
  void Draw() override;
  vd3d::IDirect3DBaseTexture9 *m_pBack = nullptr, *m_pProgress = nullptr; // not owned
  std::string m_BackName, m_ProgressName;
  bool m_bDepthTest = false;
  int32_t m_nProgress = 0, m_nWidth = 0, m_nHeight = 0;
  uint32_t m_uColor1 = 0xFFFFFFFFu, m_uColor2 = 0xFFFFFFFFu;
  Corvel::Point m_Offset{0, 0, Corvel::InvalidZ};
  float m_World[16] = {};
};

// Any thread: the texture (null is ignored) waits for the render thread,
// which releases it at its next draw pass or at shutdown.
void DropCRTexture(vd3d::IDirect3DTexture9* pTexture);

// The largest label texture side, pixels.
constexpr int32_t kMaxLabelSide = 4096;

// The text's lines (split at line feeds) measured and rendered into one
// ARGB buffer, each line centred with a spare odd pixel on the right.
// False (and 0 x 0) when a line measures empty or the label would be
// wider or higher than kMaxLabelSide.
bool LayoutText(IFontFace& face, const std::string& text, int32_t& nWidth, int32_t& nHeight,
                std::vector<uint32_t>* pPixels);

// A quad of the screen-space kinds: six textured vertices through the sink.
void DrawScreenQuad(float x0, float x1, float y0, float y1, float u0, float u1);

// The alpha factor of a bar at squared distance d2 for the limit D.
float BarFade(float fDist2, float fLimit);

} // namespace Vistra
