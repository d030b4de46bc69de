// The no-effects mode: capable effects draw by their "VS" and "PS" programs
// with the standard, material and object values written straight into
// fixed constant registers and sampler stages. Render thread only.
#include <cstring>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdFxCompiler.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
using Corvel::Mat4F;
using Corvel::Vec4F;

// Draws without going through the effect's parameter calls: values go straight to device
// registers, and the effect serves only as the source of two programs and of handles telling which
// maps they use. InitNofx decides whether a shader qualifies and takes its programs.
// SetStandardParamsNofx then fills the frame-wide registers and samplers, and SetObjectParamsNofx
// adds world matrix, material, record and programs for a draw. The file-level variables remember
// what was last sent, so repeated draws skip redundant calls; they are trusted only as far as
// s_bNofxCacheValid allows, and ResetNofxState drops them.
bool Shader::s_bNofxActive = false;
// While false, SetStandardParams repeats the full upload and the setters send without comparing,
// so stale remembered values cannot suppress a needed write.
bool Shader::s_bNofxCacheValid = false;
// Last values sent to vertex register 7, vertex register 20 and pixel register 21, in that order.
Vec4F Shader::s_NofxUnpack, Shader::s_NofxColor, Shader::s_NofxMisc;

namespace {

// Compared by address together with the flags; the contents of the record are not compared.
const MaterialRecord* g_pNofxMaterial = nullptr;
uint32_t g_uNofxFlags = 0;
// Kept for comparison only; no reference is held through these two pointers.
IDirect3DVertexShader9* g_pBoundVS = nullptr;
IDirect3DPixelShader9* g_pBoundPS = nullptr;
// ResetNofxState leaves this alone, so a texture index obtained once is reused after a reset.
int32_t g_nNofxStatue = -2; // -2: not requested yet

// A constant the mode writes (one of the fixed registers), or one the check
// leaves alone: the capability flag, the instancing flag and the programs.
bool IsNofxConstant(const std::string& name)
{
  for (const char* pExempt : {"nofxSupport", "InstancesSupported", "VS", "PS"})
    if (name == pExempt)
      return true;
  size_t nPins = 0;
  const fx::NofxPin* pPins = fx::NofxRegisterPins(nPins);
  for (size_t i = 0; i < nPins; ++i)
    if (name == pPins[i].name)
      return true;
  return false;
}

struct StageFilter
{
  DWORD uMin, uMag, uMip;
  bool bSrgbDeferred1; // sRGB when the deferred type is 1
};

// Stages 0-8 the material's maps, 9 dither, 10 deferred light, 11 G-buffer normal, 12 white buffer.
const StageFilter kStages[13] = {
  {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true}, {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, false},
  {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, false}, {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true},
  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, false},      {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, false},
  {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, false}, {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, false},
  {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, false}, {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, false},
  {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, false},         {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, false},
  {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, false},
};

// Material slot, sampler stage and remap register of each map after the diffuse one.
struct StageMap
{
  int nSlot;
  uint32_t uStage, uRegister;
};
const StageMap kMaps[] = {{kSlotNormal, 1, 11}, {kSlotGloss, 2, 12},  {kSlotAO, 3, 13},        {kSlotSI, 4, 14},
                          {kSlotSSMask, 6, 15}, {kSlotMTMask, 7, 16}, {kSlotEnvMask, 5, 25},   {kSlotColorization, 8, 17}};

// Raw constant uploads copy memory in order. Transposing puts each column of a row-vector matrix
// into one register, so a program gets each output coordinate from one dot product. The
// translation in m[3][0] lands in t[0][3], the w of the first register.
Mat4F Transposed(const Mat4F& m)
{
  Mat4F t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t.m[r][c] = m.m[c][r];
  return t;
}

// Compares bits, not numbers: 0.0 and -0.0 count as different and cost one extra upload, while a
// NaN with the same bits counts as equal and is not sent again.
bool SameVector(const Vec4F& a, const Vec4F& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

} // namespace

// Makes the next use of the mode start from nothing. The stored vectors need no clearing, because
// SetNofxVector ignores them while the cache flag is false.
void Shader::ResetNofxState()
{
  s_bNofxActive = s_bNofxCacheValid = false;
  g_pNofxMaterial = nullptr;
  g_uNofxFlags = 0;
  g_pBoundVS = nullptr;
  g_pBoundPS = nullptr;
}

