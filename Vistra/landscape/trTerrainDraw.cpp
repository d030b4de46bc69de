// Drawing a view's terrain patches: near base patches from their slots,
// far base patches and LOD patches beyond the blend range.
#include <algorithm>
#include <cstdio>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

constexpr uint32_t kFlagSplat = 1, kFlagLod = 2, kFlagBaked = 4;

// (camera x, camera y, s, t): the baked weight at ground distance d is d s + t.
Corvel::Vec4F BakedBlend(const Corvel::Vec3F& camera)
{
  const float fStart = Var::BakedBlendStart, fEnd = Var::BakedBlendEnd;
  if (fEnd == 0.0f || fEnd == fStart)
    return {camera.x, camera.y, 0.0f, 1.0f};
  const float s = 1.0f / (fEnd - fStart);
  return {camera.x, camera.y, s, -s * fStart};
}

} // namespace

std::array<float, 2> TerrainRenderer::LayerTexScale(const TerrainLayer& layer) const
{
  if (layer.bWholeMap)
    return {1.0f / (float(std::max(m_nSampleWidth - 1, 1)) * 3.0f),
            1.0f / (float(std::max(m_nSampleHeight - 1, 1)) * 3.0f)};
  return {layer.fTiling / 48.0f, layer.fTiling / 48.0f};
}

Shader* TerrainRenderer::GetTerrainShader(int32_t nMode, uint32_t uFlags)
{
  const bool bAO = m_pAOTexture != nullptr;
  const int32_t nKey = nMode * 256 + int32_t(uFlags) + 0x10000 + (bAO ? 0x80000 : 0);
  auto it = m_Shaders.find(nKey);
  if (it != m_Shaders.end())
    return it->second.Get();
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return nullptr;
  char defines[128] = "";
  snprintf(defines, sizeof(defines), "%s%s%s", (uFlags & kFlagSplat) ? "|SPLAT" : "", (uFlags & kFlagLod) ? "|LOD" : "",
           (uFlags & kFlagBaked) ? "|BAKED" : "");
  ShaderKey key;
  if (defines[0])
    ParseShaderDefines(defines, key);
  if (bAO)
    key.MaterialBits |= 0x20; // "AO": the occlusion map darkens the ground
  // The deferred passes: mode 1 fills the G-buffer, mode 2 draws the lit
  // colour (type 1 keeps no normal or bit-4 features there).
  if (nMode == 1)
    key.ForDeferredPass();
  else if (nMode == 2)
    key.ForShadingPass();
  Corvel::RCPtr<Shader> shader;
  pCache->GetShader(shader, Corvel::StrID(nMode == 0 ? "shaders/vistra/terrain.fx" : "shaders/vistra/dl_terrain.fx"),
                    key, true);
  m_Shaders[nKey] = shader;
  return shader.Get();
}

void TerrainRenderer::ReleaseShaders()
{
  m_Shaders.clear();
  m_pWaterShader = nullptr;
  m_pShadowShaders[0] = m_pShadowShaders[1] = nullptr;
  m_Horizon.Release();
}

void TerrainRenderer::ClearShaderCache() { m_Shaders.clear(); }

void TerrainRenderer::EndShader(Shader*& pCurrent)
{
  if (!pCurrent)
    return;
  pCurrent->EndPass();
  pCurrent->EndShader();
  pCurrent = nullptr;
}

bool TerrainRenderer::UseShader(Shader*& pCurrent, int32_t nMode, uint32_t uFlags)
{
  Shader* pShader = GetTerrainShader(nMode, uFlags);
  if (!pShader || !pShader->HasEffect())
    return false;
  if (pShader == pCurrent)
    return true;
  EndShader(pCurrent);
  pCurrent = pShader;
  pShader->BeginShader();
  pShader->BeginPass(0);
  pShader->SetStandardParams();
  const int32_t nBase = m_nBaseLayer;
  const TerrainLayer* pBase = nBase >= 0 && nBase < GetLayerCount() ? &m_Layers[size_t(nBase)] : nullptr;
  const int32_t hDiffuse = pBase ? pBase->handles[TerrainLayer::kDiffuse] : -1;
  const float fInvWorld = 1.0f / (float(std::max(m_nMapWidth, 1)) * 0.01f);
  // Texture coordinates are world metres times PatchInfo's z and w: the
  // layer's tiling per patch, or once over the map for the baked colour.
  const bool bBaked = (uFlags & kFlagBaked) && m_pBakedTexture;
  const std::array<float, 2> scale = pBase ? LayerTexScale(*pBase) : std::array<float, 2>{0.0f, 0.0f};
  const float fTiling = bBaked ? fInvWorld : scale[0];
  const float fTilingY = bBaked ? 1.0f / (float(std::max(m_nSampleHeight - 1, 1)) * 3.0f) : scale[1];
  IDirect3DBaseTexture9* pDiffuse = bBaked ? m_pBakedTexture : ResolveTexture(hDiffuse);
  if (Shader::Handle h = pShader->GetParameterHandle("DiffuseMap"))
    pShader->SetTextureParam(h, pDiffuse);
  if (Shader::Handle h = pShader->GetParameterHandle("AOMap"))
    pShader->SetTextureParam(h, m_pAOTexture);
  pShader->SetFloatByName("DiffuseWeight", pDiffuse ? 1.0f : 0.0f);
  pShader->SetFloatByName("InvWorldSize", fInvWorld);
  pShader->SetVectorByName("PatchInfo", {0.0f, 0.0f, fTiling, fTilingY});
  return true;
}

