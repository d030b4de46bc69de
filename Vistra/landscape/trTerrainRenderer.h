// What the terrain drawing keeps per realm: the patch grid, the LOD patch
// buffers and their numbering, the water buffers with each patch's shore
// range, the per-view blend ranges and the statistics (order 500). Made and
// destroyed by the terrain scene on the render thread; the shared patch
// buffers are taken for its lifetime.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crRefCounted.h"

#include "Corvel/core/crBox.h"
#include "Corvel/core/crStats.h"
#include "Corvel/core/crVector.h"
#include "Vistra/landscape/trHorizonWater.h"
#include "Vistra/landscape/trTerrainAOMap.h"
#include "Vistra/landscape/trTerrainLod.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/landscape/trTerrainSplats.h"
#include "Vistra/landscape/trTerrainWater.h"
#include "Vistra/landscape/trWaterPatches.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

class Shader;

// What the drawing needs of the view it draws.
struct TerrainDrawView
{
  Corvel::Vec3F cameraPos; // metres
  bool bReflection = false;
};

// Texture names to handles, handles to device textures, and streaming
// priorities (handle, priority, kind); any may be empty.
struct TerrainTextureHooks
{
  std::function<int32_t(const char*)> request{};
  std::function<vd3d::IDirect3DBaseTexture9*(int32_t)> resolve{};
  std::function<void(int32_t, float, int32_t)> priority{};
  std::function<void(int32_t)> release{}; // a handle given back
};

// The influence grid as the engine's overlay holds it for this frame.
struct TerrainInfluenceFrame
{
  vd3d::IDirect3DBaseTexture9* pGrid = nullptr;    // null: no overlay
  vd3d::IDirect3DBaseTexture9* pPalette = nullptr;
  float fCoverage = 0.0f; // used side of the grid / texture side
  bool bPointFilter = false, bWaterMode = false;
};

// What the water, the overlay and the horizon sheets need of the frame.
struct TerrainWaterFrame
{
  Corvel::Vec3F cameraPos;     // metres
  bool bHasWater = false;      // the view's reflection water height is not 0
  float fShadowRange = 0.0f;   // metres, the camera's
  vd3d::IDirect3DBaseTexture9* pReflection = nullptr; // null: no mirror image this frame
  vd3d::IDirect3DBaseTexture9* pRefraction = nullptr; // null: no copy of the view
  vd3d::IDirect3DBaseTexture9* pSunShadow = nullptr;  // null: the default texture
  Corvel::Mat4F reflectionViewProj = Corvel::Mat4Identity(); // the mirrored view's
  int32_t viewport[4] = {0, 0, 2, 2}; // x0, y0, x1, y1 in pixels
  int64_t nGameMs = 0, nRealMs = 0;
  float bullOffset[2] = {};
  float fReflectionWater = 0.0f; // metres, the frame's water plane
  // Metres of water of a block (column, row, LOD shift): the highest block level.
  std::function<float(int32_t, int32_t, int32_t)> patchWaterLevel;
  vd3d::IDirect3DBaseTexture9* pNormalTexture = nullptr;
  TerrainInfluenceFrame influence;
};

