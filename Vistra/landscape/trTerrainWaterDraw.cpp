// Water over the view's wet patches: fully wet blocks of one or two patches
// a side share the tile pattern, shore patches draw their own wet
// triangles; the water variant follows seven options.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// The index buffer bound while the water records are drawn.
constexpr int32_t kNoIndices = 0, kTileIndices = 1, kShoreIndices = 2;

int32_t RequestTexture(const TerrainTextureHooks& hooks, const char* pName)
{
  const int32_t h = hooks.request ? hooks.request(pName) : -1;
  // Asking for the device texture once starts its loading.
  if (h >= 0 && hooks.resolve)
    hooks.resolve(h);
  return h;
}

} // namespace

// The mirror image, the copy of the view and the shadow are default-pool
// targets: an effect still holding one would make the next device reset fail.
void UnbindWaterTargets(Shader& shader)
{
  for (const char* pName : {"WaterRefl", "WaterRefr", "Whitebuffer"})
    shader.SetTextureByName(pName, nullptr);
}

Shader* TerrainRenderer::GetWaterShader() const { return m_pWaterShader.Get(); }

IDirect3DBaseTexture9* TerrainRenderer::Resolve(int32_t h) const
{
  return h >= 0 && m_Textures.resolve ? m_Textures.resolve(h) : nullptr;
}

// The fixed textures and the bump frames ("%s%02i.dds" of the frame name).
void TerrainRenderer::LoadWaterTextures()
{
  ReleaseWaterTextures();
  m_FoamName = *Var::WaterFoamTexture.Get();
  m_hFoam = RequestTexture(m_Textures, m_FoamName.c_str());
  m_hGlobalBump = RequestTexture(m_Textures, "Textures/water/global-bump.norm.dds");
  m_hNoise = RequestTexture(m_Textures, "textures/noise64.dds");
  m_hPattern = RequestTexture(m_Textures, "textures/overlay_pattern.dds");
  const std::string base = *Var::WaterFilename.Get();
  const int32_t nFrames = std::clamp<int32_t>(Var::WaterAnimFrames, 0, 1000);
  for (int32_t i = 0; i < nFrames; ++i) {
    char name[128];
    snprintf(name, sizeof(name), "%s%02i.dds", base.c_str(), int(i));
    m_BumpFrames.push_back(RequestTexture(m_Textures, name));
  }
}

// Only the foam follows its setting; the other handles are kept as loaded.
void TerrainRenderer::ReleaseWaterTextures()
{
  if (m_hFoam >= 0 && m_Textures.release)
    m_Textures.release(m_hFoam);
  m_hFoam = -1;
  m_BumpFrames.clear();
}

Shader* TerrainRenderer::UpdateWaterShader(const TerrainWaterFrame& frame)
{
  WaterOptions o;
  o.bRefraction = frame.pRefraction != nullptr; // no stereo display here
  o.bReflection = frame.pReflection != nullptr;
  o.bFresnel = Var::WaterFresnel != 0;
  o.bSpecular = Var::WaterSpecular != 0;
  o.bShadow = Var::WaterShadow != 0 && frame.fShadowRange > 0.0f;
  o.bFoam = Var::WaterFoam != 0;
  o.bUseDepth = Var::WaterUseDepth != 0;
  if (m_pWaterShader && o == m_WaterOptions)
    return m_pWaterShader.Get();
  m_WaterOptions = o;
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return nullptr;
  ShaderKey key;
  ParseShaderDefines(WaterDefines(o, !DeviceInfo::HasSRGBReadR5G6B5()).c_str(), key);
  // The sun's shadow on the water comes from the deferred shadow mask when that is on.
  key.OptionBits = (o.bShadow && Var::EnableDeferredShadow == 0) ? 2 : 0;
  Corvel::RCPtr<Shader> shader;
  pCache->GetShader(shader, Corvel::StrID("shaders/vistra/water.fx"), key, true);
  m_pWaterShader = shader;
  return m_pWaterShader.Get();
}

