// Drawing the influence grid over the view's patches: the base patches from
// their slots, the LOD patches from their own buffers, each with the block's
// water level so that drowned ground stays bare off water mode.
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trInfluenceOverlay.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

void SetInfluenceVector(Shader& shader, const char* pName, const std::array<float, 4>& v)
{
  const Corvel::Vec4F vec{v[0], v[1], v[2], v[3]};
  // A parameter the effect lacks is skipped. The value reaches a draw within an open pass only
  // through the CommitChanges that follows.
  if (Shader::Handle h = shader.GetParameterHandle(pName))
    shader.GetEffect()->SetVector(h, &vec);
}

// The pass over: the effect lets go of the grid, the palette and the rest.
void EndInfluence(Shader& shader, IDirect3DDevice9* pDevice)
{
  shader.EndPass();
  shader.EndShader();
  // Clearing the textures keeps the cached effect from holding on to this frame's grid and palette
  // after the draw.
  for (const char* pName : {"GridTexture", "PaletteTexture", "PatternTexture", "TerrainNormal"})
    shader.SetTextureByName(pName, nullptr);
  // Linear filtering is put back whatever the grid used, so point filtering does not leak into
  // later draws through sampler 0. The state from before the pass is not saved.
  const DWORD uLinear = D3DTEXF_LINEAR;
  pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, uLinear);
  pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, uLinear);
}

void SetInfluenceFilter(IDirect3DDevice9* pDevice, bool bPoint)
{
  const DWORD uFilter = bPoint ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, uFilter);
  pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, uFilter);
}

} // namespace

Shader* TerrainRenderer::GetInfluenceShader(bool bLod)
{
  // Slot 0 holds the base patches' variant and slot 1 the LOD one. Each is fetched on first use
  // and kept; an empty slot is tried again at the next call.
  Corvel::RCPtr<Shader>& shader = m_pInfluenceShaders[bLod ? 1 : 0];
  IShaderCache* pCache = GetShaderCache();
  if (!shader && pCache) {
    ShaderKey key;
    ParseShaderDefines(bLod ? "|LOD|RENDER_INFLUENCE" : "|BAKED|RENDER_INFLUENCE", key);
    pCache->GetShader(shader, Corvel::StrID("shaders/vistra/terrainMisc.fx"), key, true);
  }
  // A shader without an effect is reported as null, so the draws can use GetEffect() without
  // testing it again.
  return shader && shader->HasEffect() ? shader.Get() : nullptr;
}

// The set-up both draws share.
void TerrainRenderer::BeginInfluence(Shader& shader, const TerrainWaterFrame& frame, bool bLod)
{
  const TerrainInfluenceFrame& inf = frame.influence;
  // Leaves the shader and its pass open: each call must be matched by EndInfluence once the
  // patches are drawn.
  shader.BeginShader();
  shader.BeginPass(0);
  shader.SetTextureByName("GridTexture", inf.pGrid);
  shader.SetTextureByName("PaletteTexture", inf.pPalette);
  if (bLod)
    shader.SetTextureByName("TerrainNormal", frame.pNormalTexture);
  // Set after BeginPass, so that sampler states applied by the pass's start do not replace the
  // chosen filter.
  SetInfluenceFilter(VertexBuffer::GetDevice(), inf.bPointFilter);
  if (m_hPattern >= 0)
    shader.SetTextureByName("PatternTexture", Resolve(m_hPattern));
  shader.SetStandardParams();
}

