// The per-draw uploads: frame-wide standard parameters from the current
// block, per-object matrices, two-sided fog, material textures with their
// remaps, and the small setters renderers call directly.
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;
using Corvel::Mat4F;
using Corvel::Vec4F;

namespace {

// Matrices the standard upload derives when stale.
const int kStdUploadMatrices[] = {kMatView,           kMatProjection,     kMatLightView,
                                  kMatLightProjection, kMatViewIT,         kMatViewProjection,
                                  kMatViewProjectionInverse, kMatLightViewProjection, kMatLightViewProjectionPersp};

// Vectors the standard upload sends (derived ones are recomputed on read).
const int kStdUploadVectors[] = {
  kVecSunDirCamera, kVecFogCoef, kVecEyePosWorld, kVecSunDirWorld, kVecSkyColor, kVecSkyColorUnits, kVecSkyFog,
  kVecSunColor, kVecSunBackColor, kVecSunRealColor, kVecSunRealBackColor, kVecFogColor, kVecFogColor2,
  kVecWaterFogColor, kVecWaterReflectionColor, kVecWaterSpecularColor, kVecEyeAt, kVecPostProcBlurDesat,
  kVecPostProcBloom, kVecPostProcBloomScene, kVecPostProcBloomColor, kVecPostProcSSAOParams, kVecMatParams,
  kVecUnitModifier1, kVecUnitModifier2, kVecLift, kVecGain, kVecGainNoOverbright, kVecGamma, kVecDiffuseDesat,
  kVecRecipWorldSize};

// A squared length of 1e-9 or less returns the zero vector instead of dividing by almost nothing.
// A dot product with that result is 0, which SetTwoSidedFog treats as a sideways view.
Vec4F Normalised3(float x, float y, float z)
{
  float f = x * x + y * y + z * z;
  if (f <= 1e-9f)
    return Vec4F{};
  float r = 1.0f / std::sqrt(f);
  return {x * r, y * r, z * r, 0.0f};
}

// Separate from the index kept by no-effects mode, so each path makes its own request.
int32_t g_nStatueTexture = -2; // -2: not requested yet

} // namespace

// Sends the frame-wide values, and does nothing without an effect and a current block.
// World-dependent matrices are left to SetObjectParams, because they change with each object.
void Shader::SetStandardParams()
{
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!m_pEffect || !pBlock)
    return;
  // In no-effects mode the registers are shared by the shaders that use it, so one full upload
  // serves until the cache is invalidated.
  if (s_bNofxActive) {
    if (!s_bNofxCacheValid)
      SetStandardParamsNofx();
    return;
  }
  StandardParams& p = *pBlock;
  // GetMatrix runs only for matrices the effect declares, so derived ones that nobody reads, such
  // as the inverse, are not computed.
  for (int i : kStdUploadMatrices)
    if (m_hMatrices[i])
      m_pEffect->SetMatrix(m_hMatrices[i], &p.GetMatrix(i));
  SetStandardVectors(p);
  BindStandardTextures();
  for (int i = 0; i < kStdScalarCount; ++i)
    if (m_hScalars[i])
      m_pEffect->SetFloat(m_hScalars[i], p.GetFloat(i));
}

void Shader::SetStandardVectors(StandardParams& p)
{
  // FogColor and FogCoef sent here may be replaced per object by SetTwoSidedFog.
  for (int i : kStdUploadVectors)
    if (m_hVectors[i])
      m_pEffect->SetVector(m_hVectors[i], &p.GetVector(i));
  if (Handle h = m_hNamed[kParTime])
  {
    uint32_t t = s_uRealTime;
    // Three sawtooths of different length, with the remainder taken before the conversion to float
    // to keep precision. For t = 45000 the third is 15000 / 30000 = 0.5.
    Vec4F v{float(t % 1024) / 1024.0f, float(t % 8192) / 8192.0f, float(t % 30000) / 30000.0f, 0.0f};
    m_pEffect->SetVector(h, &v);
  }
  if (Handle h = m_hNamed[kParDepthLinearization])
  {
    float n = p.GetFloat(kScNearZ), f = p.GetFloat(kScFarZ);
    // With these, view depth is 1 / (x * d + y) for a depth-buffer value d. Planes 1 and 100 give
    // x = -0.99 and y = 1, so d = 0 yields 1 and d = 1 yields 100. Zero planes give zeros instead
    // of a division by zero.
    Vec4F v{n != 0.0f && f != 0.0f ? -(f - n) / (f * n) : 0.0f, n != 0.0f ? 1.0f / n : 0.0f, 0.0f, 0.0f};
    m_pEffect->SetVector(h, &v);
  }
  if (Handle h = m_hNamed[kParRenderTargetParams])
  {
    int32_t w = p.RenderSize[0], hgt = p.RenderSize[1];
    // A zero width hands the choice to the bound colour target; without a current device the size
    // stays as it was and the test below rejects it.
    if (w == 0)
      if (RenderDevice* pDevice = RenderDevice::GetCurrent())
        pDevice->GetRenderTargetSize(pDevice->GetBoundColorTarget(), w, hgt);
    Vec4F v;
    if (w > 0 && hgt > 0)
      v = {1.0f / float(w), 1.0f / float(hgt), 0.5f / float(w), 0.5f / float(hgt)};
    m_pEffect->SetVector(h, &v);
  }
}

