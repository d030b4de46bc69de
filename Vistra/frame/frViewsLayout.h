// The game's on-screen views: one normally, two for a split screen. Each
// view holds its camera, its scene parameters and its viewport; the layout
// keeps the current view and the terrain cursor record that picking fills.
// The application makes one layout for the run and publishes it in
// g_pViewsLayout; the script thread, the frame builder and the render thread
// read it. The views themselves never move once the layout exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "Corvel/core/crBox.h"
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

struct LayoutView
{
  Vistra::Camera camera;
  SceneParams sceneParams;
  Corvel::Box viewport; // pixels; empty means the whole render target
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
  // Distance on the ground plane from the point to the nearest view camera
  // eye, capped at INT32_MAX; -1 if no view has its camera placed.
  int32_t FindNearestView(const Corvel::Point& pt) const;

private:
  LayoutView m_Views[kMaxViews];
  std::atomic<int> m_nCount{0};
  std::atomic<int> m_nCurrent{0};
  TerrainCursor m_Cursor;
};

// The run's layout, null before the game is set up and after it ends.
extern std::atomic<ViewsLayout*> g_pViewsLayout;

} // namespace Pelgin