// The patch's world matrix: the height scale, then the patch's corner.
void TerrainRenderer::SetPatchTransform(Shader& shader, const TerrainPatchEntry& e)
{
  Corvel::Mat4F world = Corvel::Mat4Identity();
  world.m[2][2] = 2.55f;
  world.m[3][0] = 48.0f * float(e.nColumn);
  world.m[3][1] = 48.0f * float(e.nRow);
  shader.SetObjectParams(world, nullptr, 0, nullptr, 0.0f);
}

void TerrainRenderer::Render(std::vector<TerrainPatchEntry>& list, const TerrainDrawView& view, int32_t nMode)
{
  if (Var::RenderTerrain == 0 || !GetTerrainPatchBuffers() || !VertexBuffer::GetDevice())
    return;
  const bool bSplatOnly = Var::UseBakedTerrain == 0;
  if (Var::SortPatches != 0)
    std::sort(list.begin(), list.end(),
              [](const TerrainPatchEntry& a, const TerrainPatchEntry& b) { return a.fDistSq < b.fDistSq; });
  BeginView();
  if (bSplatOnly || !view.bReflection)
    DrawSplattedPatches(list, bSplatOnly, nMode);
  if (!bSplatOnly) {
    DrawBakedPatches(list, view, nMode);
    DrawBakedLODPatches(list, view, nMode);
  }
  EndView(list);
}

void TerrainRenderer::DrawSplattedPatches(const std::vector<TerrainPatchEntry>& list, bool bSplatOnly, int32_t nMode)
{
  if (Var::TerrainTexture == 0 || m_fSplatRangeSq == 0.0f || Var::RenderTerrainNear == 0)
    return;
  TerrainPatchBuffers& b = *GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  pDevice->SetVertexDeclaration(b.pDeclTex);
  b.gridTex.Activate(0, 0, false, 0);
  b.strip.Activate();
  Shader* pCurrent = nullptr;
  for (const TerrainPatchEntry& e : list) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.nLodSize != 1 || (!bSplatOnly && e.fDistSq >= m_fSplatRangeSq))
      continue;
    VertexBuffer* pSlot = GetPatchSlotBuffer(e.nColumn, e.nRow);
    if (!pSlot || !UseShader(pCurrent, nMode, 0))
      continue;
    pSlot->Activate(1, 0, false, 0);
    SetPatchTransform(*pCurrent, e);
    pCurrent->CommitChanges();
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, 0, kPatchStripIndices - 2);
    DrawSplatLayers(pCurrent, e, nMode);
  }
  EndShader(pCurrent);
}

void TerrainRenderer::DrawBakedPatches(const std::vector<TerrainPatchEntry>& list, const TerrainDrawView& view,
                                       int32_t nMode)
{
  if (Var::RenderTerrainBaked == 0)
    return;
  TerrainPatchBuffers& b = *GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  pDevice->SetVertexDeclaration(b.pDeclPos);
  b.gridPos.Activate(0, 0, false, 0);
  b.strip.Activate();
  pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  bool bBlending = false;
  Shader* pCurrent = nullptr;
  for (const TerrainPatchEntry& e : list) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.nLodSize != 1 ||
        (!view.bReflection && e.fDistSq < m_fPureSplatRangeSq))
      continue;
    VertexBuffer* pSlot = GetPatchSlotBuffer(e.nColumn, e.nRow);
    if (!pSlot || !UseShader(pCurrent, nMode, kFlagBaked))
      continue;
    // Only a patch the splatted pass drew fades in over it; the others are
    // opaque wherever their texels lie.
    const bool bOverSplats = !view.bReflection && e.fDistSq < m_fSplatRangeSq && Var::TerrainTexture != 0 &&
                             Var::RenderTerrainNear != 0;
    const Corvel::Vec4F blend = BakedBlend(view.cameraPos);
    pCurrent->SetVectorByName("BakedData", bOverSplats ? blend : Corvel::Vec4F{blend.x, blend.y, 0.0f, 1.0f});
    // Set per patch: ending a shader puts back the state of its start.
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, bOverSplats ? 1 : 0);
    bBlending |= bOverSplats;
    SetPatchTransform(*pCurrent, e);
    pSlot->Activate(1, 0, false, 0);
    pCurrent->CommitChanges();
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, 0, kPatchStripIndices - 2);
    ++m_Counters[kBaked];
  }
  EndShader(pCurrent);
  if (bBlending)
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void TerrainRenderer::DrawBakedLODPatches(const std::vector<TerrainPatchEntry>& list, const TerrainDrawView& view,
                                          int32_t nMode)
{
  if (Var::RenderTerrainBakedLOD == 0)
    return;
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  pDevice->SetVertexDeclaration(GetTerrainPatchBuffers()->pDeclLod);
  Shader* pCurrent = nullptr;
  for (const TerrainPatchEntry& e : list) {
    const int32_t s = e.nLodSize;
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || s == 1 || (!view.bReflection && e.fDistSq < m_fPureSplatRangeSq))
      continue;
    const int32_t n = m_Numbering.Number(e.nColumn, e.nRow, s);
    ++m_Counters[kLod2 + LodNumbering::SizeIndex(s)];
    if (!m_Lod.IsValid(n) || !UseShader(pCurrent, nMode, kFlagLod | kFlagBaked))
      continue;
    const Corvel::Vec4F blend = BakedBlend(view.cameraPos);
    pCurrent->SetVectorByName("BakedData", view.bReflection ? Corvel::Vec4F{blend.x, blend.y, 0.0f, 1.0f} : blend);
    SetPatchTransform(*pCurrent, e);
    m_Lod.Bind(n);
    pCurrent->CommitChanges();
    if (!RenderDevice::HasResourceFailed())
      pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kLodVertices,
                                    0, Var::RenderSingleTriangle != 0 ? 1 : kLodIndices / 3);
    ++m_Counters[kBaked];
  }
  EndShader(pCurrent);
}

} // namespace Vistra
