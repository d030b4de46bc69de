// The terrain ambient-occlusion map: one square texture over the map into
// which every occluding object stamps a soft spot the size of its
// footprint. Updated on the render thread, only where objects changed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra::vd3d {
class IDirect3DTexture9;
}

namespace Vistra {

// An occluding object: its position and its footprint box relative to it,
// already scaled (world units).
struct AOOccluder
{
  int32_t x = 0, y = 0;
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};
// Lists the occluders within a world box.
using AOOccluderQuery = std::function<void(const Corvel::Box& box, std::vector<AOOccluder>& out)>;

constexpr int32_t kAOTile = 64;

// Integer diagonal of a footprint, exact on 64-bit sums.
int64_t FootprintDiagonal(int64_t nWidth, int64_t nDepth);
// Stamps one object into a 64 × 64 work tile whose first texel is (X0, Y0)
// of an R-texel map over W world units; overlapping spots keep the larger.
void StampAOSpot(float* pTile, int32_t X0, int32_t Y0, int32_t R, int32_t W, const AOOccluder& o);

class TerrainAOMap
{
public:
  TerrainAOMap() = default;
  TerrainAOMap(const TerrainAOMap&) = delete;
  TerrainAOMap& operator=(const TerrainAOMap&) = delete;
  ~TerrainAOMap() { Release(); }

  // Once a frame: bChanged with the objects' changed box, else an empty
  // box. A new resolution releases the map and computes it whole.
  void Update(bool bChanged, const Corvel::Box& box, int32_t nMapWidth, const AOOccluderQuery& query);
  void Release();
  // The terrain shaders draw the occlusion feature while the map exists.
  bool HasMap() const { return m_pTexture != nullptr; }
  vd3d::IDirect3DTexture9* GetTexture() const { return m_pTexture; }
  int32_t GetResolution() const { return m_nRes; }
  int32_t GetTilesWritten() const { return m_nTilesWritten; }
  // True when a texel within one texel of the world box (engine units)
  // holds occlusion, or may: a tile never written counts as holding some.
  // False without a map.
  bool Reaches(const Corvel::Box& box) const;

private:
  void UpdateTile(int32_t X0, int32_t Y0, int32_t W, const AOOccluderQuery& query);

  vd3d::IDirect3DTexture9* m_pTexture = nullptr;
  int32_t m_nRes = 0;
  std::vector<float> m_Tile;
  std::vector<AOOccluder> m_Found;
  std::vector<uint8_t> m_Held; // per tile, rows of (R + 63) / 64: 1 while any texel may be above 0
  int32_t m_nWorld = 0;        // W of the last update, engine units
  int32_t m_nTilesWritten = 0;
};

} // namespace Vistra
