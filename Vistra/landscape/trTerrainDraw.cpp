// Drawing a view's terrain patches: near base patches from their slots,
// far base patches and LOD patches beyond the blend range.
#include <algorithm>
#include <bit>
#include <cmath>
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
#include "Vistra/shader/reStandardParams.h"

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

// A variant's cache key, defines and feature bits, from what the layer's
// definition names (none for the baked passes), the pass mode and flags.
struct TerrainVariant
{
  int32_t nKey = 0;
  uint32_t uFeatures = 0;
  char defines[128] = "";
};

TerrainVariant MakeVariant(uint32_t d, int32_t nMode, uint32_t uFlags, bool bAO)
{
  const bool bBaked = uFlags & kFlagBaked, bLod = uFlags & kFlagLod, bNoise = Var::TerrainNoiseNear != 0;
  const bool bNormal = ((d & TerrainLayer::kDefNormal) && !bBaked) || bLod;
  const bool bSpec = (d & TerrainLayer::kDefSpecular) && !bBaked;
  const bool bVertical = d & TerrainLayer::kDefVertical;
  TerrainVariant v;
  v.nKey = nMode * 256 + int32_t(uFlags) + ((d & TerrainLayer::kDefDiffuse) ? 0x10000 : 0) +
           ((d & TerrainLayer::kDefSelfIllum) ? 0x40000 : 0) + (bVertical ? 0x200000 : 0) + (bNormal ? 0x20000 : 0) +
           (bSpec ? 0x100000 : 0) + (bNoise ? 8 : 0) + (bAO ? 0x80000 : 0);
  snprintf(v.defines, sizeof(v.defines), "%s%s%s%s%s", bVertical ? "|VERTICAL" : "", (uFlags & kFlagSplat) ? "|SPLAT" : "",
           bLod ? "|LOD" : "", bBaked ? "|BAKED" : "", bNoise ? "|NOISE_NEAR" : "");
  v.uFeatures = (((d & TerrainLayer::kDefDiffuse) || bBaked) ? 0x1 : 0) | ((d & TerrainLayer::kDefSelfIllum) ? 0x80 : 0) |
                (bNormal ? 0x2 : 0) | (bSpec ? 0x8 : 0) | (bAO ? 0x20 : 0);
  return v;
}

// Layer n, or one naming nothing where the terrain has no such type record:
// the ground is then drawn plain.
const TerrainLayer& LayerOrNone(const std::vector<TerrainLayer>& layers, int32_t n)
{
  static const TerrainLayer s_None;
  return n >= 0 && size_t(n) < layers.size() ? layers[size_t(n)] : s_None;
}

void SetTexture(Shader& shader, const char* pName, IDirect3DBaseTexture9* pTexture)
{
  if (Shader::Handle h = shader.GetParameterHandle(pName))
    shader.SetTextureParam(h, pTexture);
}

// A baked patch fading in over the splatted ones adds nothing nearer than
// the fade's start (its weight, and so its alpha on both targets, is 0
// there), yet each of its pixels would be shaded. The plane kept here cuts
// the patch across the ground line from the camera to its centre, so near
// that everything before it lies within the fade's start less a metre:
// with every point of the patch at most fSide from that line, a point
// before the plane lies within sqrt(fCut² + fSide²) of the camera.
// False when no part of the patch can be cut so.
bool FadeStartClip(int32_t nColumn, int32_t nRow, const Corvel::Vec3F& camera, float (&plane)[4])
{
  const float fStart = float(Var::BakedBlendStart) - 1.0f;
  StandardParams* pBlock = GetCurrentStandardParams();
  const float x0 = 48.0f * float(nColumn) - camera.x, y0 = 48.0f * float(nRow) - camera.y;
  const float dx = x0 + 24.0f, dy = y0 + 24.0f, fLength = std::sqrt(dx * dx + dy * dy);
  if (!pBlock || fStart <= 0.0f || fLength < 1.0f)
    return false;
  const float ux = dx / fLength, uy = dy / fLength;
  float fSide = 0.0f;
  for (const float cx : {x0, x0 + 48.0f})
    for (const float cy : {y0, y0 + 48.0f})
      fSide = std::max(fSide, std::fabs(cx * uy - cy * ux));
  Corvel::Mat4F inverse;
  if (fSide >= fStart || !Corvel::Mat4Inverse(pBlock->GetMatrix(kMatViewProjection), inverse))
    return false;
  const float fCut = std::sqrt(fStart * fStart - fSide * fSide);
  // Kept: (p - camera) . u >= fCut, as a plane of clip space.
  const Corvel::PlaneF world{ux, uy, 0.0f, -(ux * camera.x + uy * camera.y) - fCut};
  const Corvel::PlaneF q = Corvel::PlaneTransform(world, Corvel::Mat4Transpose(inverse));
  plane[0] = q.a, plane[1] = q.b, plane[2] = q.c, plane[3] = q.d;
  return true;
}

} // namespace

