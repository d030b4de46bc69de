// The prefab selection brush: the designer drags a rectangle on the ground
// whose cells become a terrain prefab. The selection snaps out to whole
// 300-unit cells and its size in cells is shown in the status line.
#pragma once

#include "Pelgin/editor/edBrush.h"

namespace Pelgin {
class Terrain;
}

namespace EDIT {

struct EditorState;

class SelectPrefabBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  explicit SelectPrefabBrush(EditorState& state) : m_State(state) {}
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override {}
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override { SetSelection(m_Press, p); }
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

  // Clips the rectangle of a and b to the map, snaps it out to cells and
  // shows its size.
  void SetSelection(const Corvel::Point& a, const Corvel::Point& b);
  bool IsEmpty() const { return m_CornerMin == m_CornerMax; }
  const Corvel::Point& GetCellMin() const { return m_CellMin; }
  const Corvel::Point& GetCellMax() const { return m_CellMax; }
  const Corvel::Point& GetCornerMin() const { return m_CornerMin; }
  const Corvel::Point& GetCornerMax() const { return m_CornerMax; }
  // The cell grid (below 100 cells a side) and the outline, in red.
  void Draw(const Pelgin::Terrain& terrain) const;

private:
  void ResetCorners();

  EditorState& m_State;
  Corvel::Point m_CornerMin{0, 0}, m_CornerMax{0, 0}, m_CellMin{0, 0}, m_CellMax{0, 0}, m_Press{0, 0};
};

BrushPtr CreateSelectPrefabBrush(EditorState& state);
// The minimap's footprint source: the current editor's prefab corners while
// it holds one. Under the game lock.
bool HeldPrefabFootprint(Corvel::Point (&corners)[4]);

} // namespace EDIT
