// Frame building: view choice, viewport, camera and the two views of a record.
#include "Vistra/scene/scFrameBuild.h"

#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

void PickNextView(int32_t& nCurrent, int32_t& nCycles, int32_t nViews)
{
  if (nCurrent == 0)
    ++nCycles;
  if (--nCurrent < 0)
    nCurrent = std::max(nViews, 1) - 1;
}

SceneViewport FitViewport(const Corvel::Box& box, int32_t nTargetWidth, int32_t nTargetHeight)
{
  int32_t nWidth = std::max(box.max.x - box.min.x, 0);
  int32_t nHeight = std::max(box.max.y - box.min.y, 0);
  SceneViewport v;
  v.x = uint32_t(box.min.x);
  v.y = uint32_t(box.min.y);
  v.width = uint32_t(nWidth ? nWidth : nTargetWidth);
  v.height = uint32_t(nHeight ? nHeight : nTargetHeight);
  return v;
}

int32_t OcclusionCullerMode(int32_t nSetting) { return nSetting == 1 || nSetting == 2 ? nSetting : 0; }

FrameBuilder::FrameBuilder()
{
  static_assert(Pelgin::ViewsLayout::kMaxViews <= kViewCopies, "a copy for each layout view");
  m_FixedCamera.Init();
  for (ViewCopy& copy : m_Views)
    copy.camera.Init();
}

// Fits the camera to the viewport box (an empty one takes the main
// target's proportion) and copies it for the culling.
void FrameBuilder::SetupCamera(Camera& camera, const Corvel::Box& box, const FrameBuildInputs& in)
{
  AspectTargets targets;
  targets.nBackWidth = targets.nSceneWidth = in.nMainWidth;
  targets.nBackHeight = targets.nSceneHeight = in.nMainHeight;
  if (in.nMainWidth > 0 && in.nMainHeight > 0)
    camera.UpdateAspect(box, targets);
  camera.m_fNearZ = Var::NearZ;
  camera.UpdateMatrices();
  if (Var::LockCamera == 0)
    m_CullCamera = camera;
}

// The frame's effect parameters from the view's scene parameters (or the
// frame's own defaults without a layout); the step may move the far plane.
void FrameBuilder::SetupParams(SceneFrame& frame, const FrameBuildInputs& in, Camera& camera,
                               Pelgin::SceneParams* pSource)
{
  FrameParamInputs params;
  params.nTime = in.nGameTime;
  params.nRealTime = in.nRealTime;
  params.nClockGameTime = in.nGameTime;
  params.nMapWidth = in.nMapWidth;
  params.nMapHeight = in.nMapHeight;
  params.fOffsetX = camera.m_fOffsetX;
  params.fOffsetY = camera.m_fOffsetY;
  params.pCamera = &camera;
  params.pLut = in.pLut;
  SetupFrameParams(pSource ? *pSource : frame.params, frame.stdParams, params, frame.paramResults);
}

void FrameBuilder::Build(SceneFrame& frame, const FrameBuildInputs& in)
{
  int32_t nViews = in.pViews ? in.pViews->GetViewCount() : 1;
  PickNextView(m_nCurrentView, m_nViewCycles, nViews);
  Pelgin::LayoutView* pLayoutView = in.pViews ? &in.pViews->GetView(m_nCurrentView) : nullptr;
  ViewCopy* pCopy = pLayoutView ? &m_Views[in.pViews->ResolveIndex(m_nCurrentView)] : nullptr;
  if (pCopy && in.bGameLock) {
    pCopy->camera = pLayoutView->camera;
    pCopy->viewport = pLayoutView->viewport;
    pCopy->bTaken = true;
  }
  // A view never copied yet is seen through the fixed camera.
  if (pCopy && !pCopy->bTaken)
    pCopy = nullptr;
  Corvel::Box box = pCopy ? pCopy->viewport : Corvel::Box{};
  frame.viewport = FitViewport(box, in.nMainWidth, in.nMainHeight);
  frame.nViewIndex = m_nCurrentView;
  frame.rect[0] = int32_t(frame.viewport.x);
  frame.rect[1] = int32_t(frame.viewport.y);
  frame.rect[2] = int32_t(frame.viewport.x + frame.viewport.width);
  frame.rect[3] = int32_t(frame.viewport.y + frame.viewport.height);
  Camera& camera = pCopy ? pCopy->camera : m_FixedCamera;
  SetupCamera(camera, box, in);
  m_mView = m_mPrevView = camera.m_View;
  SetupParams(frame, in, camera, pLayoutView ? &pLayoutView->sceneParams : nullptr);
  // The volume lights would update here; the camera takes the new far plane.
  SetupCamera(camera, box, in);
  // The scripts' conversions (GameToScreen) go through the view's camera as
  // this build fitted it to the view's own viewport.
  if (pCopy && in.bGameLock)
    pLayoutView->camera = camera;
  m_fBillboardDistance = float(in.nMainHeight) * Var::BillboardDistanceModifier / 768.0f;
  m_ClipVolume.BuildFrustum(m_CullCamera);
  m_fNormalMapRange = Var::NormalmapRange;
  PrepareMainView(frame, in, pLayoutView ? &pLayoutView->sceneParams : nullptr);
  PrepareReflectionView(frame, in);
  m_fMinScreenSizeForOBB = float(Var::MinScreenSpaceSizeForOBBFC) * 0.001f;
  frame.nNextLightView = 0;
}

void FrameBuilder::PrepareMainView(SceneFrame& frame, const FrameBuildInputs& in, Pelgin::SceneParams* pSource)
{
  SceneView& v = frame.mainView;
  v.ResetLists();
  v.bPrepared = true;
  v.nKind = SceneView::kMain;
  if (pSource)
    frame.params.CopyFrom(*pSource);
  v.pParams = &frame.params;
  v.camera = m_CullCamera;
  v.volume.BuildFrustum(v.camera);
  v.cullVolume = v.volume;
  v.cameraPos = v.eye = m_CullCamera.m_Transform.position;
  v.view = m_CullCamera.m_View;
  v.proj = m_CullCamera.m_Projection;
  m_vCameraPos = v.cameraPos;
  v.uFrameNumber = in.uFrameNumber;
  v.uClearColor = frame.paramResults.uClearColor;
  v.bDeferred = in.bDeferred;
  v.nOcclusionMode = OcclusionCullerMode(Var::Occlusion);
  v.nOcclusionRes = Var::OcclusionRes;
  // The landscape stand-in is one ground quad: there are no patches to collect.
  v.bTerrainCollected = true;
}

void FrameBuilder::PrepareReflectionView(SceneFrame& frame, const FrameBuildInputs& in)
{
  SceneView& v = frame.reflectionView;
  v.ResetLists();
  v.pParams = &frame.params;
  v.bPrepared = v.bReflection = true;
  v.nKind = SceneView::kReflection;
  v.uFrameNumber = in.uFrameNumber;
  v.bDeferred = in.bDeferred && Var::EnableDeferredReflection != 0;
  v.nOcclusionMode = OcclusionCullerMode(Var::Occlusion);
  v.nOcclusionRes = Var::OcclusionRes;
}

} // namespace Vistra
