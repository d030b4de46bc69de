// Billboard buffers, patch rebuilds into them and the per-patch draw.
#include "Vistra/scene/scBillboardDraw.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Keeps the billboard quads of the whole map in one vertex buffer and draws them patch by patch.
// Create makes the buffers and the quad table; BuildPatch and UpdatePatches gather a patch's
// objects and hand them to the builder with that table and a window onto the vertex buffer.
// DrawPatches later reads each patch's offset and count from the same table.
// RenderBillboardObjects wraps that draw in the shader and pass setup, so it is the entry point
// for a frame, while AnyQuadsUnder answers from the table without touching the device.
constexpr UINT kBbVertexBytes = UINT(kBillboardQuadCapacity) * 4 * sizeof(BillboardVertex); // 12,582,912
constexpr UINT kBbIndexCount = UINT(kBillboardPatchMaxObjects) * 6;                          // 49,152

// Vertices written straight into the locked range of the vertex buffer.
class BbBufferTarget final : public IBillboardVertexTarget
{
public:
  // Borrows the buffer without adding a reference, so it must not outlive the buffer; BuildPatch
  // makes one for a single build.
  explicit BbBufferTarget(IDirect3DVertexBuffer9* p) : m_pBuffer(p) {}
  BillboardVertex* Lock(int32_t nFirst, int32_t nQuads) override
  {
    void* p = nullptr;
    // Quad numbers become byte ranges at four vertices of 24 bytes each: first quad 100 starts at
    // byte 9600.
    const UINT uOffset = UINT(nFirst) * 4 * sizeof(BillboardVertex), uSize = UINT(nQuads) * 4 * sizeof(BillboardVertex);
    if (m_pBuffer->Lock(uOffset, uSize, &p, 0) != S_OK || !p) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "VertexBuffer lock failed\n");
      return nullptr;
    }
    return static_cast<BillboardVertex*>(p);
  }
  void Unlock() override
  {
    if (m_pBuffer->Unlock() != S_OK)
      CR_PRINT_ERROR(Corvel::g_chVistra, "VertexBuffer unlock failed\n");
  }

private:
  IDirect3DVertexBuffer9* m_pBuffer;
};

// Calls fn(x, y) for the billboard patch of every terrain patch the visible
// entries cover (LOD blocks cover several); stops at the first fn that
// answers true and answers whether one did.
template <class Fn> bool BbPatchesUnder(const std::vector<TerrainPatchEntry>& visible, const BillboardGrid& grid, Fn fn)
{
  // At least 1, so an unset grid does not divide by zero.
  const int32_t P = std::max(grid.nPerBbPatch, 1);
  for (const TerrainPatchEntry& e : visible) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible))
      continue;
    const int32_t nLod = std::max(e.nLodSize, 1);
    // With 4 terrain patches per billboard patch, an entry at column 6, row 2 and LOD size 4
    // covers columns 6..9 and rows 2..5, so x is 1 or 2 and y is 0 or 1. That makes 16 calls for
    // four patches: fn sees repeats and must cope with them.
    for (int32_t dy = 0; dy < nLod; ++dy)
      for (int32_t dx = 0; dx < nLod; ++dx) {
        const int32_t x = (e.nColumn + dx) / P, y = (e.nRow + dy) / P;
        if (x >= 0 && y >= 0 && x < grid.nColumns && y < grid.nRows && fn(x, y))
          return true;
      }
  }
  return false;
}

template <class T> void BbRelease(T*& p)
{
  if (p)
    p->Release();
  // Cleared so that a second release does nothing.
  p = nullptr;
}

} // namespace

BillboardGrid MakeBillboardGrid(int32_t nMapWidth, int32_t nTerrainColumns, int32_t nTerrainRows, int32_t nPerBbPatch)
{
  BillboardGrid g;
  // Any size that is not positive returns the default grid, which also keeps the divisions below
  // from dividing by zero.
  if (nTerrainColumns <= 0 || nTerrainRows <= 0 || nPerBbPatch <= 0 || nMapWidth <= 0)
    return g;
  g.nPerBbPatch = nPerBbPatch;
  g.nColumns = BillboardPatchesAcross(nTerrainColumns, nPerBbPatch);
  g.nRows = BillboardPatchesAcross(nTerrainRows, nPerBbPatch);
  // The integer size bounds the object search when patches are built; the float size places
  // patches when they are drawn. A map 1024 wide with 64 columns and 4 per patch gives 64 for
  // both.
  g.nPatchSize = nPerBbPatch * (nMapWidth / nTerrainColumns);
  g.fPatchSize = float(nMapWidth) * float(nPerBbPatch) / float(nTerrainColumns);
  return g;
}