// Gives back the two program references and nulls them, so a second call does nothing.
void Shader::ReleaseNofxShaders()
{
  if (m_pNofxVS)
    m_pNofxVS->Release();
  if (m_pNofxPS)
    m_pNofxPS->Release();
  m_pNofxVS = nullptr;
  m_pNofxPS = nullptr;
}

// Capability rests on the mere presence of "nofxSupport"; its value is not read. A vertex program
// is required, while a missing pixel program is accepted and leaves m_pNofxPS null.
void Shader::InitNofx()
{
  m_bNofxCapable = m_pEffect && m_pEffect->GetParameterByName(nullptr, "nofxSupport") != nullptr;
  if (!m_bNofxCapable)
    return;
  // The mode sends the world matrix and the view-projection separately and never a product of the
  // two, so an effect that expects such a product has to stay on the normal path.
  if (m_pEffect->GetParameterByName(nullptr, "WorldView") || m_pEffect->GetParameterByName(nullptr, "WorldViewProjection")) {
    m_bNofxCapable = false;
    CR_PRINT(Corvel::g_chDebug, "Shader '%s' marked as supporting NOFX mode, but has World-dependent matrices!\n",
             m_Name.c_str());
    return;
  }
  // Drops programs from an earlier call first, since the getters below overwrite the pointers.
  ReleaseNofxShaders();
  if (Handle h = m_pEffect->GetParameterByName(nullptr, "VS"))
    m_pEffect->GetVertexShader(h, &m_pNofxVS);
  if (Handle h = m_pEffect->GetParameterByName(nullptr, "PS"))
    m_pEffect->GetPixelShader(h, &m_pNofxPS);
  if (!m_pNofxVS) {
    m_bNofxCapable = false;
    CR_PRINT(Corvel::g_chDebug, "Shader '%s' marked as supporting NOFX mode, but has no shaders!\n", m_Name.c_str());
    return;
  }
  // Diagnostic only: the check prints what it finds and leaves the capability flag as it is.
  if (Pelgin::Var::vistra::TestNOFX != 0)
    CheckNofxConstants();
}

// Lists the constants of both programs and prints those that are neither pinned to a register nor
// exempt. A program without a handle, or whose constants cannot be listed, is passed over.
// Samplers are skipped because they are bound by stage number, not by name.
void Shader::CheckNofxConstants() const
{
  for (const char* pProgram : {"VS", "PS"}) {
    std::vector<ProgramConstant> constants;
    const Handle h = m_pEffect->GetParameterByName(nullptr, pProgram);
    if (!h || m_pEffect->GetProgramConstants(h, &constants) != S_OK)
      continue;
    for (const ProgramConstant& c : constants) {
      if (c.bSampler || IsNofxConstant(c.name))
        continue;
      CR_PRINT(Corvel::g_chDebug, "Shader '%s' (NOFX check): %s reads '%s', which no-effects mode does not fill\n",
               m_Name.c_str(), pProgram, c.name.c_str());
    }
  }
}

// With a pCache, a value equal to the stored one is dropped as long as the cache is valid. A null
// pCache sends unconditionally.
void Shader::SetNofxVector(bool bVertex, uint32_t uRegister, const Vec4F& v, Vec4F* pCache)
{
  if (pCache) {
    if (s_bNofxCacheValid && SameVector(*pCache, v))
      return;
    *pCache = v;
  }
  if (!s_pDevice)
    return;
  if (bVertex)
    s_pDevice->SetVertexShaderConstantF(uRegister, &v.x, 1);
  else
    s_pDevice->SetPixelShaderConstantF(uRegister, &v.x, 1);
}

