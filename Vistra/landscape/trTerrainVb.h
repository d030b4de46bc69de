// The buffers every terrain patch shares: the static patch grids, the patch
// strip, the water tile grid and pattern, the four vertex declarations, and
// the pool of per-patch slots (heights and normals, four bytes a vertex)
// refilled around the camera. One set lives from the first terrain
// renderer to the last (reference counted); slots are in the default pool
// and come back empty after a device reset. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Vistra/render/reBuffers.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

constexpr uint32_t kPatchVertices = 289;      // 17 x 17
constexpr uint32_t kPatchStripIndices = 574;  // one strip with degenerate joins
constexpr uint32_t kWaterGridVertices = 400;  // 16 patches of 5 x 5
constexpr uint32_t kWaterTileIndices = 1536;  // 16 patches of 32 triangles
constexpr uint32_t kPatchStaticBytes = 4624 + 2312 + 6400 + 1148;

// The strip over one patch's 17 x 17 vertices, lower row first.
void BuildPatchStripIndices(uint16_t (&out)[kPatchStripIndices]);
// The part of that strip drawing rows [nFirst, nEnd) of cells (0 <= nFirst
// < nEnd <= 16): its first index and triangle count. Its triangles are
// the full strip's own, in the same order and winding.
struct StripRange
{
  uint32_t uStart = 0, uTriangles = 0;
};
StripRange PatchStripRows(int32_t nFirst, int32_t nEnd);
// The rows of cells of the patch with its first corner at (x0, y0) that
// come nearer than fRadius to (x, y) on the ground, all in metres, as
// [first, end); an empty range when none does.
std::pair<int32_t, int32_t> PatchRowsWithin(float x0, float y0, float x, float y, float fRadius);
// The triangle list over the water tile grid's 16 blocks.
void BuildWaterTileIndices(uint16_t (&out)[kWaterTileIndices]);
// A patch's 289 stream-1 values: height split over blue (high) and alpha
// (low), the normal's x and y in red and green.
void FillPatchVertices(int32_t c, int32_t r, const Pelgin::Terrain& terrain, uint32_t* pOut);
// The normal bytes of a height sample, neighbours one cell away, the sample
// itself standing in past the terrain's edges.
void PatchNormalBytes(const Pelgin::Terrain& terrain, int32_t x, int32_t y, uint8_t& nx, uint8_t& ny,
                      uint8_t* pNz = nullptr);

// The slots of per-patch vertex data around the camera.
class PatchSlotPool
{
public:
  // Radius from the settings (metres) and the slot count it gives.
  static int32_t RadiusFromSettings();
  static int32_t SlotCount(int32_t nRadius);

  void Create(int32_t nRadius);
  void SetPatchGrid(int32_t nColumns, int32_t nRows) { m_nColumns = nColumns, m_nRows = nRows; }
  // After a reset: every slot free with a fresh buffer.
  bool CreateBuffers();
  // Before a reset: buffers gone, the patch map empty.
  void ReleaseBuffers();
  void Destroy();

  // Per frame on the render thread with the main camera in metres.
  void Update(float cx, float cy, const Pelgin::Terrain& terrain);
  VertexBuffer* Get(int32_t c, int32_t r);
  void Invalidate(int32_t c, int32_t r);

  int32_t GetRadius() const { return m_nRadius; }
  int32_t GetCount() const { return int32_t(m_Slots.size()); }
  int32_t GetKey(int32_t nSlot) const { return m_Slots[size_t(nSlot)]->nKey; }
  bool IsFilled(int32_t nSlot) const { return m_Slots[size_t(nSlot)]->bFilled; }
  int32_t FindSlot(int32_t c, int32_t r) const;
  // Slot buffers written since the pool was made (tests and benchmarks).
  uint32_t GetFillCount() const { return m_uFills; }

private:
  struct Slot
  {
    int32_t nKey = -1;
    bool bFilled = false;
    VertexBuffer buffer{"VBSlot's vb (terrain)"};
  };
  struct Candidate
  {
    float fDistSq;
    int32_t nSlot;
  };
  float SquareDistSq(int32_t c, int32_t r, float cx, float cy) const;
  void BuildCandidates(float cx, float cy);
  void Fill(Slot& slot, int32_t c, int32_t r, const Pelgin::Terrain& terrain);

  int32_t m_nRadius = 0;
  int32_t m_nColumns = 0, m_nRows = 0;
  std::vector<std::unique_ptr<Slot>> m_Slots;
  std::unordered_map<int32_t, int32_t> m_Map; // patch key -> slot
  std::vector<Candidate> m_Candidates;
  int32_t m_nNextCandidate = -1;
  uint32_t m_uFills = 0;
};

// The shared buffers and declarations.
struct TerrainPatchBuffers
{
  VertexBuffer gridTex{"Terrain patch grid"};
  VertexBuffer gridPos{"Terrain patch positions"};
  VertexBuffer waterGrid{"Terrain water tiles"};
  IndexBuffer strip;
  IndexBuffer waterTiles;
  vd3d::IDirect3DVertexDeclaration9* pDeclTex = nullptr;   // splatted patches
  vd3d::IDirect3DVertexDeclaration9* pDeclPos = nullptr;   // baked patches
  vd3d::IDirect3DVertexDeclaration9* pDeclLod = nullptr;   // LOD patches
  vd3d::IDirect3DVertexDeclaration9* pDeclWater = nullptr; // water tiles
  PatchSlotPool slots;
  int32_t nRefs = 0;
};

// Null until the first renderer made them.
TerrainPatchBuffers* GetTerrainPatchBuffers();
// The first call makes everything; later ones only count.
void CreateTerrainPatchBuffers();
// The last call releases everything.
void DestroyTerrainPatchBuffers();
void UpdatePatchSlots(float cx, float cy, const Pelgin::Terrain& terrain);
VertexBuffer* GetPatchSlotBuffer(int32_t c, int32_t r);
void InvalidatePatchSlot(int32_t c, int32_t r);

// Buffer creation with the engine's failure line and flag.
bool CreateTerrainVertexBuffer(VertexBuffer& out, uint32_t uCount, uint32_t uStride, uint32_t uUsage,
                               uint32_t uPool, int32_t nLine);
bool CreateTerrainIndexBuffer(IndexBuffer& out, uint32_t uCount, uint32_t uUsage, uint32_t uPool, int32_t nLine);

} // namespace Vistra