void TerrainRenderer::SetWaterParams(Shader& shader, const TerrainWaterFrame& frame)
{
  const int64_t t = Var::WindGameTime != 0 ? frame.nGameMs : frame.nRealMs;
  const int32_t nFrame = WaterBumpFrameIndex(t, Var::WaterAnimDuration, Var::WaterAnimFrames, GetBumpFrameCount());
  shader.SetTextureByName("WaterBump", m_BumpFrames.empty() ? nullptr : Resolve(m_BumpFrames[size_t(nFrame)]));
  shader.SetVectorByName("WaterParams", {WaterWavePhase(t), float(int32_t(Var::WaterMotionIntensity)) * 0.01f, 0.0f,
                                         float(int32_t(Var::WaterScale)) * 0.01f});
  const float f = float(int32_t(Var::WaterFoamScale)) * 0.01f;
  shader.SetVectorByName("FoamParams", {f / 32.0f, float(int32_t(Var::WaterFoamMotionIntensity)) * f * 0.001f,
                                        float(int32_t(Var::WaterFoamDepthCutoff)) * 0.001f, 0.0f});
  if (frame.pReflection)
    shader.SetTextureByName("WaterRefl", frame.pReflection);
  if (frame.pRefraction)
    shader.SetTextureByName("WaterRefr", frame.pRefraction);
  if (*Var::WaterFoamTexture.Get() != m_FoamName) {
    if (m_hFoam >= 0 && m_Textures.release)
      m_Textures.release(m_hFoam);
    m_FoamName = *Var::WaterFoamTexture.Get();
    m_hFoam = RequestTexture(m_Textures, m_FoamName.c_str());
  }
  shader.SetTextureByName("FoamMap", Resolve(m_hFoam));
  shader.SetTextureByName("GlobalBump", Resolve(m_hGlobalBump));
  shader.SetTextureByName("Whitebuffer", frame.pSunShadow);
  shader.SetFloatByName("SunShadowWeight", frame.pSunShadow ? 1.0f : 0.0f);
  shader.SetVectorByName("BullOffset", {frame.bullOffset[0], frame.bullOffset[1], 0.0f, 0.0f});
  const float sx = 1.0f / float(std::max(frame.viewport[2] - frame.viewport[0] - 1, 1));
  const float sy = 1.0f / float(std::max(frame.viewport[3] - frame.viewport[1] - 1, 1));
  shader.SetVectorByName("Viewport", {-float(frame.viewport[0]) * sx, -float(frame.viewport[1]) * sy, sx, sy});
  if (Shader::Handle h = shader.GetParameterHandle("ReflectionViewProjection"))
    shader.GetEffect()->SetMatrix(h, &frame.reflectionViewProj);
  shader.SetStandardParams();
  // The eye of the view drawn: the standard block may still hold another view's.
  shader.SetVectorByName("EyePosWorld", {frame.cameraPos.x, frame.cameraPos.y, frame.cameraPos.z, 1.0f});
}

void TerrainRenderer::RenderWaterAndOverlay(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame)
{
  if (Var::RenderTerrain == 0 || !VertexBuffer::GetDevice())
    return;
  DrawWater(list, frame);
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  const float fBias = -0.000001f;
  DWORD uBias = 0;
  std::memcpy(&uBias, &fBias, sizeof(uBias)); // the state takes the float's bits
  pDevice->SetRenderState(D3DRS_DEPTHBIAS, uBias);
  DrawInfluence(list, frame);
  DrawInfluenceLOD(list, frame);
  pDevice->SetRenderState(D3DRS_DEPTHBIAS, 0);
}

void TerrainRenderer::DrawWater(const std::vector<TerrainPatchEntry>& list, const TerrainWaterFrame& frame)
{
  TerrainPatchBuffers* pBuffers = GetTerrainPatchBuffers();
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (Var::RenderWater == 0 || m_Water.GetIndexTotal() == 0 || !frame.bHasWater || !pBuffers || !pDevice)
    return;
  Shader* pShader = UpdateWaterShader(frame);
  if (!pShader || !pShader->HasEffect())
    return;
  pDevice->SetVertexDeclaration(pBuffers->pDeclWater);
  pBuffers->waterGrid.Activate(0, 0, false, 0);
  pShader->BeginShader();
  pShader->BeginPass(0);
  SetWaterParams(*pShader, frame);
  m_WaterRecords.clear();
  for (const TerrainPatchEntry& e : list)
    if (e.uFlags & TerrainPatchEntry::kVisible)
      CollectWaterBlocks(m_Quadtree, e.nColumn, e.nRow, e.nLodSize, m_WaterRecords);
  int32_t nBound = kNoIndices;
  for (const TerrainWaterRecord& rec : m_WaterRecords)
    DrawWaterRecord(*pShader, rec, nBound);
  pShader->EndPass();
  pShader->EndShader();
  UnbindWaterTargets(*pShader);
  pDevice->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
}

// One record: stream 1 at the block's first patch of the tiled order, then
// the shore's own triangles or the shared tile pattern.
void TerrainRenderer::DrawWaterRecord(Shader& shader, const TerrainWaterRecord& rec, int32_t& nBound)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (rec.nColumn >= m_nColumns || rec.nRow >= m_nRows)
    return;
  m_Water.GetVertices().Activate(1, 25u * uint32_t(m_Water.TiledIndex(rec.nColumn, rec.nRow)), true, 0);
  TerrainPatchEntry e;
  e.nColumn = rec.nColumn;
  e.nRow = rec.nRow;
  SetPatchTransform(shader, e);
  shader.CommitChanges();
  if (rec.bShore) {
    const PatchWaterRange& range = GetWaterRange(rec.nColumn, rec.nRow);
    if (range.uCount == 0)
      return;
    if (nBound != kShoreIndices)
      m_Water.GetIndices().Activate();
    nBound = kShoreIndices;
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 25, range.uFirst, range.uCount / 3);
    return;
  }
  if (nBound != kTileIndices)
    GetTerrainPatchBuffers()->waterTiles.Activate();
  nBound = kTileIndices;
  const uint32_t s = rec.nSize;
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, s * s * 25, 0, s * s * 32);
}

} // namespace Vistra
