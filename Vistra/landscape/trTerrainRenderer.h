// What the terrain drawing keeps per realm: the patch grid, the LOD patch
// buffers and their numbering, the water buffers with each patch's shore
// range, the per-view blend ranges and the statistics (order 500). Made and
// destroyed by the terrain scene on the render thread; the shared patch
// buffers are taken for its lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crStats.h"
#include "Vistra/landscape/trTerrainLod.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/landscape/trTerrainWater.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

class TerrainRenderer final : public Corvel::StatsSender
{
public:
  enum Counter { kVisible, kBaked, kShadowRange, kLod2, kLod4, kLod8, kLod16, kCounters };

  TerrainRenderer(const Pelgin::Terrain& terrain, TerrainQuadtree& quadtree);
  ~TerrainRenderer() override;

  void CollectVisiblePatches(const PatchView& view, std::vector<TerrainPatchEntry>& list);
  // The squared blend ranges of the view's terrain passes.
  void BeginView();
  void EndView(const std::vector<TerrainPatchEntry>& list);

  // Edits of a world box, at frame start.
  void InvalidatePatches(const Corvel::Box& box);
  void ApplyHeightChanges(const Corvel::Box& box);
  void ApplyTypeChanges(const Corvel::Box& box) {}
  // Every LOD patch again; returns how many were built.
  int32_t BuildLODPatches();

  uint32_t PrintStats(float fElapsed, uint32_t uFrames, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  int32_t GetPatchColumns() const { return m_nColumns; }
  int32_t GetPatchRows() const { return m_nRows; }
  const LodNumbering& GetLodNumbering() const { return m_Numbering; }
  LodPatchBuffers& GetLodBuffers() { return m_Lod; }
  WaterBuffers& GetWater() { return m_Water; }
  const PatchWaterRange& GetWaterRange(int32_t c, int32_t r) const
  {
    return m_WaterRanges[size_t(r) * size_t(m_nColumns) + size_t(c)];
  }
  float GetSplatRangeSq() const { return m_fSplatRangeSq; }
  float GetPureSplatRangeSq() const { return m_fPureSplatRangeSq; }
  void Count(Counter c, int32_t n = 1) { m_Counters[c] += n; }
  int32_t GetCounter(Counter c) const { return m_Counters[c]; }
  // LOD patches rebuilt by the last box edit.
  int32_t GetLastLodRebuilds() const { return m_nLastLodRebuilds; }

private:
  void BuildPatch(int32_t c, int32_t r);

  const Pelgin::Terrain& m_Terrain;
  TerrainQuadtree& m_Quadtree;
  int32_t m_nColumns = 0, m_nRows = 0;
  LodNumbering m_Numbering;
  LodPatchBuffers m_Lod;
  WaterBuffers m_Water;
  std::vector<PatchWaterRange> m_WaterRanges;
  int32_t m_Counters[kCounters] = {};
  uint32_t m_uBufferBytes = 0;
  float m_fSplatRangeSq = 0.0f, m_fPureSplatRangeSq = 0.0f;
  int32_t m_nLastLodRebuilds = 0;
};

// "%0.2f Mb", "%0.2f Kb" or "%d" of a byte count.
void FormatByteSize(uint32_t uBytes, char* pOut, size_t uSize);

} // namespace Vistra