// SetStandardParams calls this while the cache is invalid. Samplers, registers and textures come
// first; the end forgets the material and sends starting values for the per-object registers.
void Shader::SetStandardParamsNofx()
{
  StandardParams* pBlock = GetCurrentStandardParams();
  IDirect3DDevice9* d = s_pDevice;
  if (!pBlock || !d)
    return;
  StandardParams& p = *pBlock;
  bool bDeferred1 = GetActiveDeferredType() == 1;
  for (DWORD u = 0; u < 13; ++u) {
    // Works on a copy, so reduced filtering can change the diffuse stage without altering the
    // shared table.
    StageFilter f = kStages[u];
    if (u == 0 && p.bReducedFiltering) {
      f.uMin = D3DTEXF_LINEAR;
      f.uMip = D3DTEXF_POINT;
    }
    // Only the dither texture repeats; the other stages clamp until a statue material switches
    // stage 0 to wrap.
    DWORD uAddress = u == 9 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
    d->SetSamplerState(u, D3DSAMP_MINFILTER, f.uMin);
    d->SetSamplerState(u, D3DSAMP_MAGFILTER, f.uMag);
    d->SetSamplerState(u, D3DSAMP_MIPFILTER, f.uMip);
    d->SetSamplerState(u, D3DSAMP_ADDRESSU, uAddress);
    d->SetSamplerState(u, D3DSAMP_ADDRESSV, uAddress);
    // With deferred type 1, stages 0 and 3 are read as sRGB; with another type no stage is.
    // Writing 0 explicitly clears what an earlier pass left.
    d->SetSamplerState(u, D3DSAMP_SRGBTEXTURE, f.bSrgbDeferred1 && bDeferred1 ? 1 : 0);
  }
  // An effect without a ViewProjection parameter gets the light's view-projection in the same
  // registers, so the programs find their transform in 0 to 3 either way.
  Mat4F vp = Transposed(p.GetMatrix(m_hMatrices[kMatViewProjection] ? kMatViewProjection : kMatLightViewProjection));
  d->SetVertexShaderConstantF(0, &vp.m[0][0], 4);
  Mat4F view = Transposed(p.GetMatrix(kMatView));
  d->SetVertexShaderConstantF(4, &p.GetVector(kVecFogCoef).x, 1);
  d->SetVertexShaderConstantF(5, &p.GetVector(kVecEyePosWorld).x, 1);
  const std::pair<UINT, int> kPixel[] = {{0, kVecSunDirWorld}, {1, kVecFogColor},       {2, kVecSunColor},
                                         {3, kVecMatParams},    {22, kVecUnitModifier1}, {23, kVecUnitModifier2},
                                         {4, kVecLift},         {5, kVecGain},           {6, kVecGamma},
                                         {7, kVecDiffuseDesat}};
  for (const auto& [uRegister, nVector] : kPixel)
    d->SetPixelShaderConstantF(uRegister, &p.GetVector(nVector).x, 1);
  d->SetPixelShaderConstantF(24, &view.m[0][0], 4);
  uint32_t t = s_uRealTime;
  // Two sawtooths from 0 up to 1. The remainder is taken in integers, which keeps precision for a
  // large clock: t = 9000 leaves 808 both times, giving about 0.789 and 0.099. Both periods divide
  // 2^32, so a wrap of the 32-bit clock causes no jump.
  Vec4F time{float(t % 1024) / 1024.0f, float(t % 8192) / 8192.0f, 0.0f, 0.0f};
  d->SetVertexShaderConstantF(8, &time.x, 1);
  int32_t w = p.RenderSize[0], hgt = p.RenderSize[1];
  // A zero width means the block has no size of its own, so the bound colour target is measured
  // instead.
  if (w == 0)
    if (RenderDevice* pDevice = RenderDevice::GetCurrent())
      pDevice->GetRenderTargetSize(pDevice->GetBoundColorTarget(), w, hgt);
  Vec4F rt;
  // Texel size, then half a texel, the offset Direct3D 9 needs to line pixel centres up with texel
  // centres. For 1280x720, x is 0.00078125 and z is 0.000390625.
  if (w > 0 && hgt > 0)
    rt = {1.0f / float(w), 1.0f / float(hgt), 0.5f / float(w), 0.5f / float(hgt)};
  d->SetPixelShaderConstantF(8, &rt.x, 1);
  const FrameTextures& ft = s_FrameTextures;
  d->SetTexture(9, ft.pDitherTex);
  d->SetTexture(10, ft.pDeferredLight);
  d->SetTexture(11, ft.pGBufferNormal);
  d->SetTexture(12, ft.pWhitebuffer ? ft.pWhitebuffer : DeviceTexture(s_nSystemTextures[1]));
  // Stage 0 was just set back to clamp, so the next material must be bound again even if it is the
  // same one; a statue material needs its wrap mode restored.
  g_pNofxMaterial = nullptr;
  SetColorModifier(0, 1.0f);
  SetMiscInstancedParams(Vec4F{});
  SetUnpackCoef(0, Vec4F{});
}

