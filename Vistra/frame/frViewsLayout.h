// The game's on-screen views: one normally, two for a split screen. Each
// view holds its camera, its scene parameters and its viewport; the layout
// keeps the current view and the terrain cursor record that picking fills.
// The application makes one layout for the run and publishes it in
// g_pViewsLayout; the script thread, the frame builder and the render thread
// read it. The views themselves never move once the layout exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Corvel/core/crBox.h"
#include "Vistra/camera/camFlyingCam.h"
#include "Vistra/camera/camMaxCam.h"
#include "Vistra/camera/camRtsCam.h"
#include "Vistra/camera/camThirdPerson.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frSceneParams.h"

namespace Pelgin {

class Realm;

// The world points under the cursors, refreshed by the frame side each
// frame; (0, 0, InvalidZ) until a world is shown.
struct TerrainCursor
{
  Realm* pRealm = nullptr;                                // the world picked in
  Corvel::Point cursor{0, 0, Corvel::InvalidZ};            // under the mouse
  Corvel::Point centre{0, 0, Corvel::InvalidZ};            // under the window centre
  Corvel::Point xinputCursor{0, 0, Corvel::InvalidZ};      // under the game-controller cursor
  Corvel::Point eye{0, 0, Corvel::InvalidZ};               // the view's eye
};

// One view: the transform its controller moves, the camera the frames are
// built through (the transform is copied into it each tick), its scene
// parameters, its viewport and its four embedded camera controllers.
struct LayoutView
{
  LayoutView();
  LayoutView(const LayoutView&) = delete;
  LayoutView& operator=(const LayoutView&) = delete;

  Vistra::Transform transform;  // position x NaN until placed
  Vistra::Camera camera;
  SceneParams sceneParams;
  Corvel::Box viewport;  // pixels; empty means the whole render target
  Vistra::FrameController* pController = nullptr;  // under the views lock
  Vistra::RtsCam rtsCam;
  Vistra::MaxCam maxCam;
  Vistra::ThirdPersonCam thirdPersonCam;
  Vistra::FlyingCam flyingCam;

  // The embedded controller of a kind, null for 0 and unknown kinds.
  Vistra::FrameController* GetControllerOfKind(int nKind);
};

// The locks a controller change takes before the views lock, in this order:
// the world-change lock and the script thread's game lock. The shell hands
// them down; without them only the views lock is taken.
struct ViewsLockOrder
{
  void (*pEnterWorldChange)() = nullptr;
  void (*pLeaveWorldChange)() = nullptr;
  // Takes the world-change lock when that needs no wait (held by this thread
  // or free); false leaves it to pEnterWorldChange.
  bool (*pTryEnterWorldChange)() = nullptr;
  // True on the script thread: there the game lock is dropped before the
  // world-change lock is taken, and re-entered once that one is held.
  bool (*pOnScriptThread)() = nullptr;
  void (*pEnterGameLock)() = nullptr;
  void (*pLeaveGameLock)() = nullptr;
};

class ViewsLayout
{
public:
  static constexpr int kMaxViews = 2;

  ViewsLayout();
  ViewsLayout(const ViewsLayout&) = delete;
  ViewsLayout& operator=(const ViewsLayout&) = delete;

  // Clamped to 1..2; views added get a copy of view 0's scene parameters.
  void SetViewCount(int nCount);
  int GetViewCount() const { return m_nCount; }
  // 0 for a negative index, the last view beyond the count; returns count - 1.
  int SetCurrentView(int nIndex);
  int GetCurrentView() const { return m_nCurrent; }
  // The view of the index: below 0 the current one; view 0 when that is
  // not valid or the index is not below the count.
  int ResolveIndex(int nIndex) const;
  LayoutView& GetView(int nIndex) { return m_Views[ResolveIndex(nIndex)]; }
  Vistra::Camera& GetCamera(int nIndex) { return GetView(nIndex).camera; }
  SceneParams& GetSceneParams(int nIndex) { return GetView(nIndex).sceneParams; }
  TerrainCursor& GetTerrainCursor() { return m_Cursor; }
  Corvel::Box& GetViewport(int nIndex) { return GetView(nIndex).viewport; }
  // True for 0 <= index < count, after a negative index became the current one.
  bool IsValidIndex(int nIndex) const;

  // Controllers. The index rule is ResolveIndex's unless a line says otherwise.
  Vistra::FrameController* GetController(int nIndex);
  Vistra::RtsCam& GetRtsCam() { return GetView(-1).rtsCam; }
  Vistra::MaxCam& GetMaxCam() { return GetView(-1).maxCam; }
  Vistra::ThirdPersonCam& GetThirdPersonCam(int nIndex) { return GetView(nIndex).thirdPersonCam; }
  // 1..4, 0 for none or an invalid index (no fallback to view 0).
  int GetControllerKind(int nIndex);
  bool IsControllerKind(int nKind);
  // Deactivates the old controller, passes its lock state on and activates
  // the new one; an invalid index changes nothing.
  void SetViewController(Vistra::FrameController* pController, int nIndex);
  // Kinds above 4 and invalid indices: nothing.
  void SetControllerByKind(int nIndex, int nKind);
  // Stores the box and fits the camera to it; an invalid index: nothing.
  void SetViewport(int nIndex, const Corvel::Box& box);
  void FitCamera(int nIndex);
  // The world build calls it (dt capped at 1 s, false) under the game lock
  // before it builds the frame.
  // Steps the active controllers; unless bKeep copies each view's transform
  // into its camera and rebuilds the camera's matrices.
  void UpdateCameras(float fDt, bool bKeep);
  void LockCamera();
  void UnlockCamera();
  bool IsCameraLocked(int nIndex);
  // Every view without a controller, then each controller's realm end.
  void ResetCameras();
  // The count, then per view the four controllers, the transform and the
  // active kind. A count outside 1..2 read from a save is a persist error.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);

  void SetLockOrder(const ViewsLockOrder& order) { m_LockOrder = order; }
  std::recursive_mutex& GetViewsLock() { return m_ViewsLock; }
  // Distance on the ground plane from the point to the nearest view camera
  // eye, capped at INT32_MAX; -1 if no view has its camera placed.
  int32_t FindNearestView(const Corvel::Point& pt) const;

private:
  LayoutView m_Views[kMaxViews];
  std::atomic<int> m_nCount{0};
  std::atomic<int> m_nCurrent{0};
  TerrainCursor m_Cursor;
  void RestoreController(int nIndex, int nKind);

  std::recursive_mutex m_ViewsLock;
  ViewsLockOrder m_LockOrder;
};

// The run's layout, null before the game is set up and after it ends.
extern std::atomic<ViewsLayout*> g_pViewsLayout;

} // namespace Pelgin