// Needs a current block, because the shadow map is read from it directly; SetStandardParams has
// checked that before calling.
void Shader::BindStandardTextures()
{
  StandardParams* pBlock = GetCurrentStandardParams();
  const FrameTextures& t = s_FrameTextures;
  // System texture 1 stands in when no white buffer exists, so the sampler reads a defined
  // texture.
  IDirect3DBaseTexture9* pWhite = t.pWhitebuffer ? t.pWhitebuffer : DeviceTexture(s_nSystemTextures[1]);
  const std::pair<NamedParam, IDirect3DBaseTexture9*> binds[] = {
    {kParShadowMap, pBlock->ShadowMap}, {kParEnvMap, t.pEnvMap},           {kParDeferredLight, t.pDeferredLight},
    {kParGBufferNormal, t.pGBufferNormal}, {kParGBufferDiffuse, t.pGBufferDiffuse}, {kParHSAOMap, t.pHSAOMap},
    {kParDepthMap, t.pDepthMap},        {kParWhitebuffer, pWhite},         {kParDitherTex, t.pDitherTex},
    {kParColorLUT, t.pColorLUT}};
  for (const auto& [param, pTexture] : binds)
    if (m_hNamed[param])
      m_pEffect->SetTexture(m_hNamed[param], pTexture);
}

// Call it after SetStandardParams, since the two-sided fog overwrites values sent there. A null
// material or record is allowed and leaves the matching parameters as the previous draw set them.
void Shader::SetObjectParams(const Mat4F& world, const MaterialRecord* pMaterial, uint32_t uFlags,
                             const ObjectRecord* pRecord, float fAlpha)
{
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!m_pEffect || !pBlock)
    return;
  if (s_bNofxActive) {
    SetObjectParamsNofx(world, pMaterial, uFlags, pRecord, fAlpha);
    return;
  }
  // Must come before the reads below: storing the world matrix marks its products stale, and
  // GetMatrix then rebuilds those the effect asks for.
  pBlock->SetMatrix(kMatWorld, world);
  if (m_hMatrices[kMatWorldViewProjection])
    m_pEffect->SetMatrix(m_hMatrices[kMatWorldViewProjection], &pBlock->GetMatrix(kMatWorldViewProjection));
  if (m_hMatrices[kMatLightWorldViewProjectionPersp])
    m_pEffect->SetMatrix(m_hMatrices[kMatLightWorldViewProjectionPersp],
                         &pBlock->GetMatrix(kMatLightWorldViewProjectionPersp));
  if (m_hMatrices[kMatWorld])
    m_pEffect->SetMatrix(m_hMatrices[kMatWorld], &pBlock->GetMatrix(kMatWorld));
  if (m_hMatrices[kMatWorldView])
    m_pEffect->SetMatrix(m_hMatrices[kMatWorldView], &pBlock->GetMatrix(kMatWorldView));
  // An effect that declares FogColor2 already received both colours in the standard upload, so
  // blending on the CPU is only for effects with a single fog colour.
  if (m_hVectors[kVecFogColor] && !m_hVectors[kVecFogColor2] && Pelgin::Var::vistra::UseTwoSidedFog)
    SetTwoSidedFog(world);
  SetMaterialTextures(pMaterial, uFlags);
  if (pRecord)
  {
    SetColorModifier(pRecord->uColorModifier, fAlpha);
    SetMiscInstancedParams(pRecord->misc);
  }
}

