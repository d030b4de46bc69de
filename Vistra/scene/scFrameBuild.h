// The build side of a frame: which views-layout view the record shows, its
// viewport, the camera it is seen through and the main and reflection views
// the culling then fills. Build thread only; nothing here touches the device.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Pelgin {
class ViewsLayout;
}

namespace Vistra {

// Views are visited from the last down to 0; each pass through 0 counts one cycle.
void PickNextView(int32_t& nCurrent, int32_t& nCycles, int32_t nViews);
// The viewport of a views-layout box; a side of 0 (or less) takes the main target's.
SceneViewport FitViewport(const Corvel::Box& box, int32_t nTargetWidth, int32_t nTargetHeight);
// "vistra.Occlusion" to the occlusion culler's mode: 1 and 2 kept, anything else off.
int32_t OcclusionCullerMode(int32_t nSetting);

struct FrameBuildInputs
{
  Pelgin::ViewsLayout* pViews = nullptr; // null: the builder's own fixed camera
  // The build holds the game lock, under which the scripts use the layout's
  // cameras: only then does the builder read a view's camera and viewport,
  // and give the camera back fitted.
  bool bGameLock = false;
  int32_t nMainWidth = 0, nMainHeight = 0;
  uint32_t uFrameNumber = 0;
  bool bDeferred = false;
  int32_t nGameTime = 0, nRealTime = 0;   // ms
  int32_t nMapWidth = 0, nMapHeight = 0;  // world units
  ILutRequester* pLut = nullptr;          // where the view's look-up texture requests go
};

class FrameBuilder
{
public:
  FrameBuilder();
  // Prepares the frame's record: view index, viewport, camera, parameters, main and reflection views.
  void Build(SceneFrame& frame, const FrameBuildInputs& in);

  // The camera used without a views layout.
  Camera& FixedCamera() { return m_FixedCamera; }
  int32_t GetCurrentView() const { return m_nCurrentView; }
  int32_t GetViewCycles() const { return m_nViewCycles; }
  const Camera& GetCullCamera() const { return m_CullCamera; }
  const ClipVolume& GetClipVolume() const { return m_ClipVolume; }
  const Corvel::Vec3F& GetCameraPos() const { return m_vCameraPos; }
  float GetBillboardDistance() const { return m_fBillboardDistance; }
  float GetMinScreenSizeForOBB() const { return m_fMinScreenSizeForOBB; }

private:
  void SetupCamera(Camera& camera, const Corvel::Box& box, const FrameBuildInputs& in);
  void SetupParams(SceneFrame& frame, const FrameBuildInputs& in, Camera& camera, Pelgin::SceneParams* pSource);
  void PrepareMainView(SceneFrame& frame, const FrameBuildInputs& in, Pelgin::SceneParams* pSource);
  void PrepareReflectionView(SceneFrame& frame, const FrameBuildInputs& in);

  // The builder's copy of a layout view, taken while the build holds the
  // game lock; a build without it works on the copy and leaves the view alone.
  struct ViewCopy
  {
    Camera camera;
    Corvel::Box viewport;
    bool bTaken = false;
  };
  static constexpr int kViewCopies = 2; // the layout's most views

  Camera m_FixedCamera;
  ViewCopy m_Views[kViewCopies];
  Camera m_CullCamera;
  ClipVolume m_ClipVolume;
  Corvel::Vec3F m_vCameraPos;
  Corvel::Mat4F m_mView = Corvel::Mat4Identity(), m_mPrevView = Corvel::Mat4Identity();
  int32_t m_nCurrentView = 0;
  int32_t m_nViewCycles = 1;
  float m_fBillboardDistance = 0.0f, m_fNormalMapRange = 0.0f, m_fMinScreenSizeForOBB = 0.0f;
};

} // namespace Vistra
