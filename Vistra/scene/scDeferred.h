// The deferred lighting on the render thread: the G-buffer and light-buffer
// targets that follow the main target's size and two settings, the plan of
// light-volume draws a frame's visible lights make (which mesh, how many
// passes, which shader variant, within the "vistra.MaxLights" budget) and
// the light buffer pass that draws it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdTypes.h"
#include "Vistra/scene/scLightGather.h"

namespace Vistra {

class RenderDevice;
class Shader;
struct SceneView;
namespace vd3d {
class IDirect3DBaseTexture9;
}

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

// How a shadowed light pass reads the map its shadow view was drawn into.
struct LightShadowLookup
{
  Corvel::Mat4F lookup = Corvel::Mat4Identity(); // world to map texture (x, y) and depth
  vd3d::IDirect3DBaseTexture9* pMap = nullptr;
  float fEsm = 0.0f; // the exponent of an exponential map, 0 for a depth map
};

// What the light buffer pass draws with.
struct LightPassInputs
{
  int32_t nType = 1;
  int32_t nDepthTarget = -1;  // the scene depth bound with the light buffer
  Corvel::Vec4F depthLinearization;
  bool bMainView = true;
  // The sun: direction towards it (world) and colour; its shadow mask
  // target, -1 when there is none (the sun is unshadowed then).
  Corvel::Vec4F sunDir{0.0f, 0.0f, 1.0f, 0.0f}, sunColor{0.0f, 0.0f, 0.0f, 0.0f};
  int32_t nSunMask = -1;
  // Without a mask: the sun's one map and how to read it (no map: the sun
  // is unshadowed). The type 1 sun light then reads the map itself.
  LightShadowLookup sunShadow;
  // A pass of a light with shadow views: draws view nView's casters into
  // the lights' shadow map and says how to read it; false (or empty) draws
  // the pass unshadowed. The light buffer is bound again afterwards.
  std::function<bool(int32_t nView, LightShadowLookup& out)> renderShadow;
  // A box light with a volume: its baked faces onto the light's shader.
  std::function<void(Shader&, const Lights::VisibleLight&)> bindVolume;
  // The view's box of the screen-sized targets (the G-buffer, the light
  // buffer, the scene); empty: the whole of each.
  vd3d::D3DVIEWPORT9 viewport{0, 0, 0, 0, 0.0f, 1.0f};
};
// Fills "DefLightmap": cleared (white with "vistra.ExpDeferredLighting",
// else black), in type 1 the sun, then every planned volume. Type 2 without
// visible lights does nothing. Answers the number of volumes drawn, or -1
// when the buffer was left alone.
int32_t RenderLightBuffer(RenderDevice& device, const Targets& targets, const Lights::LightFrame& frame,
                          const LightPassInputs& in);
// Type 1: the sun as a full-screen light into the bound light buffer.
void RenderSunLight(RenderDevice& device, const LightPassInputs& in);

// The clouds' shadow over the ground: the offset moves with the wind and
// keeps only its fraction; the vector is (1 / size, offset, strength,
// 1 - strength).
struct CloudState
{
  float fOffset = 0.0f;
  uint32_t uLastMs = 0;
  bool bStarted = false;
};
Corvel::Vec4F AdvanceClouds(CloudState& state, uint32_t uNowMs, int32_t nStrength, int32_t nSpeed, float fSize);

// What the type 2 composition reads besides the G-buffer and light buffer.
struct ShadingExtras
{
  Corvel::Vec4F sunDir{0.0f, 0.0f, 1.0f, 0.0f}, sunColor{0.0f, 0.0f, 0.0f, 0.0f};
  int32_t nSunMask = -1;
  LightShadowLookup sunShadow; // without a mask: the sun's one map
  int32_t nDepthTarget = -1;
  vd3d::IDirect3DBaseTexture9* pClouds = nullptr;
  Corvel::Vec4F clouds{0.001f, 0.0f, 0.0f, 1.0f};
  uint32_t uBackground = 0xFF000000u; // ARGB where the G-buffer holds nothing
  // The depth bound with the target is nDepthTarget's: the pass then shades
  // only where it holds geometry, and the clear gives the rest the background.
  bool bDepthBound = false;
};
// The type 2 composition, one full-screen pass into the bound target: the
// G-buffer's colour lit by the ambient, the sun and (bLights) the light
// buffer ("shaders/vistra/deferredshading.fx"), the background elsewhere.
// The target is cleared to the background when the pass does not write
// every pixel (no shader, "vistra.DSStencilClip", or the far plane's pixels
// left out by the depth test); the clear colour is left at the background.
void RenderShading(RenderDevice& device, const Targets& targets, bool bLights, const ShadingExtras& extras = {});

// The scene's draws inside the deferred pass; an empty one draws nothing.
struct SceneDraws
{
  std::function<void()> gbuffer;      // terrain mode 1, queue list 2, grass into the G-buffer
  std::function<void()> decals;       // queue list 3, normals only
  std::function<void()> selection;    // main view: the selection tag under the mouse, while the stencil holds the scene's
  std::function<void()> shadowMask;   // the sun's shadow mask, once the scene's depth is drawn
  std::function<void()> lightObjects; // type 2: queue list 4, objects that add light themselves
  std::function<void()> compose;      // type 1: terrain mode 2, queue list 4, grass lit
};
struct PassInputs
{
  LightPassInputs light;
  int32_t nSceneTarget = 0;   // the view's colour target
  // With a multisampled view target: a plain colour target of its size and
  // format, and a depth at its sample count (else -1 both). The composition
  // draws at one sample into the first over the G-buffer's depth; its box
  // and that depth then go over into the view's target and the second.
  int32_t nComposeTarget = -1, nSceneDepth = -1;
  uint32_t uClearColor = 0;   // the view's background
  ShadingExtras shading;
};
// The deferred part of a view: the G-buffer with the scene's depth, the
// light buffer, then the composition into the view's target (type 1 draws
// the scene again, type 2 one full-screen pass). The G-buffer and light
// textures are offered to effects as "GBufferNormal", "GBufferDiffuse" and
// "DeferredLight" once they are filled, and withdrawn at the end. Answers
// the number of light volumes drawn.
int32_t RenderPass(RenderDevice& device, const Targets& targets, const Lights::LightFrame& frame,
                   const PassInputs& in, const SceneDraws& draws);

// What a light's shadow rendering added to the device's statistics.
struct LightShadowStats
{
  uint32_t uVertices = 0, uTriangles = 0, uDrawCalls = 0;
};
// What each visible light's shadow rendering added in the last light
// buffer pass, by entry (render thread; zero for lights without shadow).
const std::vector<LightShadowStats>& GetLightShadowStats();

// "vistra.DebugLights": the light's volume (one face of the cube-face
// mesh, "vistra.TestSubdiv" cells a side) scaled by its radius at its
// place, drawn as plain geometry.
void DrawDebugLight(const Lights::VisibleLight& e);
// "vistra.ShowLightStats": the label of a light with shadow views; false
// (no label) for one behind the camera or well off the screen.
bool LightLabelText(const Lights::VisibleLight& e, const Corvel::Mat4F& viewProj, const LightShadowStats& stats,
                    std::string& text);
// The two outline colours of a light's helpers.
void LightHelperColours(const Lights::VisibleLight& e, uint32_t& uFirst, uint32_t& uSecond);
// Between the world labels' begin and their drawing: the labels and, with
// "vistra.ShowAdditionalLightHelpers" (1: lights with shadow views, 2:
// all), the outlines of the frame's lights.
void AddLightOverlays(const Lights::LightFrame& frame, const Corvel::Mat4F& viewProj);

// A scene depth the light passes can read (an INTZ depth texture), kept at
// the size asked for; answers its target.
int32_t EnsureReadableDepth(RenderDevice& device, int32_t nCurrent, uint32_t uWidth, uint32_t uHeight);

// The vector that turns a depth-buffer value back into a view distance.
Corvel::Vec4F GetDepthLinearization(float fNear, float fFar, float fShadowRange, const Corvel::Mat4F& proj);

} // namespace Deferred
} // namespace Vistra
