// The scene side of one frame record: its main and reflection views, the
// copy of the scene parameters, its viewport and the view index it shows.
// The build thread fills the record the render thread is not drawing; only
// the side that holds a record touches it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/frame/frSceneParams.h"
#include "Vistra/frame/frFrameParams.h"
#include "Vistra/scene/scLightGather.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/texture/txForcedMaterials.h"

namespace Vistra {

class IRenderQueue;
class SceneRenderObj;

struct SceneViewport
{
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

struct SceneView
{
  enum Kind : int32_t { kMain = 0, kReflection = 1, kShadow = 2 };

  Camera camera;
  ClipVolume volume;     // the camera's frustum
  ClipVolume cullVolume; // the copy the culling reads
  Pelgin::SceneParams* pParams = nullptr;
  uint32_t uClearColor = 0;
  Corvel::Vec3F eye, cameraPos; // metres
  int32_t nKind = kMain;
  uint32_t uFrameNumber = 0;
  int32_t nOcclusionMode = 0, nOcclusionRes = 0;
  float clipPlane[4] = {};
  Corvel::Mat4F view = Corvel::Mat4Identity(), proj = Corvel::Mat4Identity();
  IRenderQueue* pQueue = nullptr; // owned by whoever drives the views; may be null
  int32_t nSlot = 0;              // which of the two frame records the view belongs to
  // Render objects queued into this view, in order (the box stand-ins draw from it).
  std::vector<SceneRenderObj*> queued;
  bool bReflection = false, bShadow = false, bPointShadow = false, bPrepared = true;
  bool bTerrainCollected = false, bCollecting = false, bCollected = false;
  bool bRendering = false, bRendered = false, bDeferred = false;

  // Empties what the view collected and clears its flags (all but the point-shadow one).
  void ResetLists();
};

struct SceneFrame
{
  SceneView mainView, reflectionView;
  Pelgin::SceneParams params;
  StandardParams stdParams;      // the frame's effect parameters, filled by the build
  FrameParamResults paramResults; // shadow range and clear colour of the build
  int32_t nLightCount = 0, nNextLightView = 0, nPointShadowViews = 0;
  Lights::LightFrame lights; // the visible lights and their shadow views
  SceneViewport viewport;
  int32_t rect[4] = {}; // left, top, right, bottom
  int32_t nViewIndex = 0;
  // The volume-light cell and face this frame was built to bake: record,
  // x, y, z, face; record -1 when the frame is no bake view.
  int32_t volumeBakeCell[5] = {-1, 0, 0, 0, 0};
  // The materials of the objects streaming keeps at full size, copied from
  // their models under the game lock; streaming takes them when the frame
  // is handed to the render side.
  std::vector<ForcedMaterials> forcedMaterials;

  SceneFrame()
  {
    reflectionView.nKind = SceneView::kReflection;
    mainView.pParams = reflectionView.pParams = &params;
  }
  // After drawing: both views emptied, no lights.
  void Reset();
};

} // namespace Vistra
