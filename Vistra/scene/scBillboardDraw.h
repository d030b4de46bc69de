// Drawing far objects as billboards: one managed vertex buffer of 131,072
// quads handed out per billboard patch, one index buffer of 8,192 quads
// that every patch draws from index 0, and the per-patch draw under the
// terrain patches a view sees. Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scBillboardPatch.h"

namespace Vistra {

class Shader;

// What a call's billboard draws drew (the device counts them for the frame's statistics).
struct BillboardDrawCounts
{
  uint32_t uDraws = 0, uVertices = 0, uTriangles = 0;
};

// The billboard patch grid: P x P terrain patches each.
struct BillboardGrid
{
  int32_t nColumns = 0, nRows = 0; // billboard patches
  int32_t nPatchSize = 0;          // S, world units
  float fPatchSize = 0.0f;         // the same as map width x P / N, unrounded
  int32_t nPerBbPatch = 4;         // P
};
// N and R terrain patch columns and rows (samples / 16), P from "vistra.TerrainPatchesPerBbPatch".
BillboardGrid MakeBillboardGrid(int32_t nMapWidth, int32_t nTerrainColumns, int32_t nTerrainRows, int32_t nPerBbPatch);

class BillboardBuffers
{
public:
  // The objects of the map inside a patch's box (world units, max exclusive).
  using PatchObjects =
      std::function<void(int32_t nMinX, int32_t nMinY, int32_t nMaxX, int32_t nMaxY, std::vector<BillboardSource>&)>;

  BillboardBuffers() = default;
  ~BillboardBuffers() { Release(); }
  BillboardBuffers(const BillboardBuffers&) = delete;
  BillboardBuffers& operator=(const BillboardBuffers&) = delete;

  // The declaration, the allocation table and both buffers; whatever was
  // made before is released first. A failed buffer logs the allocation
  // message and marks the device as failed; false then.
  bool Create(vd3d::IDirect3DDevice9& device, const BillboardGrid& grid);
  void Release();
  bool HasBuffers() const { return m_pVertices && m_pIndices && m_pDecl && m_pTable; }

  // Rebuilds every patch the changed box (world units) reaches; returns how many.
  int32_t UpdatePatches(const int32_t changedMin[2], const int32_t changedMax[2], const PatchObjects& objects,
                        const BillboardLayout& layout, const std::function<void(const std::string&)>& onSkip = {});
  BillboardPatchResult BuildPatch(int32_t x, int32_t y, const PatchObjects& objects, const BillboardLayout& layout,
                                  const std::function<void(const std::string&)>& onSkip = {});

  // Binds the index buffer and declaration, then draws each billboard patch
  // under the visible entries once, with "PatchOffset" set per patch;
  // returns the draw calls made.
  int32_t DrawPatches(const std::vector<TerrainPatchEntry>& visible, Shader& shader, bool bSingleTriangle,
                      BillboardDrawCounts* pCounts = nullptr);

  // Whether a billboard patch under the visible entries holds quads.
  bool AnyQuadsUnder(const std::vector<TerrainPatchEntry>& visible) const;

  const BillboardQuadTable* GetTable() const { return m_pTable.get(); }
  const BillboardGrid& GetGrid() const { return m_Grid; }
  // The device the buffers were made on and draw with.
  vd3d::IDirect3DDevice9* GetDevice() const { return m_pDevice; }

private:
  vd3d::IDirect3DDevice9* m_pDevice = nullptr;
  vd3d::IDirect3DVertexBuffer9* m_pVertices = nullptr;
  vd3d::IDirect3DIndexBuffer9* m_pIndices = nullptr;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  std::unique_ptr<BillboardQuadTable> m_pTable;
  BillboardGrid m_Grid;
  std::vector<uint8_t> m_Drawn; // per patch, in one DrawPatches call
};

// The textures and switches a view's billboard draw reads.
struct BillboardDrawInputs
{
  BillboardDrawCounts* pCounts = nullptr; // the draws are added to it
  vd3d::IDirect3DBaseTexture9* pDiffuse = nullptr; // the colour atlas
  vd3d::IDirect3DBaseTexture9* pNormals = nullptr; // the normal atlas, or the view's replacement
  bool bDeferred = false, bShadow = false, bSecond = false;
  bool bSingleTriangle = false; // "vistra.RenderSingleTriangle"
};

// Draws a view's billboards with the pitch effect: deferred views pass 0
// (second pass, with normals) or 1, shadow views pass 2 (the depth bias
// reset afterwards); other views draw nothing. Returns the draw calls.
int32_t RenderBillboardObjects(BillboardBuffers& buffers, Shader& shader, const std::vector<TerrainPatchEntry>& visible,
                               const BillboardDrawInputs& in);

} // namespace Vistra