bool BillboardBuffers::Create(IDirect3DDevice9& device, const BillboardGrid& grid)
{
  // Lets Create be called again, for example for another map, without leaking the earlier buffers.
  Release();
  m_pDevice = &device;
  m_Grid = grid;
  // The offsets 0, 8, 16 and 20 and the 24-byte total must match the layout of BillboardVertex,
  // because the builder writes that struct straight into the buffer.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 8, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        {0, 16, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                        {0, 20, D3DDECLTYPE_UBYTE4N, 0, D3DDECLUSAGE_TEXCOORD, 2},
                                        D3DDECL_END()};
  if (device.CreateVertexDeclaration(elements, &m_pDecl) != S_OK)
    m_pDecl = nullptr;
  if (grid.nColumns <= 0 || grid.nRows <= 0)
    return false; // no terrain: nothing to draw over
  m_pTable = std::make_unique<BillboardQuadTable>(grid.nColumns, grid.nRows);
  // One flag per patch, indexed row by row; DrawPatches uses it to skip patches it has already
  // handled.
  m_Drawn.assign(size_t(grid.nColumns) * size_t(grid.nRows), 0);
  // Managed resources are restored by Direct3D after a device reset, so neither buffer has to be
  // refilled then.
  if (HRESULT hr = device.CreateIndexBuffer(kBbIndexCount * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_pIndices, nullptr);
      hr != S_OK || !m_pIndices) {
    m_pIndices = nullptr;
    // A call that reports success but returns no buffer is logged as an invalid call, so the log
    // never shows a success code for a failure.
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", __FILE__, __LINE__,
                "MANAGED", "", 96u);
    RenderDevice::SetResourceFailure();
    return false;
  }
  void* p = nullptr;
  if (m_pIndices->Lock(0, 0, &p, 0) == S_OK && p) {
    auto* pIndex = static_cast<uint16_t*>(p);
    // The pattern is the same for each quad: quad 1 gets 4, 5, 6 and 5, 7, 6, two triangles
    // sharing the edge 5-6. The largest index is 4 * 8191 + 3 = 32767, which fits 16 bits.
    for (uint32_t q = 0; q < uint32_t(kBillboardPatchMaxObjects); ++q) {
      const uint16_t b = uint16_t(4 * q);
      const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 2)};
      std::copy(quad, quad + 6, pIndex + 6 * q);
    }
    if (m_pIndices->Unlock() != S_OK)
      CR_PRINT_ERROR(Corvel::g_chVistra, "IndexBuffer unlock failed\n");
  } else {
    CR_PRINT_ERROR(Corvel::g_chVistra, "IndexBuffer lock failed\n");
  }
  if (HRESULT hr = device.CreateVertexBuffer(kBbVertexBytes, 0, 0, D3DPOOL_MANAGED, &m_pVertices, nullptr);
      hr != S_OK || !m_pVertices) {
    m_pVertices = nullptr;
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", __FILE__,
                __LINE__, "MANAGED", "", kBbVertexBytes / 1024);
    RenderDevice::SetResourceFailure();
    return false;
  }
  return HasBuffers();
}

void BillboardBuffers::Release()
{
  BbRelease(m_pVertices);
  BbRelease(m_pIndices);
  BbRelease(m_pDecl);
  m_pTable.reset();
  m_Drawn.clear();
}

BillboardPatchResult BillboardBuffers::BuildPatch(int32_t x, int32_t y, const PatchObjects& objects,
                                                  const BillboardLayout& layout,
                                                  const std::function<void(const std::string&)>& onSkip)
{
  // Patches outside the grid answer Kept and the objects callback is not called.
  if (!HasBuffers() || x < 0 || y < 0 || x >= m_Grid.nColumns || y >= m_Grid.nRows)
    return BillboardPatchResult::Kept;
  const int32_t S = m_Grid.nPatchSize;
  std::vector<BillboardSource> sources;
  // Asks for the objects in the patch's square of the map: with S = 64, patch (2, 1) covers 128,
  // 64 to 192, 128. The same corner goes to the builder as the patch origin.
  objects(x * S, y * S, (x + 1) * S, (y + 1) * S, sources);
  BbBufferTarget target(m_pVertices);
  return BuildBillboardPatch(*m_pTable, x, y, x * S, y * S, sources, layout, target, onSkip);
}

int32_t BillboardBuffers::UpdatePatches(const int32_t changedMin[2], const int32_t changedMax[2],
                                        const PatchObjects& objects, const BillboardLayout& layout,
                                        const std::function<void(const std::string&)>& onSkip)
{
  const int32_t S = m_Grid.nPatchSize;
  // The size test also protects the divisions by S below.
  if (!HasBuffers() || S <= 0)
    return 0;
  // Inclusive patch ranges of the box, limited to the grid (a box may reach past the map).
  const int32_t x0 = std::max(changedMin[0] / S, 0), x1 = std::min((changedMax[0] - 1) / S, m_Grid.nColumns - 1);
  // The box maximum is exclusive, hence the - 1: with S = 64 a box from 0 to 64 touches patch 0
  // alone, and one from 60 to 129 touches patches 0 to 2.
  const int32_t y0 = std::max(changedMin[1] / S, 0), y1 = std::min((changedMax[1] - 1) / S, m_Grid.nRows - 1);
  int32_t nBuilt = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x, ++nBuilt)
      BuildPatch(x, y, objects, layout, onSkip);
  // Counts the patches visited, whatever result BuildPatch gave for them.
  return nBuilt;
}

