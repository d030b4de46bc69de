// The terrain's patch quadtree: minimum and maximum heights over the 48 m
// patches, a pyramid of wet and dry flags over the 12 m water tiles, and
// the per-view walk that lists the visible patches with their level of
// detail. The walk runs on the frame builder, one view at a time; the
// updates run on the render thread at frame start, never during a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

class ClipVolume;

// One patch of a view's list; heights and distances in metres.
struct TerrainPatchEntry
{
  enum : uint8_t { kVisible = 1, kShadowRange = 2 };

  int32_t nColumn = 0, nRow = 0;
  float fMinHeight = 0.0f, fMaxHeight = 0.0f;
  float fDistSq = 0.0f;      // ground distance to the patch or LOD block, 0 inside
  uint32_t uClipMask = 0;    // planes still straddled; all for a neighbour entry
  int32_t nLodSize = 1;      // 1, or 2..16 patches per side
  uint8_t uFlags = 0;
};

// What the walk needs of a view.
struct PatchView
{
  const ClipVolume* pVolume = nullptr;
  Corvel::Vec3F cameraPos;  // metres
  Corvel::Vec3F eye;        // the main camera's eye (reflection views)
  float fShadowRange = 0.0f; // metres
  float fReflectionWater = 0.0f; // metres; the plane a reflection view mirrors in
  bool bReflection = false;
  bool bShadow = false; // a shadow map's view: no debug boxes for its patches
};

class TerrainQuadtree
{
public:
  static constexpr uint32_t kNotListed = 0xFFFFFFFFu;

  // Sizes, bounds and water flags for the whole terrain.
  void Init(const Pelgin::Terrain& terrain);
  void Free();

  // Bounds only grow here; a rebuild (Init) shrinks them.
  void UpdateBounds(const Corvel::Box& box);
  void UpdateWaterFlags(const Corvel::Box& box);

  // Fills the list with the patches the view sees.
  void Collect(const PatchView& view, std::vector<TerrainPatchEntry>& list);

  // All three answer true while "vistra.CullReflection" is 0.
  bool IsWaterNearPoint(const Corvel::Point& p) const;
  bool PatchHasWaterFlag(int32_t nRow, int32_t nColumn, int32_t nLodShift, bool bDry) const;
  bool AnyWaterFlagInBox(const Corvel::Box& box, bool bDry) const;

  int32_t GetNodeCount() const { return int32_t(m_Nodes.size()); }
  int32_t GetNodeLevels() const { return m_nLevels; }
  int32_t GetPatchesPerSide() const { return m_nPatchesPerSide; }
  int32_t GetGridSize() const { return m_nGridSize; }
  float GetNodeMax(int32_t n) const { return m_Nodes[size_t(n)].fMax; }
  float GetNodeMin(int32_t n) const { return m_Nodes[size_t(n)].fMin; }
  uint8_t GetTileFlags(int32_t nLevel, int32_t x, int32_t y) const;
  int32_t GetPyramidLevels() const { return m_nPyramidLevels; }

private:
  struct Node
  {
    float fMin = 0.0f, fMax = 0.0f;
    uint8_t uLod = 0;
  };
  struct Visit
  {
    uint32_t uMask;
    int32_t x, y, n;
    bool bParentLod;
  };

  void BuildBounds(int32_t nNode, int32_t x, int32_t y, int32_t n, int32_t nLevel);
  void UpdateNode(int32_t nNode, int32_t x, int32_t y, int32_t n, int32_t nLevel, const int32_t (&cells)[4]);
  void ScanLeaf(Node& node, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
  void VisitNode(int32_t nNode, const Visit& v);
  bool TryLod(int32_t nNode, const Visit& v, uint32_t uMask);
  bool IsVisibleInReflection(const Node& node, int32_t x, int32_t y, int32_t n) const;
  // "vistra.TerrainAABB": the node's box into the debug shapes.
  void DebugNodeBox(const Node& node, const Visit& v, uint32_t uColour) const;
  void AddPatch(int32_t c, int32_t r, int32_t s, uint32_t uMask, float fLo, float fHi);
  TerrainPatchEntry& ListEntry(int32_t c, int32_t r, float fLo, float fHi);
  float BlockDistSq(int32_t c, int32_t r, int32_t s) const;
  uint8_t* TileLevel(int32_t k) { return m_Pyramid[size_t(k)].data(); }
  void OrTile(int32_t x, int32_t y, uint8_t uFlag);
  void RebuildPyramid(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1);
  bool AnyFlagInBlock(int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t nLevel, uint8_t uFlag) const;

  const Pelgin::Terrain* m_pTerrain = nullptr;
  std::vector<Node> m_Nodes;
  int32_t m_nLevels = 0;
  int32_t m_nPatchesPerSide = 0;
  int32_t m_nPatchColumns = 0, m_nPatchRows = 0;
  int32_t m_nSamplesX = 0, m_nSamplesY = 0; // the walk reads no terrain memory
  int32_t m_nGridSize = 0;
  std::vector<uint32_t> m_PatchIndex;
  int32_t m_nTileColumns = 0, m_nTileRows = 0, m_nPyramidLevels = 0;
  std::vector<std::vector<uint8_t>> m_Pyramid;

  // The view being collected.
  const PatchView* m_pView = nullptr;
  std::vector<TerrainPatchEntry>* m_pList = nullptr;
  int32_t m_nCameraColumn = 0, m_nCameraRow = 0;
  int64_t m_nShadowRangeSq = 0;
  float m_LodDistance[4] = {}; // metres, for sizes 2, 4, 8, 16
};

} // namespace Vistra