void TerrainRenderer::DrawInfluence(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame)
{
  const TerrainInfluenceFrame& inf = frame.influence;
  TerrainPatchBuffers* pBuffers = GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  // The shader is fetched only when the overlay is on and both the grid and the shared buffers
  // exist, so the single null test below covers all of these.
  Shader* pShader = Var::ShowInfluenceGrid != 0 && inf.pGrid && pBuffers ? GetInfluenceShader(false) : nullptr;
  if (!pShader || !pDevice)
    return;
  pDevice->SetVertexDeclaration(pBuffers->pDeclPos);
  // Stream 0 and the index strip are shared by all base patches and bound once; only the slot in
  // stream 1 changes inside the loop.
  pBuffers->gridPos.Activate(0, 0, false, 0);
  pBuffers->strip.Activate();
  BeginInfluence(*pShader, frame, false);
  for (const TerrainPatchEntry& e : list) {
    // Larger patches are left to DrawInfluenceLOD, which skips size 1 in turn, so no entry is
    // drawn by both.
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.nLodSize != 1)
      continue;
    VertexBuffer* pSlot = GetPatchSlotBuffer(e.nColumn, e.nRow);
    if (!pSlot || !InfluenceDrawsBlock(m_Quadtree, e.nColumn, e.nRow, 0, inf.bWaterMode))
      continue;
    pSlot->Activate(1, 0, false, 0);
    SetPatchTransform(*pShader, e);
    SetInfluenceVector(*pShader, "TexRemap", InfluenceTexRemap(e.nColumn, e.nRow, m_nColumns, m_nRows,
                                                               inf.fCoverage, m_nSampleWidth, m_nSampleHeight));
    // The callback gives metres while InfluenceWaterHeight takes hundredths, so 2.5 is passed as
    // 250. Rounding rather than truncating keeps a float just under a whole hundredth from losing
    // one. Without a callback the level is 0.
    const float fLevel = frame.patchWaterLevel ? frame.patchWaterLevel(e.nColumn, e.nRow, 0) : 0.0f;
    if (Shader::Handle h = pShader->GetParameterHandle("WaterHeight"))
      pShader->GetEffect()->SetFloat(h, InfluenceWaterHeight(int32_t(std::lround(fLevel * 100.0f)),
                                                             Var::WaterMotionIntensity, inf.bWaterMode));
    pShader->CommitChanges();
    // A strip of N indices yields N - 2 triangles.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, 0, kPatchStripIndices - 2);
  }
  EndInfluence(*pShader, pDevice);
}

void TerrainRenderer::DrawInfluenceLOD(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame)
{
  const TerrainInfluenceFrame& inf = frame.influence;
  TerrainPatchBuffers* pBuffers = GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  Shader* pShader = Var::ShowInfluenceGrid != 0 && inf.pGrid && pBuffers ? GetInfluenceShader(true) : nullptr;
  if (!pShader || !pDevice)
    return;
  // No shared stream is bound here, unlike in the base draw: m_Lod.Bind sets up the buffers of
  // each patch.
  pDevice->SetVertexDeclaration(pBuffers->pDeclLod);
  BeginInfluence(*pShader, frame, true);
  for (const TerrainPatchEntry& e : list) {
    const int32_t s = e.nLodSize;
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || s == 1)
      continue;
    // The size must be a non-zero power of two, as the count of trailing zeros is its shift: 4
    // gives 2. The water flag and the water level are both looked up at that shift.
    const int32_t n = m_Numbering.Number(e.nColumn, e.nRow, s), nShift = __builtin_ctz(uint32_t(s));
    // Counted before the tests below, so the counter includes visible patches that are then
    // skipped for an invalid buffer or for their water.
    ++m_Counters[kLod2 + LodNumbering::SizeIndex(s)];
    if (!m_Lod.IsValid(n) || !InfluenceDrawsBlock(m_Quadtree, e.nColumn, e.nRow, nShift, inf.bWaterMode))
      continue;
    SetPatchTransform(*pShader, e);
    m_Lod.Bind(n);
    SetInfluenceVector(*pShader, "TexRemap", InfluenceTexRemap(e.nColumn, e.nRow, m_nColumns, m_nRows,
                                                               inf.fCoverage, m_nSampleWidth, m_nSampleHeight));
    const float fLevel = frame.patchWaterLevel ? frame.patchWaterLevel(e.nColumn, e.nRow, nShift) : 0.0f;
    if (Shader::Handle h = pShader->GetParameterHandle("WaterHeight"))
      pShader->GetEffect()->SetFloat(h, InfluenceWaterHeight(int32_t(std::lround(fLevel * 100.0f)),
                                                             Var::WaterMotionIntensity, inf.bWaterMode));
    pShader->CommitChanges();
    // LOD patches use a plain triangle list, three indices to a triangle, where the base patches
    // use a strip.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kLodVertices, 0, kLodIndices / 3);
  }
  // Reached even if every patch was skipped, since BeginInfluence has already opened the pass.
  EndInfluence(*pShader, pDevice);
}

} // namespace Vistra