int32_t BillboardBuffers::DrawPatches(const std::vector<TerrainPatchEntry>& visible, Shader& shader,
                                      bool bSingleTriangle, BillboardDrawCounts* pCounts)
{
  if (!HasBuffers())
    return 0;
  // The flags hold for one call; without this reset, patches drawn in an earlier pass would be
  // missing from this one.
  std::fill(m_Drawn.begin(), m_Drawn.end(), 0);
  if (m_pDevice->SetIndices(m_pIndices) != S_OK)
    CR_PRINT_ERROR(Corvel::g_chVistra, "IndexBuffer activation failed\n");
  m_pDevice->SetVertexDeclaration(m_pDecl);
  int32_t nDraws = 0;
  BbPatchesUnder(visible, m_Grid, [&](int32_t x, int32_t y) {
    uint8_t& drawn = m_Drawn[size_t(y) * size_t(m_Grid.nColumns) + size_t(x)];
    const int32_t n = m_pTable->GetCount(x, y);
    // Returning false keeps the walk going, so the remaining visible patches are still reached.
    if (drawn || n <= 0)
      return false;
    drawn = 1;
    const UINT uOffset = UINT(m_pTable->GetOffset(x, y)) * 4 * sizeof(BillboardVertex);
    // The byte offset makes the patch's first vertex number 0, so one index buffer starting at
    // quad 0 serves every patch. This is why a patch may hold no more quads than that buffer
    // covers.
    if (m_pDevice->SetStreamSource(0, m_pVertices, uOffset, sizeof(BillboardVertex)) != S_OK)
      CR_PRINT_ERROR(Corvel::g_chVistra, "VertexBuffer activation failed\n");
    // Moves the patch to its place on the map. The pass is already open here, so the new value has
    // to be committed before the draw.
    shader.SetVectorByName("PatchOffset", {float(x) * m_Grid.fPatchSize, float(y) * m_Grid.fPatchSize, 0.0f, 0.0f});
    shader.CommitChanges();
    if (RenderDevice::HasResourceFailed())
      return false;
    // Single-triangle mode draws one triangle for the whole patch, not one per quad. Otherwise 10
    // quads give 40 vertices and 20 triangles.
    const UINT uTriangles = bSingleTriangle ? 1u : UINT(2 * n);
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * n), 0, uTriangles);
    ++nDraws;
    if (pCounts) {
      pCounts->uDraws += 1;
      pCounts->uVertices += uint32_t(4 * n);
      pCounts->uTriangles += uTriangles;
    }
    return false;
  });
  return nDraws;
}

bool BillboardBuffers::AnyQuadsUnder(const std::vector<TerrainPatchEntry>& visible) const
{
  // Stops at the first covered patch that has quads.
  return HasBuffers() &&
         BbPatchesUnder(visible, m_Grid, [this](int32_t x, int32_t y) { return m_pTable->GetCount(x, y) > 0; });
}

int32_t RenderBillboardObjects(BillboardBuffers& buffers, Shader& shader, const std::vector<TerrainPatchEntry>& visible,
                               const BillboardDrawInputs& in)
{
  const int32_t nPass = BillboardPassForView(in.bDeferred, in.bShadow, in.bSecond);
  // A negative pass number means this view draws no billboards; leaving here keeps the shader from
  // being begun without a matching end.
  if (nPass < 0 || !buffers.HasBuffers() || !shader.HasEffect())
    return 0;
  shader.BeginShader();
  shader.SetTextureByName("DiffuseMap", in.pDiffuse);
  // Normals are bound for forward drawing and for the second deferred pass; shadow drawing and the
  // first deferred pass go without them.
  if (!in.bShadow && (!in.bDeferred || in.bSecond))
    shader.SetTextureByName("NormalMap", in.pNormals);
  shader.SetStandardParams();
  // Textures and standard parameters are set before the pass opens; only the per-patch offset
  // changes inside it.
  shader.BeginPass(nPass);
  const int32_t nDraws = buffers.DrawPatches(visible, shader, in.bSingleTriangle, in.pCounts);
  if (in.bShadow) {
    const float fZero = 0.0f;
    uint32_t uZero = 0;
    // Render states take a DWORD, so the float's bits are copied instead of its value being
    // converted. Zeroing the bias after a shadow draw keeps it from carrying over to later draws.
    std::memcpy(&uZero, &fZero, 4);
    if (IDirect3DDevice9* pDevice = buffers.GetDevice())
      pDevice->SetRenderState(D3DRS_DEPTHBIAS, uZero);
  }
  shader.EndPass();
  shader.EndShader();
  return nDraws;
}

} // namespace Vistra