void Shader::SetObjectParamsNofx(const Mat4F& world, const MaterialRecord* pMaterial, uint32_t uFlags,
                                 const ObjectRecord* pRecord, float fAlpha)
{
  IDirect3DDevice9* d = s_pDevice;
  if (!d)
    return;
  d->SetVertexShaderConstantF(12, &world.m[0][0], 4);
  // The flags belong to the key because they can swap the diffuse texture of the same material. A
  // null material leaves the previous textures bound.
  if (pMaterial && (pMaterial != g_pNofxMaterial || uFlags != g_uNofxFlags)) {
    g_pNofxMaterial = pMaterial;
    g_uNofxFlags = uFlags;
    SetMaterialTexturesNofx(pMaterial, uFlags);
  }
  // Without a record, the colour and misc registers keep what was last written to them.
  if (pRecord) {
    SetColorModifier(pRecord->uColorModifier, fAlpha);
    SetMiscInstancedParams(pRecord->misc);
  }
  if (!s_bNofxCacheValid || m_pNofxVS != g_pBoundVS) {
    d->SetVertexShader(m_pNofxVS);
    g_pBoundVS = m_pNofxVS;
  }
  // A null pixel program is compared and set like any other, so it also unbinds the one from the
  // previous shader.
  if (!s_bNofxCacheValid || m_pNofxPS != g_pBoundPS) {
    d->SetPixelShader(m_pNofxPS);
    g_pBoundPS = m_pNofxPS;
  }
}

// The texture on the stage and its own region (offset, size) in the remap register.
void Shader::BindStageTexture(uint32_t uStage, int32_t nTexture, uint32_t uRegister)
{
  s_pDevice->SetTexture(uStage, DeviceTexture(nTexture));
  // Without a region lookup, or for a negative index, the whole texture is used. A region of 0.25,
  // 0.5, 0.75, 1 becomes offset 0.25, 0.5 and size 0.5, 0.5. UVTransform is not applied here,
  // unlike in SetTextureWithRemap.
  Vec4F r = s_pRect && nTexture >= 0 ? s_pRect(nTexture) : Vec4F{0.0f, 0.0f, 1.0f, 1.0f};
  Vec4F remap{r.x, r.y, r.z - r.x, r.w - r.y};
  s_pDevice->SetPixelShaderConstantF(uRegister, &remap.x, 1);
}

void Shader::SetMaterialTexturesNofx(const MaterialRecord* pMaterial, uint32_t uFlags)
{
  const MaterialRecord& m = *pMaterial;
  // The effect's handles still say which maps the programs use, even though nothing is sent
  // through them.
  if (m_hMaps[kSlotDiffuse]) {
    if ((uFlags & 0xC0000) && (uFlags & 3) == 0) {
      if (g_nNofxStatue == -2)
        g_nNofxStatue = s_pRequest ? s_pRequest("Textures/StatueMarble.tga") : -1;
      s_pDevice->SetTexture(0, DeviceTexture(g_nNofxStatue));
      // Repeats the texture eight times across the UV range: u = 0.3 becomes 2.4 and samples at
      // 0.4. This depends on the wrap modes set below, since clamping would stretch the edge
      // texel.
      Vec4F remap{0.0f, 0.0f, 8.0f, 8.0f};
      s_pDevice->SetPixelShaderConstantF(10, &remap.x, 1);
      s_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
      s_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    } else
      BindStageTexture(0, m.Textures[kSlotDiffuse], 10);
  }
  for (const StageMap& map : kMaps)
    if (m_hMaps[map.nSlot])
      BindStageTexture(map.uStage, m.Textures[map.nSlot], map.uRegister);
  StandardParams* pBlock = GetCurrentStandardParams();
  if (m_hNamed[kParWindPhase] && m.WindKind && pBlock) {
    // Kind 2 is tree and 3 is water; any other non-zero kind takes the grass wind. Kind 0 does not
    // get here, so register 6 keeps its old value.
    int nVector = m.WindKind == 2 ? kVecTreeWind : m.WindKind == 3 ? kVecWaterWind : kVecGrassWind;
    s_pDevice->SetVertexShaderConstantF(6, &pBlock->GetVector(nVector).x, 1);
  }
  if (m_hNamed[kParGlossColor])
    s_pDevice->SetPixelShaderConstantF(9, m.GlossColor, 1);
}

} // namespace Vistra
