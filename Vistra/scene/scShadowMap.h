// The shadow maps' render targets: the sun's map, the map the shadowed
// lights share, and the screen-sized mask the sun's cascades resolve into.
// The targets are rebuilt whenever a size, the exponential-map setting, the
// screen, the deferred-shadow setting or the device changes; their storage
// steps down from a hardware depth texture to a float colour target to
// plain colour, as far as the device can go. Render thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "Corvel/core/crVector.h"
#include "Vistra/render/reShadowSupport.h"

namespace Vistra {

class IRenderQueue;
class RenderDevice;
class RenderEvents;
class ShadowBias;
struct StandardParams;

// How the depth is stored, as CreateTargets chose it.
enum ShadowStorage : int32_t
{
  kShadowHardwareDepth = 0, // depth texture sampled with comparison
  kShadowFloatColour = 1,   // depth written to an R32F / R16F colour target
  kShadowVendorDepth = 2,   // "DF24" / "DF16" depth texture
};

// One prepared view's casters as RenderMap draws them.
struct ShadowMapDraw
{
  IRenderQueue* pQueue = nullptr; // its list 0 (and 1 with "vistra.ShadowFromTransparent")
  int32_t scissor[4] = {};        // left, top, right, bottom in texels; left >= right: none
  Corvel::Mat4F cameraView = Corvel::Mat4Identity(), cameraProj = Corvel::Mat4Identity();
  Corvel::Mat4F shadowView = Corvel::Mat4Identity(), shadowProj = Corvel::Mat4Identity();
  std::function<void(int32_t)> drawTerrain; // with the cull mode; empty: no terrain
  const ShadowBias* pBias = nullptr;         // its record 1 gives the terrain's faces
  std::function<void()> drawBillboards;     // the far objects' billboards; empty: none
  RenderEvents* pEvents = nullptr;           // told 3 before the casters and 4 after them
};

class ShadowMap
{
public:
  explicit ShadowMap(RenderDevice& device);
  ~ShadowMap();
  ShadowMap(const ShadowMap&) = delete;
  ShadowMap& operator=(const ShadowMap&) = delete;

  // Rebuilds the targets when anything they depend on changed; run at the
  // start of every rendered frame. A block given has its published map
  // replaced by the new sun map, so that it never keeps a deleted one.
  // True when the targets were made again.
  bool CreateTargets(StandardParams* pPublished = nullptr);

  // Draws one view's casters into entry nWhich (0 sun, 1 lights) and hands
  // the map to the block. While the casters draw, the block's view and
  // projection are the light's; the camera's are back afterwards, the
  // light's kept as its light matrices. fSunRange 0 draws no sun map.
  // False when nothing was drawn.
  bool RenderMap(const ShadowMapDraw& draw, int nWhich, StandardParams& block, float fSunRange);

  // The intermediate target of the exponential blur of the sun's map; -1 none.
  int32_t GetBlurTarget() const { return m_nBlurTarget; }

  const ShadowMapTargets& Targets() const { return m_Targets; }
  int32_t GetEsm() const { return m_nEsm; }
  // Target index of the sun's (0) or the lights' (1) map; -1 none.
  int32_t GetTarget(int nEntry) const { return m_Targets.entries[nEntry & 1].nTarget; }

  // Whether a view's scissor rectangle (left, top, right, bottom) limits
  // the drawing: only a rectangle with width, and only with
  // "vistra.ShadowCSMScissor" on.
  static bool UsesScissor(const int32_t rect[4]);
  // The cull mode the terrain is drawn with into the sun's map, -1 when it
  // is not drawn: with exponential maps always, without culling; else the
  // terrain bias record's faces, unless the terrain casts no shadow.
  static int32_t TerrainCullMode(const ShadowBias* pBias);
  // The exponent exponential maps are written and read with:
  // "vistra.EsmFactor", kept at 10 or below for 16-bit maps (exp(E) past
  // about 11 is no half float).
  static float EsmExponent();

private:
  struct Formats
  {
    vd3d::D3DFORMAT colour = vd3d::D3DFMT_A8R8G8B8;
    vd3d::D3DFORMAT depth = vd3d::D3DFMT_D16;
    uint32_t uDepthKind = 0;
  };

  bool NeedsRebuild() const;
  void MaskSize(int32_t& nWidth, int32_t& nHeight) const;
  void MainSize(int32_t& nWidth, int32_t& nHeight) const;
  Formats ChooseFormats();
  bool ChooseDepthTexture(Formats& f);
  void CreateMask();
  void BlurExponentialMap(int nWhich);
  void ReleaseBlur();

  RenderDevice& m_Device;
  ShadowMapTargets m_Targets;
  int32_t m_nEsm = 0;
  uint32_t m_uResetCount = 0;
  int32_t m_nBlurTarget = -1; // same size and format as the sun's map, with "vistra.Esm" and "vistra.EsmBlur"
};

} // namespace Vistra
