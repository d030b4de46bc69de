// The vertex-push brush (one vertex and its surroundings pushed up or down
// by the vertical mouse motion, the cursor hidden meanwhile) and the ramp
// brush (a straight ramp from the press point to the release point,
// previewed on the visible surface while dragging). Each stroke yields one
// height operation.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Pelgin/editor/edBrush.h"

namespace EDIT {

struct EditorState;

class VertexPushBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  explicit VertexPushBrush(const EditorState& state) : m_State(state) {}
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

  bool IsPushing() const { return m_bPushing; }
  const Corvel::Point& GetCenter() const { return m_Center; }
  // The nearest vertex to p becomes the centre, its visible height as z.
  void Snap(const Corvel::Point& p);
  // editor.VertexPushHeight: a new stroke at the centre pushed by the
  // amount; the height operation of it, null without terrain.
  EditOpPtr PushHeight(int32_t nAmount);

private:
  void ResetStroke();
  void PushBy(int32_t nAmount);
  EditOpPtr StrokeOp() const;

  const EditorState& m_State;
  Pelgin::Terrain* m_pTerrain = nullptr;
  StrokeBuffers m_Buf;
  std::vector<float> m_PushWeights;
  int32_t m_nInner = 0, m_nOuter = 0, m_nStrength = 0;
  Corvel::Point m_Center{0, 0};
  int32_t m_nPressX = 0, m_nPressY = 0;  // client cursor at the press
  bool m_bPushing = false;
  Corvel::Box m_Stroke;
};

class TerrainRampBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  explicit TerrainRampBrush(const EditorState& state) : m_State(state) {}
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

  // The press or drag point held 2R inside the map, z the height grid's.
  Corvel::Point RampPoint(const Corvel::Point& p) const;
  const Corvel::Point& GetStart() const { return m_Start; }
  const Corvel::Point& GetEnd() const { return m_End; }

private:
  void Build(bool bFinal);
  void UndoPreview();

  const EditorState& m_State;
  Pelgin::Terrain* m_pTerrain = nullptr;
  StrokeBuffers m_Buf;
  int32_t m_nRadius = 0;
  Corvel::Point m_Start{0, 0}, m_End{0, 0};
  bool m_bActive = false;
  bool m_bBuilt = false;  // the ramp rectangle holds a built ramp
  Corvel::Point m_Triangles[2][3];
  Corvel::Box m_Rect;
};

} // namespace EDIT
