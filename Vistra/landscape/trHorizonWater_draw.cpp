// Drawing the sea past the map's borders: eight sheets, each the shared
// unit strip stretched by the water effect's horizon variant, once as the
// surface and once as the sea bed under it.
#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trHorizonWater.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trWaterPatches.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// Gives a null pointer when there is no shader cache, which GetShader passes on and
// RenderHorizonWater tests for.
Corvel::RCPtr<Shader> MakeWaterVariant(const std::string& defines)
{
  Corvel::RCPtr<Shader> shader;
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return shader;
  ShaderKey key;
  ParseShaderDefines(defines.c_str(), key);
  pCache->GetShader(shader, Corvel::StrID("shaders/vistra/water.fx"), key, true);
  return shader;
}

} // namespace

HorizonWater::~HorizonWater() { Release(); }

// The levels count as valid even when no border water was found, so a dry map is not scanned again
// until Invalidate is called.
void HorizonWater::Refresh(const Pelgin::Terrain& terrain)
{
  m_Levels = ComputeHorizonWaterLevels(terrain);
  m_bValid = true;
}

Shader* HorizonWater::GetShader(bool bSeabed, bool bReflection, bool bFresnel, bool bSpecular, bool bGamma565InPs)
{
  // One bit per setting gives a key from 0 to 15; reflection with specular is 1 + 4 = 5. The
  // initial -1 matches none of them, so the first call builds.
  const int32_t nSettings = int32_t(bReflection) | int32_t(bFresnel) << 1 | int32_t(bSpecular) << 2 |
                            int32_t(bGamma565InPs) << 3;
  // Surface and sea bed are replaced together so that one key describes both. A missing variant
  // also triggers a rebuild, so a fetch that gave nothing is tried again at the next call.
  if (nSettings != m_nBuiltSettings || !m_Shaders[0] || !m_Shaders[1]) {
    const std::string defines = HorizonWaterDefines(bReflection, bFresnel, bSpecular, bGamma565InPs);
    m_Shaders[0] = MakeWaterVariant(defines);
    m_Shaders[1] = MakeWaterVariant(defines + "|SEABED");
    m_nBuiltSettings = nSettings;
  }
  // The pointer is borrowed: the member keeps the reference, and a call with other settings or
  // Release() drops it.
  return m_Shaders[bSeabed ? 1 : 0].Get();
}

IDirect3DVertexDeclaration9* HorizonWater::GetDeclaration()
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  // Made on first use and kept. Without a device, or after a failed creation, the member stays
  // null and the next call tries again. The caller gets no reference of its own and must not
  // release it.
  if (!m_pDecl && pDevice) {
    // One pair of floats per vertex, matching both the strip's layout and the 8-byte stride given
    // to the draw.
    static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                                  D3DDECL_END()};
    if (pDevice->CreateVertexDeclaration(kElements, &m_pDecl) != S_OK)
      m_pDecl = nullptr;
  }
  return m_pDecl;
}

const float (&HorizonWater::GetStrip())[kHorizonStripVertices][2]
{
  // The strip depends on no setting or device, so it is built once and stays good through
  // Release().
  if (!m_bStrip)
    BuildHorizonWaterStrip(m_Strip);
  m_bStrip = true;
  return m_Strip;
}

void HorizonWater::Release()
{
  // Clearing the key and the pointers makes the call harmless when repeated, as when the
  // destructor follows an explicit release, and lets the getters build everything anew. The levels
  // and their valid flag are left as they are.
  m_Shaders[0] = nullptr;
  m_Shaders[1] = nullptr;
  m_nBuiltSettings = -1;
  if (m_pDecl)
    m_pDecl->Release();
  m_pDecl = nullptr;
}

void TerrainRenderer::RefreshHorizonLevels()
{
  if (!m_Horizon.IsValid())
    m_Horizon.Refresh(m_Terrain);
}

