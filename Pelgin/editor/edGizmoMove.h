// The move gizmo: three axis arrows and three plane squares at the
// selection's centre, in world axes or the single selected object's own.
// A drag moves the selection (or the terrain prefab) along the grabbed axis
// or within the grabbed plane, snapping as the editor snaps; the release
// leaves one move operation.
#pragma once

#include "Pelgin/editor/edGizmo.h"

namespace EDIT {

class GizmoMoveBrush final : public IGizmoBrush
{
public:
  enum Hit : int32_t { kX, kY, kZ, kXY, kXZ, kYZ, kHitCount };

  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override {}
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  void Draw(const Vec3F& centre) override;
  bool IsHandleActive() override;
  void Update() override;

  void Rebuild(bool bLocal, bool bFiltered = false) override;
  // Moves the selection (or prefab) and the centre by the delta (world units).
  void ApplyMove(const Corvel::Point& delta);
  // Script side: the move as one undo step, the drop onto the terrain, the toggle.
  void ScriptMove(const Corvel::Point& delta);
  void SetOnTerrain();

  const Vec3F& GetAxis(int32_t i) const { return m_Axes[i]; }
  bool GetHit(int32_t i) const { return m_bHit[i]; }

private:
  void RecordStart();
  // Picks with exact or enlarged triangles; sets the hit flags and the grabbed point.
  bool HitTest(const Vec3F& eye, const Vec3F& dir, bool bEnlarged, Vec3F& grabbed);
  bool AxisPoint(const Vec3F& eye, const Vec3F& dir, int32_t nAxis, Vec3F& out) const;
  bool PlanePoint(const Vec3F& eye, const Vec3F& dir, int32_t nPlane, Vec3F& out) const;
  bool PlaneHit(const Vec3F& eye, const Vec3F& dir, int32_t nPlane, bool bEnlarged, Vec3F& hit) const;

  std::vector<Corvel::Point> m_Start;
  Pelgin::Terrain* m_pTerrain = nullptr;
  Vec3F m_GrabOffset;
  Vec3F m_Axes[3];
  GizmoAxisHandle m_Handles[3];
  PointList m_Lines[6];  // two cross lines at each arrow's tip, in axis order
  PointList m_Squares[3];  // XY, XZ, YZ
  Vec3F m_SquareCentres[3];
  float m_fSquareRadius = 0.0f;
  Corvel::PlaneF m_Planes[3];
  bool m_bHit[kHitCount] = {};
};

} // namespace EDIT