// The textures and tiling of one terrain type.
struct TerrainLayer
{
  enum { kDiffuse, kNormal, kGloss, kEnv, kSelfIllum, kHandles };
  // What the type's definition names, copied for the drawing: the variant
  // of its patches follows it.
  enum : uint32_t { kDefDiffuse = 1, kDefNormal = 2, kDefSpecular = 4, kDefSelfIllum = 8, kDefVertical = 16 };
  int32_t handles[kHandles] = {-1, -1, -1, -1, -1};
  uint32_t uDefBits = 0;
  float fTiling = 0.0f; // the definition's "tiles" in [0, 40]
  int32_t nAngle = 0;   // degrees
  bool bLoaded = false, bWholeMap = false;
  float specular[4] = {}; // red, green, blue, alpha in 0..1
};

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
  // Type edits rebuild the splat masks of the patches in the box.
  void ApplyTypeChanges(const Corvel::Box& box);
  // The splat masks and index lists; null when the terrain has no types.
  TerrainSplats* GetSplats() { return m_pSplats.get(); }
  // Every LOD patch again; returns how many were built.
  int32_t BuildLODPatches();

  // Drawing (trTerrainDraw.cpp): the view's patches, nearest first. Base
  // pass only: near patches with the base layer, far ones and LOD patches
  // with the same texture standing in for the bake.
  void Render(std::vector<TerrainPatchEntry>& list, const TerrainDrawView& view, int32_t nMode);
  void SetTextureHooks(TerrainTextureHooks hooks);
  // The realm's folder, where pre-drawn layers find "terrain.diff.tga" and
  // its companions; set before the hooks.
  void SetMapFolder(const std::string& folder);
  // Every type whose record changed (or that was never loaded) gets its
  // textures again.
  void ReloadLayerTextures();
  const TerrainLayer& GetLayer(int32_t n) const { return m_Layers[size_t(n)]; }
  // The device texture of a handle, null for -1 or without hooks.
  vd3d::IDirect3DBaseTexture9* ResolveTexture(int32_t h) const
  {
    return h >= 0 && m_Textures.resolve ? m_Textures.resolve(h) : nullptr;
  }
  int32_t GetBaseLayer() const { return m_nBaseLayer; }
  // Texture repeats per metre along x and y: the layer's tiling per 48 m
  // patch, or once over the whole map for a pre-drawn layer.
  std::array<float, 2> LayerTexScale(const TerrainLayer& layer) const;
  // The terrain's size in height samples.
  int32_t GetTerrainWidth() const { return m_nSampleWidth; }
  int32_t GetTerrainHeight() const { return m_nSampleHeight; }
  // The baked colour of the whole map, which far and LOD patches are drawn
  // with (null: the base layer stands in), and the ambient-occlusion map
  // (null or without a texture: the variants without occlusion, as for a
  // patch that no occlusion reaches). Neither is owned.
  void SetBakedTexture(vd3d::IDirect3DTexture9* p) { m_pBakedTexture = p; }
  vd3d::IDirect3DTexture9* GetBakedTexture() const { return m_pBakedTexture; }
  void SetAOMap(const TerrainAOMap* p) { m_pAOMap = p; }
  // The terrain normal texture, the LOD patches' normals; not owned.
  void SetNormalTexture(vd3d::IDirect3DTexture9* p) { m_pNormalTexture = p; }
  vd3d::IDirect3DTexture9* GetAOTexture() const { return m_pAOMap ? m_pAOMap->GetTexture() : nullptr; }
  int32_t GetLayerCount() const { return int32_t(m_Layers.size()); }
  int32_t GetTypeTextureCount() const { return m_nTypeTextures; }
  // Raises the streaming priorities of the layer textures the near patches
  // of the list use, for a main target nTargetHeight pixels high. Reads
  // the type grid: game lock held.
  void RequestTexturePriorities(const std::vector<TerrainPatchEntry>& list, int32_t nTargetHeight);
  // The shader of a layer's variant (flags: 1 splat, 2 LOD, 4 baked; no
  // layer for the baked passes), with occlusion when the map exists and
  // bOccluded; null without a cache.
  Shader* GetTerrainShader(const TerrainLayer* pLayer, int32_t nMode, uint32_t uFlags, bool bOccluded = true);
  void ReleaseShaders();
  // The base patches of a shadow view that have a vertex slot, into the
  // bound shadow map: depth only (the depth, or exp(fEsmFactor x depth) as
  // colour with exponential maps, fEsmFactor > 0), cull mode nCull, with the
  // terrain's depth bias pair (trTerrainDraw_shadow.cpp).
  void DrawShadowPatches(const std::vector<TerrainPatchEntry>& list, int32_t nCull, float fBias, float fSlope,
                         float fEsmFactor);
  // Only the patch variants, built again at their next use.
  void ClearShaderCache();

  // Water and overlay (trTerrainWaterDraw.cpp, trInfluenceOverlay_draw.cpp):
  // the main view's water over its wet patches, then the influence grid.
  void RenderWaterAndOverlay(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame);
  void DrawWater(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame);
  void DrawInfluence(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame);
  void DrawInfluenceLOD(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame);
  // The sea past the borders: mode 0 its surface, 1 its bed (trHorizonWater_draw.cpp).
  void RenderHorizonWater(const TerrainWaterFrame& frame, int32_t nMode);
  // Levels of the sea past the borders again when patch water changed. Reads
  // the terrain: game lock held.
  void RefreshHorizonLevels();
  const HorizonWater& GetHorizon() const { return m_Horizon; }
  // The records of the last water draw, the water variant and its options.
  const std::vector<TerrainWaterRecord>& GetWaterRecords() const { return m_WaterRecords; }
  Shader* GetWaterShader() const;
  int32_t GetBumpFrameCount() const { return int32_t(m_BumpFrames.size()); }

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
  // fCutRadius > 0: base rows wholly farther than it on the ground are left out.
  void DrawSplattedPatches(const std::vector<TerrainPatchEntry>& list, float fCutRadius, int32_t nMode);
  // The ground distance past which the baked pass covers the splatted one whole; 0 for none.
  float SplatCutRadius(const TerrainDrawView& view, int32_t nMode);
  void DrawBakedPatches(const std::vector<TerrainPatchEntry>& list, const TerrainDrawView& view, int32_t nMode);
  void DrawBakedLODPatches(const std::vector<TerrainPatchEntry>& list, const TerrainDrawView& view, int32_t nMode);
  // Makes the shader current (ending the one before); false without one.
  static bool SwitchShader(Shader*& pCurrent, Shader* pShader);
  // The layer's variant made current with the layer's maps; false without one.
  bool BeginLayerShader(int32_t nLayer, Shader*& pCurrent, bool bBase, int32_t nMode, bool bOccluded);
  // The baked (and LOD) variant with the baked colour; false without one.
  bool BeginBakedShader(Shader*& pCurrent, int32_t nMode, uint32_t uFlags, bool bOccluded);
  // Whether the occlusion map holds anything the patch's pixels would read.
  bool PatchOccluded(const TerrainPatchEntry& e) const;
  // Where the patch lies for the layer's maps and the splat blend.
  void SetPatchParams(Shader& shader, const TerrainPatchEntry& e, const TerrainLayer& layer);
  void SetPatchTransform(Shader& shader, const TerrainPatchEntry& e);
  static void EndShader(Shader*& pCurrent);
  void ResetLayer(TerrainLayer& layer);
  bool PatchHoldsLayer(int32_t c, int32_t r, int32_t nLayer) const;
  void CreateSplats();
  // The splat layers of one near patch over its base (trTerrainDraw_splat.cpp).
  int32_t DrawSplatLayers(Shader*& pCurrent, const TerrainPatchEntry& e, int32_t nMode, bool bOccluded);
  static void BeginSplatBlend(bool bBegin);
  // Water (trTerrainWaterDraw.cpp).
  void LoadWaterTextures();
  void ReleaseWaterTextures();
  Shader* UpdateWaterShader(const TerrainWaterFrame& frame);
  void SetWaterParams(Shader& shader, const TerrainWaterFrame& frame);
  void DrawWaterRecord(Shader& shader, const TerrainWaterRecord& rec, int32_t& nBound);
  vd3d::IDirect3DBaseTexture9* Resolve(int32_t h) const;
  Shader* GetInfluenceShader(bool bLod);
  void BeginInfluence(Shader& shader, const TerrainWaterFrame& frame, bool bLod);

  const Pelgin::Terrain& m_Terrain; // read at creation and frame start, under the game lock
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
  TerrainTextureHooks m_Textures;
  std::vector<TerrainLayer> m_Layers;
  int32_t m_nTypeTextures = 0; // handles held by the layers
  // Copies of the terrain's, for the drawing, which runs without the game
  // lock: the script thread may free the terrain while a frame still draws.
  int32_t m_nBaseLayer = 0, m_nMapWidth = 0, m_nMapHeight = 0;
  int32_t m_nTypeMapWidth = 0, m_nTypeMapHeight = 0;
  int32_t m_nSampleWidth = 0, m_nSampleHeight = 0;
  vd3d::IDirect3DTexture9* m_pBakedTexture = nullptr;
  const TerrainAOMap* m_pAOMap = nullptr;
  vd3d::IDirect3DTexture9* m_pNormalTexture = nullptr;
  Corvel::Vec4F m_SplatBlend{}; // the drawn view's baked blend
  std::string m_MapFolder; // ends with '/', empty when unknown
  std::unordered_map<int32_t, Corvel::RCPtr<Shader>> m_Shaders; // by variant key
  std::unique_ptr<TerrainSplats> m_pSplats;
  // Water, overlay and horizon.
  HorizonWater m_Horizon;
  std::vector<TerrainWaterRecord> m_WaterRecords; // the draw's; room for every patch
  Corvel::RCPtr<Shader> m_pWaterShader;
  Corvel::RCPtr<Shader> m_pShadowShaders[2]; // depth, exponential
  WaterOptions m_WaterOptions;
  Corvel::RCPtr<Shader> m_pInfluenceShaders[2]; // base patches, LOD patches
  std::vector<int32_t> m_BumpFrames;            // the animated bump frames' handles
  int32_t m_hFoam = -1, m_hGlobalBump = -1, m_hNoise = -1, m_hPattern = -1;
  std::string m_FoamName; // the name m_hFoam was asked by
};

// "%0.2f Mb", "%0.2f Kb" or "%d" of a byte count.
void FormatByteSize(uint32_t uBytes, char* pOut, size_t uSize);

} // namespace Vistra