std::array<float, 2> TerrainRenderer::LayerTexScale(const TerrainLayer& layer) const
{
  if (layer.bWholeMap)
    return {1.0f / (float(std::max(m_nSampleWidth - 1, 1)) * 3.0f),
            1.0f / (float(std::max(m_nSampleHeight - 1, 1)) * 3.0f)};
  return {layer.fTiling / 48.0f, layer.fTiling / 48.0f};
}

Shader* TerrainRenderer::GetTerrainShader(const TerrainLayer* pLayer, int32_t nMode, uint32_t uFlags, bool bOccluded)
{
  const bool bAO = bOccluded && GetAOTexture() != nullptr;
  const TerrainVariant v = MakeVariant(pLayer ? pLayer->uDefBits : 0, nMode, uFlags, bAO);
  auto it = m_Shaders.find(v.nKey);
  if (it != m_Shaders.end())
    return it->second.Get();
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return nullptr;
  ShaderKey key;
  if (v.defines[0])
    ParseShaderDefines(v.defines, key);
  key.MaterialBits |= v.uFeatures;
  // The deferred passes: mode 1 fills the G-buffer, mode 2 draws the lit
  // colour (type 1 keeps no normal or bit-4 features there).
  if (nMode == 1)
    key.ForDeferredPass();
  else if (nMode == 2)
    key.ForShadingPass();
  Corvel::RCPtr<Shader> shader;
  pCache->GetShader(shader, Corvel::StrID(nMode == 0 ? "shaders/vistra/terrain.fx" : "shaders/vistra/dl_terrain.fx"),
                    key, true);
  m_Shaders[v.nKey] = shader;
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

bool TerrainRenderer::SwitchShader(Shader*& pCurrent, Shader* pShader)
{
  if (!pShader || !pShader->HasEffect())
    return false;
  if (pShader == pCurrent)
    return true;
  EndShader(pCurrent);
  pCurrent = pShader;
  pShader->BeginShader();
  pShader->BeginPass(0);
  return true;
}

// The occlusion read is as dear as a layer's own map, and most of the
// ground lies where no object darkens it: a patch the map holds nothing
// for is drawn with the variant that reads no occlusion, which shades it
// the same.
bool TerrainRenderer::PatchOccluded(const TerrainPatchEntry& e) const
{
  if (!m_pAOMap)
    return false;
  const int32_t s = std::max(e.nLodSize, 1);
  constexpr int32_t kPatchUnits = 4800; // 48 m
  return m_pAOMap->Reaches(Corvel::Box({e.nColumn * kPatchUnits, e.nRow * kPatchUnits, Corvel::InvalidZ},
                                       {(e.nColumn + s) * kPatchUnits, (e.nRow + s) * kPatchUnits, Corvel::InvalidZ}));
}

bool TerrainRenderer::BeginLayerShader(int32_t nLayer, Shader*& pCurrent, bool bBase, int32_t nMode, bool bOccluded)
{
  const TerrainLayer& layer = LayerOrNone(m_Layers, nLayer);
  if (!SwitchShader(pCurrent, GetTerrainShader(&layer, nMode, bBase ? 0 : kFlagSplat, bOccluded)))
    return false;
  Shader& shader = *pCurrent;
  shader.SetStandardParams();
  IDirect3DBaseTexture9* pDiffuse = ResolveTexture(layer.handles[TerrainLayer::kDiffuse]);
  SetTexture(shader, "DiffuseMap", pDiffuse);
  SetTexture(shader, "NormalMap", ResolveTexture(layer.handles[TerrainLayer::kNormal]));
  // An effect without a gloss map lights the layer with its plain specular colour.
  if (Shader::Handle h = shader.GetParameterHandle("GlossMap"))
    shader.SetTextureParam(h, ResolveTexture(layer.handles[TerrainLayer::kGloss]));
  else
    shader.SetVectorByName("SpecularColor", {layer.specular[0], layer.specular[1], layer.specular[2], layer.specular[3]});
  if (IDirect3DTexture9* pAO = bOccluded ? GetAOTexture() : nullptr)
    SetTexture(shader, "AOMap", pAO);
  SetTexture(shader, "EnvMap", ResolveTexture(layer.handles[TerrainLayer::kEnv]));
  SetTexture(shader, "SIMap", ResolveTexture(layer.handles[TerrainLayer::kSelfIllum]));
  shader.SetFloatByName("DiffuseWeight", pDiffuse ? 1.0f : 0.0f);
  return true;
}

bool TerrainRenderer::BeginBakedShader(Shader*& pCurrent, int32_t nMode, uint32_t uFlags, bool bOccluded)
{
  Shader* pBefore = pCurrent;
  if (!SwitchShader(pCurrent, GetTerrainShader(nullptr, nMode, uFlags, bOccluded)))
    return false;
  if (pCurrent == pBefore)
    return true;
  Shader& shader = *pCurrent;
  // Until the first bake the base layer stands in, tiled as near patches tile it.
  const int32_t nBase = m_nBaseLayer;
  const TerrainLayer* pBase = nBase >= 0 && nBase < GetLayerCount() ? &m_Layers[size_t(nBase)] : nullptr;
  const float fInvWorld = 1.0f / (float(std::max(m_nMapWidth, 1)) * 0.01f);
  const std::array<float, 2> scale = pBase ? LayerTexScale(*pBase) : std::array<float, 2>{0.0f, 0.0f};
  IDirect3DBaseTexture9* pDiffuse =
      m_pBakedTexture ? m_pBakedTexture : ResolveTexture(pBase ? pBase->handles[TerrainLayer::kDiffuse] : -1);
  shader.SetFloatByName("InvWorldSize", fInvWorld);
  SetTexture(shader, "DiffuseMap", pDiffuse);
  SetTexture(shader, "NoiseMap", Resolve(m_hNoise));
  if (IDirect3DTexture9* pAO = bOccluded ? GetAOTexture() : nullptr)
    SetTexture(shader, "AOMap", pAO);
  if (uFlags & kFlagLod)
    SetTexture(shader, "NormalMap", m_pNormalTexture);
  shader.SetFloatByName("DiffuseWeight", pDiffuse ? 1.0f : 0.0f);
  shader.SetVectorByName("PatchInfo", m_pBakedTexture ? Corvel::Vec4F{0.0f, 0.0f, fInvWorld, 1.0f /
                                                          (float(std::max(m_nSampleHeight - 1, 1)) * 3.0f)}
                                                      : Corvel::Vec4F{0.0f, 0.0f, scale[0], scale[1]});
  shader.SetStandardParams();
  return true;
}

// PatchInfo: the patch's first texel of the type map (sized up to powers of
// two) and the layer's repeats per metre; AngleInfo: its corner and the
// layer's turn.
void TerrainRenderer::SetPatchParams(Shader& shader, const TerrainPatchEntry& e, const TerrainLayer& layer)
{
  const float W = float(std::bit_ceil(uint32_t(std::max(m_nTypeMapWidth, 1))));
  const float H = float(std::bit_ceil(uint32_t(std::max(m_nTypeMapHeight, 1))));
  const std::array<float, 2> scale = LayerTexScale(layer);
  shader.SetVectorByName("PatchInfo",
                         {(float(e.nColumn) * 16.0f + 0.5f) / W, (float(e.nRow) * 16.0f + 0.5f) / H, scale[0], scale[1]});
  shader.SetFloatByName("InvWorldSize", 1.0f / (float(std::max(m_nMapWidth, 1)) * 0.01f));
  const float a = float(layer.nAngle) * 0.017453292f;
  shader.SetVectorByName("AngleInfo", {48.0f * float(e.nColumn), 48.0f * float(e.nRow), std::cos(a), std::sin(a)});
  shader.SetVectorByName("BakedData", m_SplatBlend);
  SetTexture(shader, "NoiseMap", Resolve(m_hNoise));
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
  m_SplatBlend = BakedBlend(view.cameraPos);
  if (bSplatOnly || !view.bReflection)
    DrawSplattedPatches(list, bSplatOnly ? 0.0f : SplatCutRadius(view, nMode), nMode);
  if (!bSplatOnly) {
    DrawBakedPatches(list, view, nMode);
    DrawBakedLODPatches(list, view, nMode);
  }
  EndView(list);
}

// Past the fade's end the baked patch drawn over a splatted one lays its
// colour and normal down whole (weight 1, so alpha 1 on both targets, at
// the same depth): the splatted rows lying wholly beyond it, a metre kept
// for rounding, would be shaded for nothing. 0 when nothing may be left
// out: the mirror, a fade that does not rise, no baked pass to cover them.
float TerrainRenderer::SplatCutRadius(const TerrainDrawView& view, int32_t nMode)
{
  const float fStart = Var::BakedBlendStart, fEnd = Var::BakedBlendEnd;
  if (view.bReflection || Var::RenderTerrainBaked == 0 || fEnd <= fStart || fEnd <= 0.0f)
    return 0.0f;
  for (const bool bOccluded : {false, true}) {
    Shader* pShader = GetTerrainShader(nullptr, nMode, kFlagBaked, bOccluded);
    if (!pShader || !pShader->HasEffect())
      return 0.0f;
  }
  return fEnd + 1.0f;
}

void TerrainRenderer::DrawSplattedPatches(const std::vector<TerrainPatchEntry>& list, float fCutRadius, int32_t nMode)
{
  const bool bSplatOnly = Var::UseBakedTerrain == 0;
  if (Var::TerrainTexture == 0 || m_fSplatRangeSq == 0.0f || Var::RenderTerrainNear == 0)
    return;
  TerrainPatchBuffers& b = *GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  pDevice->SetVertexDeclaration(b.pDeclTex);
  b.gridTex.Activate(0, 0, false, 0);
  b.strip.Activate();
  // The iso view and a switched-off splat pass show the base layer alone.
  const bool bLayers = Var::TerrainIsoRender == 0 && Var::RenderTerrainSplats != 0;
  const int32_t nBase = m_nBaseLayer;
  const TerrainLayer& base = LayerOrNone(m_Layers, nBase);
  Shader* pCurrent = nullptr;
  for (const TerrainPatchEntry& e : list) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.nLodSize != 1 || (!bSplatOnly && e.fDistSq >= m_fSplatRangeSq))
      continue;
    VertexBuffer* pSlot = GetPatchSlotBuffer(e.nColumn, e.nRow);
    const bool bOccluded = PatchOccluded(e);
    if (!pSlot || !BeginLayerShader(nBase, pCurrent, true, nMode, bOccluded))
      continue;
    const std::pair<int32_t, int32_t> rows =
        fCutRadius > 0.0f ? PatchRowsWithin(48.0f * float(e.nColumn), 48.0f * float(e.nRow), m_SplatBlend.x,
                                            m_SplatBlend.y, fCutRadius)
                          : std::pair{0, 16};
    if (rows.first == rows.second)
      continue;
    const StripRange strip = PatchStripRows(rows.first, rows.second);
    pSlot->Activate(1, 0, false, 0);
    SetPatchTransform(*pCurrent, e);
    SetPatchParams(*pCurrent, e, base);
    pCurrent->CommitChanges();
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kPatchVertices, strip.uStart, strip.uTriangles);
    if (bLayers)
      DrawSplatLayers(pCurrent, e, nMode, bOccluded);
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
  // The water's reflection clips by its own plane.
  DWORD uClipBefore = 0;
  pDevice->GetRenderState(D3DRS_CLIPPLANEENABLE, &uClipBefore);
  const bool bMayClip = !view.bReflection && uClipBefore == 0;
  Shader* pCurrent = nullptr;
  for (const TerrainPatchEntry& e : list) {
    if (!(e.uFlags & TerrainPatchEntry::kVisible) || e.nLodSize != 1 ||
        (!view.bReflection && e.fDistSq < m_fPureSplatRangeSq))
      continue;
    VertexBuffer* pSlot = GetPatchSlotBuffer(e.nColumn, e.nRow);
    if (!pSlot || !BeginBakedShader(pCurrent, nMode, kFlagBaked, PatchOccluded(e)))
      continue;
    // Only a patch the splatted pass drew fades in over it; the others are
    // opaque wherever their texels lie.
    const bool bOverSplats = !view.bReflection && e.fDistSq < m_fSplatRangeSq && Var::TerrainTexture != 0 &&
                             Var::RenderTerrainNear != 0;
    const Corvel::Vec4F blend = BakedBlend(view.cameraPos);
    pCurrent->SetVectorByName("BakedData", bOverSplats ? blend : Corvel::Vec4F{blend.x, blend.y, 0.0f, 1.0f});
    // Set per patch: ending a shader puts back the state of its start.
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, bOverSplats ? 1 : 0);
    // Only a fade that rises with distance (blend.z > 0) is 0 before its start.
    float plane[4];
    const bool bClip =
        bMayClip && bOverSplats && blend.z > 0.0f && FadeStartClip(e.nColumn, e.nRow, view.cameraPos, plane);
    if (bClip)
      pDevice->SetClipPlane(0, plane);
    if (bMayClip)
      pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, bClip ? 1 : 0);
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
  if (bMayClip)
    pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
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
    if (!m_Lod.IsValid(n) || !BeginBakedShader(pCurrent, nMode, kFlagLod | kFlagBaked, PatchOccluded(e)))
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
