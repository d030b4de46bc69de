// The water of the terrain's patches as the drawing reads it: one vertex
// buffer with the water height and depth of every patch's 5 x 5 tile
// corners, in a tiled patch order that keeps aligned 2 x 2 and 4 x 4
// blocks contiguous, and one growable index buffer with the shore
// triangles of each patch in a range of its own. Both are managed and
// survive device resets. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/render/reBWList.h"
#include "Vistra/render/reBuffers.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

// A patch's shore triangles in the water index buffer; count 0 = none.
struct PatchWaterRange
{
  uint32_t uFirst = 0, uCount = 0, uSpare = 0;
};

class WaterBuffers
{
public:
  static constexpr uint32_t kGrowth = 10240; // indices at least per growth

  ~WaterBuffers() { Release(); }
  void Create(int32_t nRows, int32_t nColumns);
  // The caller has given every range back first.
  void Release();

  static int32_t TiledIndex(int32_t nColumns, int32_t c, int32_t r);
  int32_t TiledIndex(int32_t c, int32_t r) const { return TiledIndex(m_nColumns, c, r); }
  void FillPatchVertices(int32_t c, int32_t r, const Pelgin::Terrain& terrain);
  void BuildPatchIndices(int32_t c, int32_t r, const Pelgin::Terrain& terrain, PatchWaterRange& range);
  void ReleaseRange(PatchWaterRange& range);

  // The shore triangles of one patch, patch-local indices 0..24.
  static void ShoreIndices(int32_t c, int32_t r, const Pelgin::Terrain& terrain, std::vector<uint16_t>& out);

  VertexBuffer& GetVertices() { return m_Vertices; }
  IndexBuffer& GetIndices() { return m_Indices; }
  uint32_t GetVertexCount() const { return m_uVertexCount; }
  uint32_t GetIndexTotal() const { return m_Ranges.TotalSize(); }
  const std::vector<uint16_t>& GetCopy() const { return m_Copy; }

private:
  bool Grow(uint32_t uCount, int32_t& nStart);

  int32_t m_nColumns = 0, m_nRows = 0;
  uint32_t m_uVertexCount = 0;
  VertexBuffer m_Vertices{"Terrain water"};
  IndexBuffer m_Indices;
  BWList m_Ranges;
  std::vector<uint16_t> m_Copy; // mirrors the index buffer
  std::vector<uint16_t> m_Scratch;
};

} // namespace Vistra
