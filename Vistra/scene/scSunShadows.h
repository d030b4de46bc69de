// The sun's shadow drawn per cascade: the frame builder prepares one shadow
// view per cascade (the camera's copy, the light's snapped view and
// projection, the casters' volume and the texel rectangle of the map it
// uses); the render thread draws each, farthest first, into the sun's map
// and resolves it at once into the screen-sized mask ("whitebuffer") that
// the lighting and the water read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdTypes.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scShadowCascades.h"

namespace Vistra {

class RenderDevice;
class RenderEvents;
class Shader;
class ShadowBias;
class ShadowMap;

// One prepared cascade: a shadow view with its own queue.
struct CascadeView
{
  SceneView view;
  std::unique_ptr<IRenderQueue> pQueue;
  int32_t nRecord = 0;
  int32_t scissor[4] = {}; // texels of the sun's map: left, top, right, bottom
  Corvel::Mat4F shadowView = Corvel::Mat4Identity(), shadowProj = Corvel::Mat4Identity();
  std::vector<TerrainPatchEntry> patches; // the terrain patches that cast into it
  CascadeView();
  ~CascadeView();
};

// The cascades of one frame record. The render side reads only this: the
// records copied when the frame was built and the views prepared with it.
struct SunShadowFrame
{
  std::vector<std::unique_ptr<CascadeView>> views;
  int32_t nPrepared = 0;
  CascadeSet records; // the render copy handed over with the frame
  float fRange = 0.0f;
  uint32_t uMapSize = 0;
  bool bSingle = false; // one view over the sun's range, read directly (no mask)
};

// What a cascade view takes from the main view.
struct CascadeInputs
{
  const SceneView* pMain = nullptr;
  Corvel::Vec3F sunDir;  // from the sun towards the scene
  int32_t nMapSize = 0;  // "vistra.ShadowmapSize"
};

// Sets up the view of build record i: camera copy, light matrices, casters'
// volume, scissor. The record's group value is written back.
void PrepareCascadeView(CascadeSet& build, int32_t i, const CascadeInputs& in, CascadeView& out);

// The direction towards the light the cascades use: the sun direction
// negated, snapped by "vistra.SunDirSnapping".
Corvel::Vec3F CascadeLightDirection(const Corvel::Vec3F& sunDir);

// Texel rectangle of the sun's map a cascade's clip box covers (3 texels to
// spare, limited to the map).
void CascadeScissor(const CascadeRecord& record, const Corvel::Mat4F& cameraView, const Corvel::Mat4F& cameraProj,
                    const Corvel::Mat4F& lightView, const Corvel::Mat4F& lightProj, int32_t rect[4]);

// Clip depth of a view distance under a projection.
float ProjectedDepth(const Corvel::Mat4F& proj, float fDistance);

// Everything the mask drawing needs of the frame being rendered.
struct SunMaskInputs
{
  SceneFrame* pFrame = nullptr;
  SunShadowFrame* pSun = nullptr;
  int32_t nSceneDepth = -1; // the scene's readable depth target
  // Draws the terrain's shadow patches of a cascade with a cull mode; may be empty.
  std::function<void(CascadeView&, int32_t)> drawTerrain;
  // The far objects' billboards under a cascade's terrain patches, and
  // whether it has any (a cascade without queued casters draws for them alone); may be empty.
  std::function<void(CascadeView&)> drawBillboards;
  std::function<bool(const CascadeView&)> hasBillboards;
  const ShadowBias* pBias = nullptr;
  RenderEvents* pEvents = nullptr; // told 3 and 4 around each cascade's casters
};

// The mask cleared to white, then every prepared cascade drawn and applied
// from the farthest; the main view current again afterwards. Answers the
// number of cascades applied.
int32_t RenderSunShadowMask(RenderDevice& device, ShadowMap& shadows, const SunMaskInputs& in);

// Without the mask: the sun's one view drawn into the sun's map (terrain
// and the queue's casters), the map left published in the block with the
// sun's light matrices; the main view current again. Answers whether it
// drew, with the world-to-map lookup the scene's shaders read it through.
bool RenderSingleSunView(ShadowMap& shadows, const SunMaskInputs& in, Corvel::Mat4F& lookup);

// Draws one cascade's map into the mask (DL_Shadow.fx) over the record's
// screen box of the view's box of the mask. fWeight is (i + 1) / (n + 1).
void ApplySunShadowCascade(RenderDevice& device, const CascadeRecord& record, const SceneView& view,
                           const ShadowMap& shadows, int32_t nSceneDepth, const Corvel::Mat4F& lookup, float fWeight,
                           const vd3d::D3DVIEWPORT9& viewBox);
// The frame's box of the screen-sized targets its view draws into.
vd3d::D3DVIEWPORT9 FrameViewBox(const SceneFrame& frame);

// The shadow-mask variant for the maps' storage (hardware depth, float
// colour, vendor depth, exponential).
Shader* GetSunMaskShader(int32_t nStorage, bool bEsm);
// Drops the mask's shader variants (device change, effect reload).
void ReleaseSunMaskShaders();

// Forward frames: the scene darkened where the mask holds shadow.
void ApplySunShadowToScene(RenderDevice& device, int32_t nMask);

} // namespace Vistra
