// The rotate gizmo. Handles: one ring per axis, an outer ring that always
// faces the camera, rods along the axes and a sphere inside for turning
// freely about the screen's axes. Dragging along a ring turns what is
// selected (or the held terrain prefab) about the ring's axis, in whole
// degrees. With world directions on, the vertical ring alone responds and
// the resulting angles are rounded to the allowed headings. Each release
// records one undo operation. Building and drawing the handles take this
// gizmo's own lock.
#pragma once

#include <mutex>

#include "Pelgin/editor/edGizmo.h"

namespace EDIT {

class GizmoRotateBrush final : public IGizmoBrush
{
public:
  enum Hit : int32_t { kX, kY, kZ, kFree, kView, kHitCount };

  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override {}
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  void Draw(const Vec3F& centre) override;
  bool IsHandleActive() override;
  void Update() override;

  void Rebuild(bool bLocal, bool bFiltered = false) override;
  // Turns the sampled selection by the increment (radians) about the axis (metres).
  void ApplyRotation(const Vec3F& axis, float fIncrement);
  // editor.GizmoRotateObjects: one turn (degrees) and one undo step.
  void ScriptRotate(const Corvel::Point& axis, int32_t nDegrees);
  void ToggleWorldDirections();
  // Ctrl pressed during a drag: positions are sampled again.
  void OnCtrlDown();
  // Samples the selection's orientations and positions as a press does.
  void Sample();

  bool IsWorldDirections() const { return m_bWorldDirections; }
  const Vec3F& GetAxis(int32_t i) const { return m_Axes[i]; }
  bool GetHit(int32_t i) const { return m_bHit[i]; }

private:
  void SampleOrientations();
  void SamplePositions();
  void RingDrag(const Vec3F& eye, const Vec3F& dir, const Vec3F& axis, float fRadius);
  bool TestRing(const Vec3F& eye, const Vec3F& dir, const StripList& ring, Vec3F& hit) const;
  void BuildViewRing(const Vec3F& eye);
  Vec3F ToViewPlane(const Vec3F& p) const;
  float Snap(float fRadians) const;
  void FixGroundHeights();
  void Turn(Pelgin::GameObject& object, size_t i, const Corvel::Point& axis, int32_t nOrient, int32_t nPos,
            const Corvel::Point* pAbout);

  std::vector<Corvel::Point> m_UndoAxes;
  std::vector<int32_t> m_UndoAngles;
  std::vector<Corvel::Point> m_UndoPositions;
  Pelgin::Terrain* m_pTerrain = nullptr;
  bool m_bWorldDirections = false;
  Vec3F m_Axes[3];
  PointList m_Rods[3];
  StripList m_Rings[3];
  StripList m_InnerSphere;
  StripList m_ViewRing;
  PointList m_TangentShaft, m_TangentConeA, m_TangentConeB;
  float m_fInnerPick = 0.0f, m_fOuterPick = 0.0f;
  Vec3F m_GrabPoint, m_Tangent, m_DragAxis;
  Vec3F m_LastScreen, m_LastLine, m_StartOffset;
  float m_fLastX = 0.0f, m_fLastY = 0.0f;
  bool m_bHit[kHitCount] = {};
  float m_fOrientAcc = 0.0f;  // radians since the orientations were sampled
  float m_fPosAcc = 0.0f;     // radians since the positions were sampled
  std::vector<Corvel::Point> m_SampledAxes;
  std::vector<int32_t> m_SampledAngles;
  std::vector<Corvel::Point> m_SampledPositions;
  Vec3F m_PressAxes[3];
  float m_fPrefabAngle = 0.0f;  // radians
  bool m_bGroundFixed = false;
  Vec3F m_ViewForward;
};

// The lock of the rotate gizmo's geometry and drawing.
extern std::mutex g_RotateGizmoLock;

} // namespace EDIT
