// LOD patches: one mesh of 19 x 19 vertices (17 x 17 samples every s cells
// and a lowered skirt ring) for each aligned block of 2, 4, 8 or 16
// patches, numbered size 16 first, then 8, 4 and 2. The buffers are in the
// managed pool and survive device resets; they are rebuilt where heights
// change. Render thread only (script requests wait for the frame start).
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Vistra/render/reBuffers.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

constexpr uint32_t kLodVertices = 361;     // 19 x 19
constexpr uint32_t kLodIndices = 1944;     // 648 triangles
constexpr uint32_t kLodVertexBytes = 16;

struct LodVertex
{
  float x, y;     // metres from the block's first corner
  float z;        // 1/100 m divided by 255
  uint32_t uNormal; // red, green, blue = normal, alpha 0
};

// The first LOD number of each size and the total for K x L patches.
struct LodNumbering
{
  int32_t nColumns = 0, nRows = 0;
  int32_t base[4] = {}; // sizes 2, 4, 8, 16
  int32_t nTotal = 0;

  void Set(int32_t nPatchColumns, int32_t nPatchRows);
  static int32_t SizeIndex(int32_t s) { return s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : 3; }
  // -1 for a block that does not exist.
  int32_t Number(int32_t c, int32_t r, int32_t s) const;
};

void BuildLodIndices(uint16_t (&out)[kLodIndices]);
void FillLodVertices(int32_t c, int32_t r, int32_t s, const Pelgin::Terrain& terrain, LodVertex* pOut);

class LodPatchBuffers
{
public:
  ~LodPatchBuffers() { Release(); }
  // Returns the bytes the buffers take, whatever failed.
  uint32_t Allocate(int32_t nTotal);
  void Release();
  bool Build(int32_t c, int32_t r, int32_t s, int32_t nNumber, const Pelgin::Terrain& terrain);
  // Every block, rows outer; each size only where the smaller one was built.
  int32_t BuildAll(const LodNumbering& numbering, const Pelgin::Terrain& terrain);
  // The blocks of every size that meet the world box; returns how many.
  int32_t BuildBox(const LodNumbering& numbering, const Corvel::Box& box, const Pelgin::Terrain& terrain);
  void Bind(int32_t nNumber);
  int32_t GetCount() const { return int32_t(m_Buffers.size()); }
  bool IsValid(int32_t nNumber) const { return nNumber >= 0 && nNumber < GetCount(); }
  uint32_t GetBuildCount() const { return m_uBuilds; }

private:
  std::vector<VertexBuffer> m_Buffers;
  IndexBuffer m_Indices;
  uint32_t m_uBuilds = 0;
};

} // namespace Vistra
