// The deferred lighting on the render thread: the G-buffer and light-buffer
// targets that follow the main target's size and two settings, the plan of
// light-volume draws a frame's visible lights make (which mesh, how many
// passes, which shader variant, within the "vistra.MaxLights" budget) and
// the light buffer pass that draws it.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/scene/scLightGather.h"

namespace Vistra {

class RenderDevice;
struct SceneView;

namespace Deferred {

// Light-volume meshes by number.
enum LightVolume : int32_t { kQuad = 0, kCubeFace = 1, kSphere = 2, kFan = 3, kBox = 4, kCone = 5 };

// One volume to draw into the light buffer.
struct LightDraw
{
  int32_t nEntry = 0;      // the visible light
  int32_t nPass = 0;       // 0..5 for a shadowed point light's faces
  int32_t nMesh = kSphere;
  int32_t nShadowView = -1; // the frame's view whose camera this pass took, -1 none
  uint32_t uShaderFlags = 0;
  Corvel::Mat4F world = Corvel::Mat4Identity();
};

// The draws of the frame's lights in order. Shadow maps do not exist yet:
// a pass whose light has views takes the view's rotation but draws without
// shadow bits. bMainView adds the SSAO bit when that post-process is on.
void PlanLightDraws(const Lights::LightFrame& frame, bool bMainView, std::vector<LightDraw>& out);

// Render targets: "GBufferNormal", "GBufferDiffuse" (type 2) and
// "DefLightmap"; -1 when absent.
struct Targets
{
  int32_t nNormal = -1, nDiffuse = -1, nLight = -1;
  uint32_t uWidth = 0, uHeight = 0;
  int32_t nType = 0;
};
// At a frame start: deletes all three when the light-map format or the
// light switch changed or the size differs, then makes the missing ones.
void UpdateTargets(RenderDevice& device, Targets& targets, int32_t nType, uint32_t uWidth, uint32_t uHeight);
void ReleaseTargets(RenderDevice& device, Targets& targets);

// What the light buffer pass draws with.
struct LightPassInputs
{
  int32_t nType = 1;
  int32_t nDepthTarget = -1;  // the scene depth bound with the light buffer
  Corvel::Vec4F depthLinearization;
  bool bMainView = true;
};
// Fills "DefLightmap": cleared (white with "vistra.ExpDeferredLighting"),
// then every planned volume. Type 2 without visible lights does nothing.
// Answers the number of volumes drawn.
int32_t RenderLightBuffer(RenderDevice& device, const Targets& targets, const Lights::LightFrame& frame,
                          const LightPassInputs& in);

// The full-screen composition: the scene already in the bound target is
// scaled by the light the buffer holds ("shaders/vistra/deferredshading.fx").
void RenderShading(RenderDevice& device, const Targets& targets, bool bLights);

// A scene depth the light passes can read (an INTZ depth texture), kept at
// the size asked for; answers its target.
int32_t EnsureReadableDepth(RenderDevice& device, int32_t nCurrent, uint32_t uWidth, uint32_t uHeight);

// The vector that turns a depth-buffer value back into a view distance.
Corvel::Vec4F GetDepthLinearization(float fNear, float fFar, float fShadowRange, const Corvel::Mat4F& proj);

} // namespace Deferred
} // namespace Vistra
