// The editor's per-frame drawing: the cursor of the current brush.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edDraw.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edPlaceSingle.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/editor/edPrefabBrush.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edPushRampBrushes.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"

using Corvel::Point;

namespace EDIT {

namespace {

// Cursors of the disc brushes: radii taken from the state by the flag.
struct DiscCursor
{
  bool bInnerOuter;  // true: R and r; false: R and R
  int32_t nStep;     // 0: the objects density
  MarkerStyle style;
};

const DiscCursor kTypeCursor{false, 300, {0xFF00FF00, true, true, 1.0f, 0.0f, 1.0f}};
const DiscCursor kSetCursor{true, 300, {0xFFFFFFFF, true, true, 1.0f, 1.0f, 5.0f}};
const DiscCursor kChangeCursor{true, 300, {0xFFFFFFFF, true, true, 3.0f, 0.0f, 3.0f}};
const DiscCursor kSmoothCursor{false, 300, {0xFFFFFFFF, false, true, 1.0f, 0.3f, 10.0f}};
const DiscCursor kDeleteCursor{false, 100, {0xFFFF0000, false, true, 1.0f, 0.3f, 1.0f}};
const DiscCursor kPlaceCursor{false, 0, {0xFFFFFFFF, false, true, 1.0f, 0.1f, 1.0f}};

void DrawDisc(const Pelgin::Terrain& t, const Point& m, const EditorState& s, const DiscCursor& c)
{
  MarkerStyle style = c.style;
  if (&c == &kChangeCursor && s.BrushHeightChange < 0)
    style.crossLift = 1.0f;
  int32_t nStep = c.nStep ? c.nStep : s.BrushObjectsDensity;
  DrawBrushDisc(t, m, s.OuterRadius, c.bInnerOuter ? s.InnerRadius : s.OuterRadius, nStep, style);
}

void DrawPassCursor(const Pelgin::Terrain& t, const Point& m, const EditorState& s)
{
  MarkerStyle style{0xFF00FF00, true, true, 1.0f, 0.0f, 1.0f};
  DrawBrushDisc(t, m, s.InnerRadius, s.InnerRadius, 75, style);
}

// The vertex to be pushed and the reach of the push, a white ring on the ground.
void DrawPushCircle(const Pelgin::Terrain& t, VertexPushBrush& brush, const Point& cursor, int32_t R)
{
  if (!brush.IsPushing())
    brush.Snap(cursor);
  constexpr int kSegments = 32;
  const Point& c = brush.GetCenter();
  auto at = [&](int k) {
    double a = 2.0 * 3.14159265358979 * k / kSegments;
    return Point(c.x + int32_t(R * std::cos(a)), c.y + int32_t(R * std::sin(a)));
  };
  for (int k = 0; k < kSegments; ++k)
    DrawTerrainLine(t, at(k), at(k + 1), 0xFFFFFFFF);
}

} // namespace

void Editor::Draw()
{
  if (!m_bDrawActive.load())
    return;
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  if (!m_pState->Active)
    return;
  if (IGizmoBrush* pGizmo = GetCurrentGizmo()) {
    pGizmo->Update();
    return;
  }
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  if (!pTerrain)
    return;
  // Between strokes the cursor follows the ground under the pointer from
  // frame to frame: a mouse event may read the cursor record a frame behind
  // the pointer, and a press puts a placed object down where it hangs.
  if (!m_bStroke && m_pBrush && m_pState->Mode == 0)
    m_Cursor = CursorPoint();
  // The push ring shows wherever the vertex is, in or out of the window's focus.
  if (m_pBrush && m_pBrush.Get() == m_Brushes[kVertexPush].Get()) {
    DrawPushCircle(*pTerrain, *static_cast<VertexPushBrush*>(m_pBrush.Get()), m_Cursor,
                   std::clamp(m_pState->OuterRadius, 0, 1 << 24));
    return;
  }
  // Without a window (tests, tools) nothing can be inactive.
  if (Corvel::Terminal::HasWindow() && Corvel::Terminal::IsInactive())
    return;
  if (m_Cursor.x < 0 || m_Cursor.y < 0 || m_Cursor.x >= pTerrain->m_nMapWidth || m_Cursor.y >= pTerrain->m_nMapHeight)
    return;
  DrawCursor(*pTerrain);
}

// Dispatches on the current brush rather than on BrushType: equal type
// values would otherwise pick the wrong row.
void Editor::DrawCursor(const Pelgin::Terrain& t)
{
  const EditorState& s = *m_pState;
  IEditBrush* p = m_pBrush.Get();
  if (p == m_Brushes[kTerrainType] || p == m_Brushes[kCombineBrush])
    DrawDisc(t, m_Cursor, s, kTypeCursor);
  else if (p == m_Brushes[kSetHeight] || p == m_Brushes[kMakePath])
    DrawDisc(t, m_Cursor, s, kSetCursor);
  else if (p == m_Brushes[kChangeHeight] || p == m_Brushes[kTerrainRamp])
    DrawDisc(t, m_Cursor, s, kChangeCursor);
  else if (p == m_Brushes[kSmoothHeight])
    DrawDisc(t, m_Cursor, s, kSmoothCursor);
  else if (p == m_Brushes[kDeleteObjects])
    DrawDisc(t, m_Cursor, s, kDeleteCursor);
  else if (p == m_Brushes[kPlaceObjects])
    DrawDisc(t, m_Cursor, s, kPlaceCursor);
  else if (p == m_Brushes[kPassability])
    DrawPassCursor(t, m_Cursor, s);
  else if (p == m_Brushes[kAddWater] || p == m_Brushes[kRemoveWater])
    DrawPointMarker(t, m_Cursor);
  else if (p == m_Brushes[kSelectPrefab]) {
    static_cast<const SelectPrefabBrush*>(p)->Draw(t);
    DrawPointMarker(t, m_Cursor);
  }
  else if (p == m_Brushes[kSelectObjects])
    static_cast<SelectObjectsBrush*>(p)->Draw(t, m_Cursor);
  else if (p == m_Brushes[kPlaceSingleObject])
    static_cast<PlaceSingleObjectBrush*>(p)->MoveCursorObjects(m_Cursor);
}

} // namespace EDIT
