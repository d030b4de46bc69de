// The scale gizmo: a small pyramid at the selection's centre. A face is
// grabbed and the mouse dragged up or down scales the selection (or the
// terrain prefab) from its scales at the press; with Alt held at the press
// the positions spread about the centre too. The release leaves one
// operation.
#pragma once

#include "Pelgin/editor/edGizmo.h"

namespace EDIT {

class GizmoScaleBrush final : public IGizmoBrush
{
public:
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override {}
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  void Draw(const Vec3F& centre) override;
  bool IsHandleActive() override { return m_bFaceGrabbed; }
  void Update() override;

  // The drag's factor for a cursor height (-1 top .. +1 bottom) against the press.
  float FactorAt(float fCursorY) const;
  // Sets the scales (and positions with Alt) from the start values and the factor.
  void ScaleStep(float fFactor);
  // editor.GizmoScaleObjects: the selection by percent / 100 as one undo step.
  void ScriptScale(int32_t nPercent);

  float GetFactor() const { return m_fFactor; }
  bool ScalesPositions() const { return m_bScalePositions; }

private:
  void BuildEdges();
  void Snapshot();
  void MovePosition(Pelgin::GameObject& object, size_t i, float fFactor) const;

  std::vector<int32_t> m_StartScales;
  std::vector<Corvel::Point> m_StartPositions;
  float m_fStartPrefabScale = 1.0f;
  Pelgin::Terrain* m_pTerrain = nullptr;
  Vec3F m_Corners[4];
  StripList m_Edges;
  bool m_bFaceGrabbed = false;
  Vec3F m_Face[3];
  Vec3F m_GrabPoint;
  float m_fFactor = 1.0f;
  float m_fPressHeight = 0.0f;
  float m_fPressSpan = 1.0f;
  bool m_bScalePositions = false;
};

} // namespace EDIT
