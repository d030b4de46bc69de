// The base of the move, scale and rotate gizmos: 3D handles drawn at the
// centre of the selection (or of the terrain prefab while it holds data),
// kept at one size on screen, grabbed with the mouse ray. A gizmo keeps its
// own class filter, which the selection brush's filter functions also set;
// a drag keeps the realm's box-change batch open from the press to the
// release. Everything runs under the global game lock.
#pragma once

#include <vector>

#include "Corvel/core/crStrID.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/editor/edGizmoGeometry.h"

struct lua_State;

namespace Pelgin {
class GameObject;
class ObjList;
}

namespace EDIT {

struct GizmoAxisHandle
{
  PointList shaft;  // triangle strip
  PointList head;   // triangle fan
  Vec3F boundCentre;
  float boundRadius = 0.0f;
};

class IGizmoBrush : public IEditBrush, public Corvel::CRefCounted
{
public:
  IGizmoBrush();
  // Draws the handles around the centre (metres).
  virtual void Draw(const Vec3F& centre) = 0;
  // True while a handle is grabbed.
  virtual bool IsHandleActive() = 0;
  // The per-frame update while the gizmo is the current brush: filter,
  // centre, size, rebuild, draw.
  virtual void Update() = 0;

  // Drops the selected objects the gizmo's filter refuses (they lose their
  // selection flag) and stale entries; returns the editor's selection list,
  // null without an editor.
  Pelgin::ObjList* FilterSelection();
  // Sets the dragging flag and opens the realm's batch.
  void BeginDrag();
  // Rebuilds the handles; local axes only when asked and one object is
  // selected. bFiltered: the selection was filtered just before.
  virtual void Rebuild(bool /*bLocal*/, bool /*bFiltered*/ = false) {}
  // Local axes on: back to world axes; off: local ones when one object is selected.
  void ToggleLocal();
  bool IsLocal() const { return m_bLocal; }

  void SetFilter(std::vector<Corvel::StrID> classes) { m_Filter = std::move(classes); }
  void SetFilterInverted(bool b) { m_bFilterInverted = b; }
  const std::vector<Corvel::StrID>& GetFilter() const { return m_Filter; }
  bool IsFilterInverted() const { return m_bFilterInverted; }
  bool IsDragging() const { return m_bDragging; }
  float GetSize() const { return m_fSize; }
  const Corvel::Point& GetCentre() const { return m_Centre; }

protected:
  // The prefab's position while it holds data, else the selection's centre.
  Corvel::Point ComputeCentre();
  // The per-frame centre: draws a held prefab first.
  Corvel::Point FrameCentre();
  // size = |centre - eye| / const.RenderGizmoScreenDist.
  void UpdateSize(const Corvel::Point& centre);

  Corvel::Point m_Centre{0, 0, Corvel::InvalidZ};
  Pelgin::ObjList* m_pSelection = nullptr;
  bool m_bDragging = false;
  float m_fSize = 1.0f;
  std::vector<Corvel::StrID> m_Filter;
  bool m_bFilterInverted = false;
  bool m_bLocal = false;  // the move and rotate gizmos' local axes
};

// The average visual position of the list's live objects; z only from
// objects that have one, but every entry counts in the divisor.
Corvel::Point GetSelectionCentre(Pelgin::ObjList& list);
// Closes the current realm's batch (unless config.NoPassability is set).
void EndGizmoBatch();
// editor.GizmoMissed(p), errors to the console.
void CallGizmoMissed(const Corvel::Point& p);
// The mouse ray of the current view through the terminal's cursor; with an
// axis and a plane output also the plane through the ray nearest the axis.
void GetMouseRay(Vec3F& eye, Vec3F& dir, const Vec3F* pAxis = nullptr, Corvel::PlaneF* pPlane = nullptr);
void MakeRayAxisPlane(const Vec3F& eye, const Vec3F& dir, const Vec3F& axis, Corvel::PlaneF& out);
// The current view's forward unit vector.
Vec3F GetViewForward();
// The near plane's half width and half height as vectors along right and up.
void GetViewHalfExtents(Vec3F& right, Vec3F& up);

// Sums and differences of positions: x and y always, z only when both
// have one, else none (an object on the ground stays on it).
Corvel::Point AddKeepingGround(const Corvel::Point& a, const Corvel::Point& b);
Corvel::Point SubKeepingGround(const Corvel::Point& a, const Corvel::Point& b);
template <size_t N> bool AnySet(const bool (&flags)[N])
{
  for (bool b : flags)
    if (b)
      return true;
  return false;
}

// The editor's terrain prefab holds data: the gizmos work on it instead.
bool PrefabHoldsData();
// Pushes a finished scripted change onto the editor's undo queue.
void PushGizmoOp(EditOpPtr op);

// The gizmo of the slot (kGizmoMove, kGizmoScale, kGizmoRotate) when it is
// the editor's current brush, else null.
IGizmoBrush* GetCurrentGizmo(int32_t nSlot);
// The current brush when it is one of the three gizmos, else null.
IGizmoBrush* GetCurrentGizmo();
// The selection filter's functions write the same class list and flag into each gizmo.
void SetGizmoFilters(const char* pText);
void SetGizmoFiltersInverted(bool bInverted);
// The gizmos' functions of the table "editor".
void RegisterGizmoLua(lua_State* L);

// Immediate drawing through the overlay sink: kind 4 strip, 5 fan.
enum : int32_t { kGizmoStrip = 4, kGizmoFan = 5 };
void DrawPoints(int32_t nKind, const PointList& points, const Vec3F& centre, uint32_t uColour);
// Every list as a strip in const.SphereColor made opaque.
void DrawStripList(const Vec3F& centre, const StripList& strips);
void DrawStripList(const Vec3F& centre, const StripList& strips, uint32_t uColour);
// Resets the sink's state and turns depth writing on, as every gizmo draw starts.
void BeginGizmoDraw();
void EndGizmoDraw();

} // namespace EDIT
