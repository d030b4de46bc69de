// The lights of one built frame: the registry's active lights that give
// light, measured against the eye (specular and shadow fades), shadow
// casters first, cut to "vistra.MaxLights", with the frame's light shadow
// views handed out and set up as light cameras. Build thread; the render
// thread reads the finished frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scLights.h"

namespace Vistra {

namespace Lights {

struct VisibleLight
{
  LightRecord light; // the record as gathered; its flags may lose bits here
  int32_t m_firstShadowView = -1;
  int32_t m_shadowViewCount = 0;
  float m_shadowFade = 1.0f; // 1: no fade
  float m_specular = 0.0f;
  Corvel::Mat4F m_maskMatrix = Corvel::Mat4Identity();
  int32_t m_cookie = 0; // position among the frame's active slots
};

// One light camera: a spot light, a box light or one cube face of a point light.
struct LightShadowView
{
  Camera camera;
  ClipVolume volume;
  Corvel::Mat4F lightView = Corvel::Mat4Identity(), lightProj = Corvel::Mat4Identity();
  Corvel::Vec3F right, up, forward;
  int32_t nFace = 0;
  bool bUsed = false;
};

// What the main view of a frame gives the gathering.
struct LightEye
{
  Corvel::Vec3F eye;
  Corvel::Mat4F viewProj = Corvel::Mat4Identity();
  const ClipVolume* pVolume = nullptr;
};

struct LightFrame
{
  static constexpr int32_t kMaxEntries = 200, kShadowViews = 96;

  std::vector<VisibleLight> entries; // nCount of them are the frame's
  int32_t nCount = 0;
  std::vector<LightShadowView> views; // kShadowViews once gathered
  int32_t nFirstFreeView = 0;         // views before it serve other shadows

  void Reset() { nCount = 0; }
};

// The statistics counters of the last gathering.
struct LightCounters
{
  std::atomic<int32_t> nShadowLights{0}, nTotal{0}, nShadowPasses{0};
};
LightCounters& GetLightCounters();

void GatherVisibleLights(LightFrame& frame, const LightEye& eye);
void SetupPerspectiveShadowView(const LightEye& eye, LightShadowView& view, const VisibleLight& entry, int32_t nFace);
void SetupBoxShadowView(LightShadowView& view, const VisibleLight& entry);
void AddLightFrustumPlanes(ClipVolume& volume, const LightShadowView& view, float fFar);
// The world-to-mask-texture matrix of a spot or box light.
Corvel::Mat4F ComputeMaskMatrix(const LightRecord& r);

// The statistics line; empty unless forced or "vistra.StatsLights" is on.
// Answers the characters written (the size when it did not fit).
uint32_t PrintLightStats(bool bForce, char* pBuffer, uint32_t uSize);

} // namespace Lights
} // namespace Vistra
