// Splat layers of the near terrain: per patch and terrain type a soft mask
// (a blurred coverage image of the type grid) kept as a tile of a DXT1
// atlas, and an index list that draws only the cells the type covers. The
// lists are built on the frame-building thread into a staging queue and
// uploaded on the render thread into pooled index buffers of seven sizes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Vistra/render/reBuffers.h"

namespace Vistra::vd3d {
class IDirect3DTexture9;
}
namespace Pelgin {
class Terrain;
}

namespace Vistra {

constexpr int32_t kSplatPools = 7;
constexpr int32_t kSplatAtlasSize = 1024;
constexpr int32_t kSplatFullPatchIndices = 16 * 16 * 6;

// The blurred masks cover radius 0 and 1; larger radii are drawn with 1.
constexpr int32_t kSplatMaxBlur = 1;

// Weights of a (2r + 1)² blur kernel, rows first, summing to about 32768.
std::vector<uint16_t> BuildSplatKernel(int32_t nRadius);

// One DXT1 block of a 4 × 4 group of mask values (nPitch bytes a row),
// with only the green channel carrying the value.
void EncodeSplatBlock(const uint8_t* pSrc, int32_t nPitch, uint8_t out[8]);

// The two triangles of every cell a mask (17 × 17 texels) touches, in the
// patch's vertex numbering; 0 when the list would pass nCapacity.
int32_t BuildSplatIndices(const uint8_t* pMask, int32_t nPitch, uint16_t* pOut, int32_t nCapacity);

// Slots and index capacity of each pool for a splat radius in metres.
struct SplatPoolSizes
{
  std::array<int32_t, kSplatPools> slots{}, capacity{};
};
SplatPoolSizes SplatPoolSizesFor(float fRadius);

// The splat radius: the baked blend end plus one patch.
float SplatRadiusFromSettings();

class TerrainSplats
{
public:
  // The layers' blur radii come from the terrain type records; nBaseLayer
  // never gets a mask.
  TerrainSplats(const Pelgin::Terrain& terrain, int32_t nColumns, int32_t nRows, int32_t nLayers, int32_t nBaseLayer,
                const std::vector<int32_t>& blurRadii, float fRadius);
  ~TerrainSplats();

  int32_t GetMaskSide() const { return m_nM; }
  int32_t GetTileSize() const { return m_nTile; }
  int32_t GetTilesPerAtlas() const { return m_nTilesPerRow * m_nTilesPerRow; }
  int32_t GetLayerCount() const { return m_nLayers; }
  const SplatPoolSizes& GetPools() const { return m_Pools; }

  // The mask of one patch-layer into pOut ((m + 1)² at nPitch); false when
  // the layer does not occur within its blur radius of the patch.
  bool ComputeMask(int32_t c, int32_t r, int32_t nLayer, uint8_t* pOut, int32_t nPitch);
  // Rebuilds the masks of a patch and asks for its index lists again.
  void BuildMasks(int32_t c, int32_t r);

  // Tiles and atlases. GetTile gives -1 for a patch-layer without one.
  int32_t GetTile(int32_t c, int32_t r, int32_t nLayer) const;
  int32_t AllocateTile(int32_t c, int32_t r, int32_t nLayer);
  int32_t GetAtlasCount() const { return int32_t(m_Atlases.size()); }
  vd3d::IDirect3DTexture9* GetAtlas(int32_t n) const { return m_Atlases[size_t(n)]; }
  // The atlas and (u, v, du, dv) of the patch-layer's mask, assigning a tile first.
  vd3d::IDirect3DTexture9* GetMaskMapping(int32_t c, int32_t r, int32_t nLayer, float out[4]);
  bool HasMask(int32_t c, int32_t r, int32_t nLayer) const { return m_HasMask[Key(c, r, nLayer)]; }
  bool NeedsIndices(int32_t c, int32_t r, int32_t nLayer) const { return m_NeedsIndices[Key(c, r, nLayer)]; }
  // The same under the queue lock, for the render side while the
  // frame-building side may stage lists.
  bool IsListPending(int32_t c, int32_t r, int32_t nLayer);

  // Frame-building side: the lists of patches near the camera (metres).
  void Update(float fCameraX, float fCameraY);
  // Render side: the staged lists into their slots' buffers.
  void Upload();
  // The index buffer and count of a patch-layer; false without one.
  bool GetIndexBuffer(int32_t c, int32_t r, int32_t nLayer, IndexBuffer*& pBuffer, int32_t& nCount);
  int32_t GetSlotPool(int32_t c, int32_t r, int32_t nLayer) const;

  // Device reset: release every slot's buffer and stop the queue; create
  // them again empty and restart it.
  void ReleaseBuffers();
  void CreateBuffers();

  std::mutex& DrawLock() { return m_DrawLock; }
  // "%.3f Mb in %i IBs" and per pool "  capacity:near/slots", near the
  // camera of the last update.
  void StatsText(char* pOut, size_t uSize);

private:
  struct Slot
  {
    int32_t nKey = -1;
    int32_t nCount = 0;
    IndexBuffer buffer;
  };
  struct Candidate
  {
    float fDistSq;
    int32_t nSlot;
  };
  struct Record
  {
    int32_t nKey, nSlot;
    std::vector<uint16_t> indices;
  };

  size_t Key(int32_t c, int32_t r, int32_t nLayer) const
  {
    return (size_t(r) * size_t(m_nColumns) + size_t(c)) * size_t(m_nLayers) + size_t(nLayer);
  }
  float PatchDistSq(int32_t nPatch, float x, float y) const;
  void BuildCandidates(float x, float y);
  void Register();
  void Unregister();
  bool TakeSlot(int32_t nCount, int32_t& nSlot);
  void WriteTile(int32_t nTile, const uint8_t* pTile);
  bool StageList(int32_t c, int32_t r, int32_t nLayer, float x, float y, bool& bCandidates);

  const Pelgin::Terrain& m_Terrain;
  int32_t m_nColumns, m_nRows, m_nLayers, m_nBaseLayer;
  int32_t m_nM = 16, m_nTile = 20, m_nTilesPerRow = 51;
  float m_fRadius;
  std::vector<int32_t> m_Blur; // per layer, clamped; -1 = no mask
  std::vector<uint16_t> m_Kernels[kSplatMaxBlur + 1];
  std::vector<uint16_t> m_Tiles; // per patch-layer, 0xFFFF = none
  int32_t m_nNextTile = 0;
  std::vector<vd3d::IDirect3DTexture9*> m_Atlases;
  std::vector<bool> m_HasMask, m_NeedsIndices;
  std::vector<uint8_t> m_Coverage, m_Mask, m_TileBuf;

  SplatPoolSizes m_Pools;
  std::vector<std::unique_ptr<Slot>> m_Slots; // pool 0's first
  std::array<int32_t, kSplatPools + 1> m_PoolStart{};
  std::unordered_map<int32_t, int32_t> m_Map; // patch-layer -> slot
  std::array<std::vector<Candidate>, kSplatPools> m_Candidates;
  std::array<int32_t, kSplatPools> m_NextCandidate{};
  std::vector<Record> m_Queue;
  int32_t m_nQueueBytes = -1; // -1: disabled
  float m_fLastX = 0.0f, m_fLastY = 0.0f;
  std::mutex m_QueueLock, m_DrawLock;
};

} // namespace Vistra