// Levels not refreshed since the last water change leave the sheets out
// for this frame: the next frame start computes them under the game lock.
void TerrainRenderer::RenderHorizonWater(const TerrainWaterFrame& frame, int32_t nMode)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  // Mode 0 draws the surface and mode 1 the sea bed, each with its own switch. A reflection water
  // height of exactly 0 leaves out both.
  if (!pDevice || !m_Horizon.IsValid() || (nMode == 0 ? Var::RenderHorizonWater : Var::RenderHorizonSeabed) == 0 ||
      frame.fReflectionWater == 0.0f)
    return;
  const bool bReflection = frame.pReflection != nullptr;
  // The gamma variant is asked for only when the device cannot read R5G6B5 textures as sRGB.
  Shader* pShader = m_Horizon.GetShader(nMode == 1, bReflection, Var::WaterFresnel != 0, Var::WaterSpecular != 0,
                                        !DeviceInfo::HasSRGBReadR5G6B5());
  IDirect3DVertexDeclaration9* pDecl = m_Horizon.GetDeclaration();
  if (!pShader || !pShader->HasEffect() || !pDecl)
    return;
  pDevice->SetVertexDeclaration(pDecl);
  pShader->BeginShader();
  pShader->BeginPass(0);
  pShader->SetStandardParams();
  pShader->SetVectorByName("EyePosWorld", {frame.cameraPos.x, frame.cameraPos.y, frame.cameraPos.z, 1.0f});
  // The bump frame and the wave phase both come from this one clock, so they stay in step
  // whichever of the two times is chosen.
  const int64_t t = Var::WindGameTime != 0 ? frame.nGameMs : frame.nRealMs;
  const int32_t nFrame = WaterBumpFrameIndex(t, Var::WaterAnimDuration, Var::WaterAnimFrames, GetBumpFrameCount());
  // The test for an empty list must come before the indexing, as no frame number is valid then.
  pShader->SetTextureByName("WaterBump", m_BumpFrames.empty() ? nullptr : Resolve(m_BumpFrames[size_t(nFrame)]));
  pShader->SetTextureByName("GlobalBump", Resolve(m_hGlobalBump));
  if (bReflection)
    pShader->SetTextureByName("WaterRefl", frame.pReflection);
  // Scale and offset taking the viewport's first pixel to 0 and its last to 1. For left 100 and
  // right 1125 the scale is 1/1024 and the offset -100/1024. The lower bound of 1 avoids dividing
  // by zero in a viewport one pixel wide or less.
  const float sx = 1.0f / float(std::max(frame.viewport[2] - frame.viewport[0] - 1, 1));
  const float sy = 1.0f / float(std::max(frame.viewport[3] - frame.viewport[1] - 1, 1));
  pShader->SetVectorByName("Viewport", {-float(frame.viewport[0]) * sx, -float(frame.viewport[1]) * sy, sx, sy});
  if (Shader::Handle h = pShader->GetParameterHandle("ReflectionViewProjection"))
    pShader->GetEffect()->SetMatrix(h, &frame.reflectionViewProj);
  // The map size and the range are held in hundredths of a metre; the sheets are placed in metres.
  const float fMapW = float(m_nMapWidth) * 0.01f, fMapH = float(m_nMapHeight) * 0.01f;
  const float fRange = float(int32_t(Var::HorizonWaterRange)) * 0.01f;
  const float fPhase = WaterWavePhase(t), fFoam = float(int32_t(Var::WaterFoamScale)) * 0.01f;
  const HorizonWaterLevels& levels = m_Horizon.GetLevels();
  for (int32_t i = 0; i < kHorizonRegions; ++i) {
    const int32_t nWater = levels.water[size_t(i)], nLevel = nMode == 0 ? nWater : levels.seabed[size_t(i)];
    // A surface is skipped when its region has no water, a bed when it lies above the water. The
    // second test also drops regions without a bed, since kHorizonNoSeabed is above any real
    // level.
    if (nMode == 0 ? nWater == 0 : nLevel > nWater)
      continue;
    const std::array<float, 4> o = HorizonWorldOffset(i, fMapW, fMapH, fRange);
    pShader->SetVectorByName("WorldOffset", {o[0], o[1], o[2], o[3]});
    // The third value is the height of the sheet being drawn, so a level of 250 becomes 2.5 m, for
    // the surface or the bed alike.
    pShader->SetVectorByName("WaterParams", {fPhase, float(int32_t(Var::WaterMotionIntensity)) * 0.01f,
                                               float(nLevel) * 0.01f, float(int32_t(Var::WaterScale)) * 0.01f});
    pShader->SetVectorByName("FoamParams",
                     {fFoam * 0.03125f, float(int32_t(Var::WaterFoamMotionIntensity)) * fFoam * 0.001f, 0.0f, 0.0f});
    // WaterParams holds the bed's own height in this mode, so the water level above it is passed
    // separately.
    if (nMode == 1)
      pShader->SetVectorByName("SeabedParams", {fMapW, fMapH, float(nWater) * 0.01f, 0.0f});
    // The parameters change inside an open pass, so they must be committed before each draw to
    // reach the device.
    pShader->CommitChanges();
    // A strip of 240 vertices makes 238 triangles. Direct3D 9 clears stream 0 after a draw from
    // user memory, so later draws must bind their own buffer.
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kHorizonStripVertices - 2, m_Horizon.GetStrip(), 8);
  }
  pShader->EndPass();
  pShader->EndShader();
  UnbindWaterTargets(*pShader);
}

} // namespace Vistra
