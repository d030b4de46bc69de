// The stroke machinery the height brushes share (file-private to the editor).
#pragma once

#include <functional>
#include <memory>

#include "Pelgin/editor/edHeightBrushes.h"
#include "Pelgin/terrain/terTerrain.h"

namespace EDIT {

class StrokeHeightBrush : public IEditBrush, public Corvel::CRefCounted
{
public:
  explicit StrokeHeightBrush(const EditorState& state) : m_State(state) {}
  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

protected:
  using Accumulate = std::function<float(float w, float f)>;

  virtual void AllocOwn() {}
  virtual void FreeOwn() {}
  // Copies, zeroed weights, radii, strength and the first stroke rectangle.
  void BeginStroke(const Corvel::Point& p);
  // Weights of a grid of gw x gh cells c units apart along a -> b.
  void Stamp(float* pWeights, int32_t gw, int32_t gh, int32_t c, const Corvel::Point& a, const Corvel::Point& b,
             const Accumulate& fn) const;
  void StampPass(const Corvel::Point& a, const Corvel::Point& b) const;
  bool ClearsForcedPass() const;
  void PaintForcedPass() const;
  // The stroke rectangle in vertices, both ends included; false when empty.
  bool StrokeVertices(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
  // Heights through the water survey; returns the widened rectangle.
  Corvel::Box ReflowWater(const Corvel::Box& seg);
  void Notify(const Corvel::Box& seg) const;
  void WriteHeight(size_t uIndex, float fValue) const;
  static Corvel::Box SegmentBox(const Corvel::Point& a, const Corvel::Point& b, int32_t R);
  // True while the terrain is attached and both ends of the next segment
  // lie on the ground.
  bool CanExtendTo(const Corvel::Point& p) const;
  // Adds the segment from the previous point to p to the stroke's weights,
  // each cell gaining fGain times its falloff (capped at 1), and marks it for
  // clearing forced passability; returns the ground the segment covers.
  Corvel::Box StampSegment(const Corvel::Point& p, float fGain);
  // Re-floods a stamped segment, adds it to the stroke, clears its forced
  // passability and tells the terrain's users.
  void SettleSegment(const Corvel::Box& seg);

  const EditorState& m_State;
  Pelgin::Terrain* m_pTerrain = nullptr;
  StrokeBuffers m_Buf;
  int32_t m_nInner = 0, m_nOuter = 0, m_nStrength = 0;
  Corvel::Point m_Previous{kNoTerrainX, 0}, m_Last{kNoTerrainX, 0};
  Corvel::Box m_Stroke;
  // The forced pass and impass grids at the press, kept only while the
  // stroke may clear them: the height record alone would lose those bits.
  std::unique_ptr<Pelgin::PassGrid> m_pForcePassCopy, m_pForceImpassCopy;
};

} // namespace EDIT
