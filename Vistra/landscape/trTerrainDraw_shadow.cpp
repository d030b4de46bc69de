// The terrain's base patches drawn into a shadow map.
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Draws the visible terrain patches of LOD size 1 into the current shadow target with one of two
// cached shaders, plain depth or exponential. Each patch pairs the shared position grid in stream
// 0 with its own slot buffer in stream 1, and all of them use the same index strip. The depth
// biases are set before the first draw and cleared after the last, so later draws don't inherit
// them.
DWORD FloatBits(float f)
{
  // Direct3D takes the float bias states as a DWORD holding the float's bits; a numeric cast would
  // turn a bias of 0.5 into 0.
  DWORD u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

} // namespace

void TerrainRenderer::DrawShadowPatches(const std::vector<TerrainPatchEntry>& list, int32_t nCull, float fBias,
                                        float fSlope, float fEsmFactor)
{
  TerrainPatchBuffers* pBuffers = GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (!pBuffers || !pDevice)
    return;
  const bool bEsm = fEsmFactor > 0.0f;
  // Taken by reference so that the shader loaded below stays in its member slot and the next call
  // for the same variant skips the cache.
  Corvel::RCPtr<Shader>& shader = m_pShadowShaders[bEsm ? 1 : 0];
  if (!shader) {
    IShaderCache* pCache = GetShaderCache();
    if (!pCache)
      return;
    ShaderKey key;
    key.PassBits = bEsm ? 0x21 : 0x1;
    pCache->GetShader(shader, Corvel::StrID("shaders/vistra/terrainMisc.fx"), key, true);
  }
  if (!shader || !shader->HasEffect())
    return;
  TerrainPatchBuffers& b = *pBuffers;
  pDevice->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(fBias));
  pDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(fSlope));
  pDevice->SetVertexDeclaration(b.pDeclPos);
  b.gridPos.Activate(0, 0, false, 0);
  b.strip.Activate();
  shader->BeginShader();
  shader->BeginPass(0);
  shader->SetStandardParams();
  shader->SetFloatByName("EsmFactor", fEsmFactor);
  // Plain depth maps need no fragment program; exponential maps and maps
  // that keep their depths in the colour do.
  const bool bNoPixelShader =
      Pelgin::Var::vistra::DisableShadowPixelshader != 0 && !bEsm && !GetShadowPassWritesColour();
  for (const TerrainPatchEntry& e : list) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.nLodSize != 1)
      continue;
    VertexBuffer* pSlot = GetPatchSlotBuffer(e.nColumn, e.nRow);
    if (!pSlot)
      continue;
    pSlot->Activate(1, 0, false, 0);
    SetPatchTransform(*shader, e);
    shader->CommitChanges();
    if (bNoPixelShader)
      pDevice->SetPixelShader(nullptr);
    pDevice->SetRenderState(D3DRS_CULLMODE, DWORD(nCull));
    // A strip of N indices holds N - 2 triangles.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, 0, kPatchStripIndices - 2);
  }
  shader->EndPass();
  shader->EndShader();
  // Zero needs no FloatBits, as 0.0f has all its bits clear.
  pDevice->SetRenderState(D3DRS_DEPTHBIAS, 0);
  pDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

} // namespace Vistra