// Picks one fog colour and one coefficient pair for the whole object, judged at its origin, by how
// far the direction from eye to object points away from SunDirWorld.
void Shader::SetTwoSidedFog(const Mat4F& world)
{
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!m_pEffect || !pBlock)
    return;
  StandardParams& p = *pBlock;
  Vec4F a = p.GetVector(kVecFogColor), b = p.GetVector(kVecFogColor2), k = p.GetVector(kVecFogCoef);
  Vec4F e = p.GetVector(kVecEyePosWorld), s = p.GetVector(kVecSunDirWorld);
  // Row 3 of the world matrix is the object's position. Halving z here and for the sun makes the
  // horizontal direction count for more than height.
  Vec4F d = Normalised3(world.m[3][0] - e.x, world.m[3][1] - e.y, (world.m[3][2] - e.z) * 0.5f);
  Vec4F sn = Normalised3(s.x, s.y, s.z * 0.5f);
  // Maps the dot product from -1..1 to 1..0: an object opposite SunDirWorld gets 1, one along it
  // gets 0.
  float t = 0.5f - 0.5f * (d.x * sn.x + d.y * sn.y + d.z * sn.z);
  // Rounding in the normalised vectors can push the result slightly outside 0..1.
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  // The fourth power keeps FogColor to a narrow range: a sideways object has t = 0.5 and f =
  // 0.0625, so it is almost entirely FogColor2.
  float f = t * t * t * t;
  Vec4F colour{b.x + (a.x - b.x) * f, b.y + (a.y - b.y) * f, b.z + (a.z - b.z) * f, b.w + (a.w - b.w) * f};
  // The same weight slides from the second fog's pair (z, w) at f = 0 to the first fog's pair (x,
  // y) at f = 1, so colour and falloff change together.
  Vec4F coef{k.z + (k.x - k.z) * f, k.w + (k.y - k.w) * f, 0.0f, 0.0f};
  if (m_hVectors[kVecFogColor])
    m_pEffect->SetVector(m_hVectors[kVecFogColor], &colour);
  if (m_hVectors[kVecFogCoef])
    m_pEffect->SetVector(m_hVectors[kVecFogCoef], &coef);
}

void Shader::SetMaterialTextures(const MaterialRecord* pMaterial, uint32_t uFlags)
{
  if (!m_pEffect || !pMaterial)
    return;
  const MaterialRecord& m = *pMaterial;
  if (m_hMaps[kSlotDiffuse])
  {
    if ((uFlags & 0xC0000) == 0x40000 && (uFlags & 3) == 0)
    {
      if (g_nStatueTexture == -2)
        g_nStatueTexture = s_pRequest ? s_pRequest("Textures/StatueMarble.tga") : -1;
      m_pEffect->SetTexture(m_hMaps[kSlotDiffuse], DeviceTexture(g_nStatueTexture));
      // Scale 8 with no offset tiles the texture, which is why the address modes of stage 0 are
      // switched to wrap as well.
      Vec4F remap{0.0f, 0.0f, 8.0f, 8.0f};
      if (m_hRemaps[kSlotDiffuse])
        m_pEffect->SetVector(m_hRemaps[kSlotDiffuse], &remap);
      if (s_pDevice)
      {
        s_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        s_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
      }
    }
    else
    {
      // 0 the material's own, then disabled_diffuse, red and green.
      const int32_t nChoice[4] = {m.Textures[kSlotDiffuse], s_nSystemTextures[0], s_nSystemTextures[2],
                                  s_nSystemTextures[3]};
      // The low two flag bits pick the entry, so a value of 2 selects system texture 2. System
      // texture 1 is left out because it is the white fallback. A substitute uses its own region,
      // but still the material's UVTransform.
      SetTextureWithRemap(nChoice[uFlags & 3], m_hMaps[kSlotDiffuse], m_hRemaps[kSlotDiffuse], m);
    }
  }
  // Starts after the diffuse slot, which was settled above; the flags do not affect the other
  // maps.
  for (int i = kSlotNormal; i < kTextureSlotCount; ++i)
    if (m_hMaps[i])
      SetTextureWithRemap(m.Textures[i], m_hMaps[i], m_hRemaps[i], m);
  SetWindPhase(m);
  if (m_hNamed[kParGlossColor])
  {
    Vec4F gloss{m.GlossColor[0], m.GlossColor[1], m.GlossColor[2], m.GlossColor[3]};
    m_pEffect->SetVector(m_hNamed[kParGlossColor], &gloss);
  }
  if (m_hNamed[kParDepthSmoothRange])
    m_pEffect->SetFloat(m_hNamed[kParDepthSmoothRange], m.DepthSmoothRange);
}

