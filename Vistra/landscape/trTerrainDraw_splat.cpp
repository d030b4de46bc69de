// Drawing the splat layers of a near patch over its base layer: each
// further type through its mask, only over the cells its list covers.
#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;

// Blending state for the layers: the mask's coverage as alpha over the
// base, depth tested against the base's equal depths. Depth is written
// only where the base left cells to the layers: the same triangles give
// the same depths wherever the base did draw.
void TerrainRenderer::BeginSplatBlend(bool bBegin, bool bWriteDepth)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, bBegin ? 1 : 0);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, !bBegin || bWriteDepth ? 1 : 0);
  if (bBegin) {
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  }
}

// A layer is drawn when it has a mask, an uploaded list, a colour map and
// a variant; a cell one of them covers whole shows nothing of the base.
SplatCells TerrainRenderer::CollectSplatLayers(const TerrainPatchEntry& e, int32_t nMode, bool bOccluded)
{
  m_SplatDraws.clear();
  SplatCells covered{};
  if (!m_pSplats)
    return covered;
  const int32_t nLayers = std::min(GetLayerCount(), m_pSplats->GetLayerCount());
  for (int32_t n = 0; n < nLayers; ++n) {
    SplatDraw d;
    d.nLayer = n;
    if (n == m_nBaseLayer || !m_pSplats->HasMask(e.nColumn, e.nRow, n) ||
        !m_pSplats->GetIndexBuffer(e.nColumn, e.nRow, n, d.pIndices, d.nCount))
      continue;
    d.pMask = m_pSplats->GetMaskMapping(e.nColumn, e.nRow, n, d.mapping);
    const TerrainLayer& layer = m_Layers[size_t(n)];
    Shader* pShader = d.pMask && ResolveTexture(layer.handles[TerrainLayer::kDiffuse])
                          ? GetTerrainShader(&layer, nMode, kTerrainSplat, bOccluded)
                          : nullptr;
    if (!pShader || !pShader->HasEffect())
      continue;
    const SplatCells& full = m_pSplats->GetFullCells(e.nColumn, e.nRow, n);
    for (size_t i = 0; i < covered.size(); ++i)
      covered[i] |= full[i];
    m_SplatDraws.push_back(d);
  }
  return covered;
}

// The base over the patch's rows, without the cells the layers cover
// whole. True when cells were left out (the layers then write depth).
bool TerrainRenderer::DrawPatchBase(const TerrainPatchEntry& e, std::pair<int32_t, int32_t> rows,
                                    const SplatCells& covered)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  int32_t nCount = 0;
  IndexBuffer* pOpen = m_pSplats && !SplatCellsEmpty(covered)
                           ? m_pSplats->GetOpenCellList(e.nColumn, e.nRow, covered, rows.first, rows.second, nCount)
                           : nullptr;
  if (!pOpen) {
    const StripRange strip = PatchStripRows(rows.first, rows.second);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, strip.uStart, strip.uTriangles);
    return false;
  }
  if (nCount > 0) {
    pOpen->Activate();
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kPatchVertices, 0, uint32_t(nCount / 3));
    GetTerrainPatchBuffers()->strip.Activate();
  }
  return true;
}

// Returns how many layers were drawn; after any, the shader is ended and
// the strip bound again.
int32_t TerrainRenderer::DrawSplatLayers(Shader*& pCurrent, const TerrainPatchEntry& e, int32_t nMode, bool bOccluded,
                                         bool bWriteDepth)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  int32_t nDrawn = 0;
  for (const SplatDraw& d : m_SplatDraws) {
    const TerrainLayer& layer = m_Layers[size_t(d.nLayer)];
    if (!BeginLayerShader(d.nLayer, pCurrent, false, nMode, bOccluded))
      continue;
    if (nDrawn++ == 0)
      BeginSplatBlend(true, bWriteDepth);
    if (Shader::Handle h = pCurrent->GetParameterHandle("SplatMap"))
      pCurrent->SetTextureParam(h, d.pMask);
    pCurrent->SetVectorByName("SplatMapping", {d.mapping[0], d.mapping[1], d.mapping[2], d.mapping[3]});
    SetPatchTransform(*pCurrent, e);
    SetPatchParams(*pCurrent, e, layer);
    d.pIndices->Activate();
    pCurrent->CommitChanges();
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kPatchVertices, 0, uint32_t(d.nCount / 3));
  }
  if (nDrawn > 0) {
    // The next base patch sets its own textures again.
    EndShader(pCurrent);
    BeginSplatBlend(false, false);
    GetTerrainPatchBuffers()->strip.Activate();
  }
  return nDrawn;
}

} // namespace Vistra
