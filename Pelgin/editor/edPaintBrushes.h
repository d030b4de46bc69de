// The brushes that paint terrain layers other than heights: terrain types
// (flat or steep by slope, transitions at the border, thinned by the brush
// pattern), adding and removing water, and forced passability. Each stroke
// ends in one undo record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/editor/edBrushPattern.h"
#include "Pelgin/terrain/terTerrain.h"

namespace EDIT {

struct EditorState;

class TerrainTypeBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  TerrainTypeBrush(const EditorState& state, const BrushPatternList& patterns);
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override { Paint(p); }
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  void Apply() override;

  // The highest type index; -1 before the first attach.
  int32_t GetMaxType() const { return m_nMaxType; }

private:
  void Paint(const Corvel::Point& p);
  void StampCells(const Corvel::Point& a, const Corvel::Point& b);
  uint8_t ChooseType(int32_t x, int32_t y, int32_t& nSecondary) const;
  int32_t BorderType(int32_t x, int32_t y, int32_t nChosen) const;
  bool IsSteep(int32_t x, int32_t y) const;
  int32_t SamplePattern(int32_t x, int32_t y) const;

  const EditorState& m_State;
  const BrushPatternList& m_Patterns;
  Pelgin::Terrain* m_pTerrain = nullptr;
  // Both type grids at the press: the painted one and the queried one.
  std::vector<uint8_t> m_BeforeTypes, m_BeforeQueried;
  std::vector<float> m_CellWeights;
  Corvel::Point m_Previous{kNoTerrainX, 0}, m_Last{kNoTerrainX, 0}, m_PressPoint{kNoTerrainX, 0};
  Corvel::Box m_Stroke;
  float m_fSlopeThreshold = 0.0f;
  int32_t m_nFlatType = 0, m_nSteepType = 0, m_nPressType = 0, m_nRadius = 0, m_nMaxType = -1;
};

class AddWaterBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override { Paint(p); }
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

private:
  void Paint(const Corvel::Point& p);

  Pelgin::Terrain* m_pTerrain = nullptr;
  uint16_t* m_pBeforeWater = nullptr;
  Corvel::Box m_Stroke;
  Corvel::Point m_LastPoint{kNoTerrainX, kNoTerrainX, kNoTerrainX};
};

class RemoveWaterBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point&) override {}
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

private:
  Pelgin::Terrain* m_pTerrain = nullptr;
  uint16_t* m_pBeforeWater = nullptr;
  Corvel::Box m_Stroke;
};

class PassabilityBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  explicit PassabilityBrush(const EditorState& state) : m_State(state) {}
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override { Paint(p); }
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

  // Which forced grid the brush paints (true: passable) and whether it erases.
  bool m_bForcePassable = false;
  bool m_bErase = false;

private:
  void Paint(const Corvel::Point& p);

  const EditorState& m_State;
  Pelgin::Terrain* m_pTerrain = nullptr;
  std::unique_ptr<Pelgin::PassGrid> m_pBeforeImpass, m_pBeforePass;
  Corvel::Box m_Stroke;
};

// Copies both forced grids of the terrain into the two grids (deep copies:
// uniform blocks stay entries); false when either copy fails.
bool CopyForcedGrids(const Pelgin::Terrain& terrain, Pelgin::PassGrid& impass, Pelgin::PassGrid& pass);

} // namespace EDIT