// Sends the texture and one offset-and-scale vector that joins the material's UVTransform with the
// texture's region. A missing handle skips just its half; a negative index or absent lookup means
// the whole texture.
void Shader::SetTextureWithRemap(int32_t nTexture, Handle hMap, Handle hRemap, const MaterialRecord& material)
{
  if (!m_pEffect)
    return;
  if (hMap)
    m_pEffect->SetTexture(hMap, DeviceTexture(nTexture));
  if (!hRemap)
    return;
  Vec4F r = s_pRect && nTexture >= 0 ? s_pRect(nTexture) : Vec4F{0.0f, 0.0f, 1.0f, 1.0f};
  // The region is left, top, right, bottom: its size is right - left, bottom - top.
  float w = r.z - r.x, h = r.w - r.y;
  const float* uv = material.UVTransform;
  // The UVTransform is applied inside the region. Region 0.5, 0, 1, 0.5 with transform 0.5, 0,
  // 0.5, 1 gives offset 0.75, 0 and scale 0.25, 0.5.
  Vec4F remap{r.x + uv[0] * w, r.y + uv[1] * h, uv[2] * w, uv[3] * h};
  m_pEffect->SetVector(hRemap, &remap);
}

// A WindKind of 0 means no wind and leaves the parameter untouched; 2 and 3 have their own vectors
// and other kinds share the grass one.
void Shader::SetWindPhase(const MaterialRecord& material)
{
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!m_pEffect || !m_hNamed[kParWindPhase] || !material.WindKind || !pBlock)
    return;
  int nVector = material.WindKind == 2 ? kVecTreeWind : material.WindKind == 3 ? kVecWaterWind : kVecGrassWind;
  m_pEffect->SetVector(m_hNamed[kParWindPhase], &pBlock->GetVector(nVector));
}

// The first argument is ignored; the vector replaces the whole parameter.
void Shader::SetUnpackCoef(uint32_t, const Vec4F& v)
{
  if (s_bNofxActive)
    return SetNofxVector(true, 7, v, &s_NofxUnpack);
  if (m_pEffect && m_hNamed[kParUnpackCoef])
    m_pEffect->SetVector(m_hNamed[kParUnpackCoef], &v);
}

// Each colour byte is a percentage, so 100 is 1.0 and values up to 2.55 can brighten. 0x6432C8
// gives 1.0, 0.5 and 2.0. The top byte is ignored, and alpha comes only from fAlpha.
void Shader::SetColorModifier(uint32_t uColor, float fAlpha)
{
  Vec4F v{float((uColor >> 16) & 0xFF) * 0.01f, float((uColor >> 8) & 0xFF) * 0.01f, float(uColor & 0xFF) * 0.01f,
          fAlpha};
  if (s_bNofxActive) {
    SetNofxVector(true, 20, v, &s_NofxColor);
    // Passes no cache on purpose: the vertex call above has just stored v in s_NofxColor, so
    // comparing against it again would find a match and skip the pixel register.
    return SetNofxVector(false, 20, v, nullptr);
  }
  if (!m_pEffect || !m_hColorModifier)
    return;
  m_pEffect->SetVector(m_hColorModifier, &v);
}

void Shader::SetMiscInstancedParams(const Vec4F& v)
{
  if (s_bNofxActive)
    return SetNofxVector(false, 21, v, &s_NofxMisc);
  if (m_pEffect && m_hMiscInstanced)
    m_pEffect->SetVector(m_hMiscInstanced, &v);
}

void Shader::SetBonePalette(int32_t nBones)
{
  Handle h = m_hNamed[kParSkeleton];
  if (!m_pEffect || !h || nBones <= 0)
    return;
  // A bone takes three vectors, so 20 bones need 60. The count is cut to what the palette holds,
  // to keep the upload from reading past its end.
  size_t uRows = std::min(size_t(nBones) * 3, s_BonePalette.size());
  if (s_bNofxActive) {
    // The row test also guards the access to element 0, which an empty palette does not have.
    if (s_pDevice && uRows)
      s_pDevice->SetVertexShaderConstantF(16, &s_BonePalette[0].x, UINT(uRows));
    return;
  }
  m_pEffect->SetVectorArray(h, s_BonePalette.data(), UINT(uRows));
}

} // namespace Vistra
