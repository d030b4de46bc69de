// The shadow maps' render targets: the sun's map, the map the shadowed
// lights share, and the screen-sized mask the sun's cascades resolve into.
// The targets are rebuilt whenever a size, the exponential-map setting, the
// screen, the deferred-shadow setting or the device changes; their storage
// steps down from a hardware depth texture to a float colour target to
// plain colour, as far as the device can go. Render thread only.
#pragma once

#include <cstdint>

#include "Vistra/render/reShadowSupport.h"

namespace Vistra {

class RenderDevice;
class ShadowBias;

// How the depth is stored, as CreateTargets chose it.
enum ShadowStorage : int32_t
{
  kShadowHardwareDepth = 0, // depth texture sampled with comparison
  kShadowFloatColour = 1,   // depth written to an R32F / R16F colour target
  kShadowVendorDepth = 2,   // "DF24" / "DF16" depth texture
};

class ShadowMap
{
public:
  explicit ShadowMap(RenderDevice& device);
  ~ShadowMap();
  ShadowMap(const ShadowMap&) = delete;
  ShadowMap& operator=(const ShadowMap&) = delete;

  // Rebuilds the targets when anything they depend on changed; run at the
  // start of every rendered frame.
  void CreateTargets();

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

  RenderDevice& m_Device;
  ShadowMapTargets m_Targets;
  int32_t m_nEsm = 0;
  uint32_t m_uResetCount = 0;
};

} // namespace Vistra
