// Drawing the splat layers of a near patch over its base layer: each
// further type through its mask, only over the cells its list covers.
#include <algorithm>
#include <mutex>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;

// Blending state for the layers: the mask's coverage as alpha over the
// base, depth tested against the base's equal depths and not written.
void TerrainRenderer::BeginSplatBlend(bool bBegin)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, bBegin ? 1 : 0);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, bBegin ? 0 : 1);
  if (bBegin) {
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  }
}

// Returns how many layers were drawn; after any, the shader is ended and
// the strip bound again.
int32_t TerrainRenderer::DrawSplatLayers(Shader*& pCurrent, const TerrainPatchEntry& e, int32_t nMode, bool bOccluded)
{
  if (!m_pSplats)
    return 0;
  std::lock_guard<std::mutex> lock(m_pSplats->DrawLock());
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  int32_t nDrawn = 0;
  const int32_t nLayers = std::min(GetLayerCount(), m_pSplats->GetLayerCount());
  for (int32_t n = 0; n < nLayers; ++n) {
    IndexBuffer* pIndices = nullptr;
    int32_t nCount = 0;
    if (n == m_nBaseLayer || !m_pSplats->HasMask(e.nColumn, e.nRow, n))
      continue;
    // A layer over more cells than the largest pool takes has no list and
    // is drawn over the whole strip, its mask keeping it to its cells; one
    // whose list is still on its way waits for it.
    const bool bList = m_pSplats->GetIndexBuffer(e.nColumn, e.nRow, n, pIndices, nCount);
    if (!bList && m_pSplats->IsListPending(e.nColumn, e.nRow, n))
      continue;
    float mapping[4];
    IDirect3DTexture9* pMask = m_pSplats->GetMaskMapping(e.nColumn, e.nRow, n, mapping);
    const TerrainLayer& layer = m_Layers[size_t(n)];
    if (!pMask || !ResolveTexture(layer.handles[TerrainLayer::kDiffuse]) || !BeginLayerShader(n, pCurrent, false, nMode, bOccluded))
      continue;
    if (nDrawn++ == 0)
      BeginSplatBlend(true);
    if (Shader::Handle h = pCurrent->GetParameterHandle("SplatMap"))
      pCurrent->SetTextureParam(h, pMask);
    pCurrent->SetVectorByName("SplatMapping", {mapping[0], mapping[1], mapping[2], mapping[3]});
    SetPatchTransform(*pCurrent, e);
    SetPatchParams(*pCurrent, e, layer);
    pCurrent->CommitChanges();
    if (bList) {
      pIndices->Activate();
      pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kPatchVertices, 0, uint32_t(nCount / 3));
    } else {
      GetTerrainPatchBuffers()->strip.Activate();
      pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, 0, kPatchStripIndices - 2);
    }
  }
  if (nDrawn > 0) {
    // The next base patch sets its own textures again.
    EndShader(pCurrent);
    BeginSplatBlend(false);
    GetTerrainPatchBuffers()->strip.Activate();
  }
  return nDrawn;
}

} // namespace Vistra
