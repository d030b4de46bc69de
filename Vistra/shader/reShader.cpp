// The effect wrapper: handles looked up once per effect, begin and end of
// the effect and its passes, parameter blocks and effect sharing.
#include "Vistra/shader/reShader.h"

#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Wraps one D3DX effect, looking its parameter handles up once on attach and bracketing draws in
// the order BeginShader, BeginPass, CommitChanges, EndPass, EndShader. A second path, chosen in
// BeginShader by the UseNOFX variable, bypasses the effect's begin and end calls; the choice sits
// in a shared flag that the later calls read, so one shader's bracket has to close before another
// opens. ShareEffect lets several wrappers use one effect through its reference count.
const char* const kMapNames[kTextureSlotCount] = {"DiffuseMap", "NormalMap", "GlossMap", "ColorizationMap",
                                                  "EnvMaskMap", "AOMap",     "SIMap",    "MTMaskMap",
                                                  "SSMaskMap"};
// Entry i belongs to map i above, as LookUpHandles fills both handle arrays in one loop.
const char* const kRemapNames[kTextureSlotCount] = {"DiffuseRemap", "NormalRemap", "GlossRemap", "ColorizationRemap",
                                                    "EnvMaskRemap", "AORemap",     "SIRemap",    "MTMaskRemap",
                                                    "SSMaskRemap"};
// Must follow the order of the NamedParam values, because EndShader and LookUpHandles index
// m_hNamed with them.
const char* const kNamedNames[kNamedParamCount] = {
  "ShadowMap", "EnvMap", "HSAOMap", "DepthMap", "DepthLinearization", "Whitebuffer", "DeferredLight",
  "GBufferNormal", "GBufferDiffuse", "RenderTargetParams", "DitherTex", "ColorLUT", "WindPhase", "GlossColor",
  "LightPos", "LightParams", "LightDir", "Time", "Skeleton", "UnpackCoef", "DepthSmoothRange"};

// Texture parameters EndShader unbinds; DitherTex and ColorLUT stay bound.
const NamedParam kUnboundAtEnd[] = {kParShadowMap,     kParEnvMap,  kParDeferredLight, kParGBufferNormal,
                                    kParGBufferDiffuse, kParHSAOMap, kParDepthMap,      kParWhitebuffer};

constexpr int32_t kMaxInstances = 32;
// D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE
constexpr DWORD kNoSavedState = 7;

} // namespace

IDirect3DDevice9* Shader::s_pDevice = nullptr;
int32_t Shader::s_nSystemTextures[4] = {-1, -1, -1, -1};
thread_local std::string Shader::s_MaterialName;
std::vector<Corvel::Vec4F> Shader::s_BonePalette;
Shader::FrameTextures Shader::s_FrameTextures;
uint32_t Shader::s_uRealTime = 0;
uint32_t Shader::s_uEffectReleases = 0;
TextureResolver Shader::s_pResolve = nullptr;
TexRectResolver Shader::s_pRect = nullptr;
TextureRequester Shader::s_pRequest = nullptr;

Shader::Shader() : DeviceLostRestorer(0x2) {}

Shader::~Shader()
{
  // Only blocks that say they belong to the shader: another owner's block
  // would be freed twice.
  if (m_pData && m_pData->IsOwnedByShader())
    delete m_pData;
  ReleaseNofxShaders();
  if (m_pEffect)
    m_pEffect->Release();
}

void Shader::OnDeviceLost()
{
  if (m_pEffect)
    m_pEffect->OnLostDevice();
}

bool Shader::OnDeviceRestore(uint32_t)
{
  // A shader without an effect has nothing to restore and counts as a success.
  return !m_pEffect || m_pEffect->OnResetDevice() == S_OK;
}

void Shader::BeginShader()
{
  if (!m_pEffect)
    return;
  if (Pelgin::Var::vistra::UseNOFX != 0 && m_bNofxCapable) {
    // Coming from the effect path, the device state may have been changed by the effect, so what
    // the other path has cached no longer holds.
    if (!s_bNofxActive)
      s_bNofxCacheValid = false;
    s_bNofxActive = true;
    return;
  }
  s_bNofxActive = false;
  UINT uPasses = 0;
  // By default the effect saves no device state, so what a pass sets stays set after EndShader;
  // SaveShaderState makes D3DX save and restore it.
  HRESULT hr = m_pEffect->Begin(&uPasses, Pelgin::Var::vistra::SaveShaderState ? 0 : kNoSavedState);
  if (FAILED(hr))
    LogD3DError(hr, "Shader::BeginShader failed");
  else if (uPasses != m_uPassCount)
    CR_PRINT_ERROR(Corvel::g_chVistra_Shader, "Shader::BeginShader: different number of passes!");
}

void Shader::BeginPass(int32_t nPass)
{
  if (m_pEffect && !s_bNofxActive && nPass >= 0 && uint32_t(nPass) < m_uPassCount)
    m_pEffect->BeginPass(UINT(nPass));
}

void Shader::EndPass()
{
  if (m_pEffect && !s_bNofxActive)
    m_pEffect->EndPass();
}

void Shader::CommitChanges()
{
  if (!m_pEffect)
    return;
  if (s_bNofxActive) {
    s_bNofxCacheValid = true;
    return;
  }
  HRESULT hr = m_pEffect->CommitChanges();
  if (FAILED(hr))
    LogD3DError(hr, "Shader::CommitChanges() failed");
}

void Shader::EndShader()
{
  if (!m_pEffect || s_bNofxActive)
    return;
  // Unbinding drops the effect's references to these textures, so an effect that is kept does not
  // hold on to them between draws.
  for (Handle h : m_hMaps)
    if (h)
      m_pEffect->SetTexture(h, nullptr);
  for (NamedParam p : kUnboundAtEnd)
    if (m_hNamed[p])
      m_pEffect->SetTexture(m_hNamed[p], nullptr);
  HRESULT hr = m_pEffect->End();
  if (FAILED(hr))
    LogD3DError(hr, "Shader::EndShader() failed");
}

int32_t Shader::GetPassIndex(const char* pName) const
{
  if (!m_pEffect)
    return -1;
  Handle hTech = m_pEffect->GetCurrentTechnique();
  Handle hPass = m_pEffect->GetPassByName(hTech, pName);
  if (!hPass)
    return -1;
  // The effect gives a handle for a name but no index, so the passes are compared one by one; -1
  // means no such pass.
  for (uint32_t i = 0; i < m_uPassCount; ++i)
    if (m_pEffect->GetPass(hTech, i) == hPass)
      return int32_t(i);
  return -1;
}

void Shader::SetTextureParam(Handle h, IDirect3DBaseTexture9* pTexture)
{
  if (m_pEffect && h)
    m_pEffect->SetTexture(h, pTexture);
}

void Shader::SetVectorByName(const char* pName, const Corvel::Vec4F& v)
{
  // Without an effect the lookup answers null, which also guards the use of m_pEffect in the body.
  if (Handle h = GetParameterHandle(pName))
    m_pEffect->SetVector(h, &v);
}

void Shader::SetFloatByName(const char* pName, float f)
{
  if (Handle h = GetParameterHandle(pName))
    m_pEffect->SetFloat(h, f);
}

void Shader::SetTextureByName(const char* pName, IDirect3DBaseTexture9* pTexture)
{
  SetTextureParam(GetParameterHandle(pName), pTexture);
}

void Shader::SetShaderData(IShaderData* pData)
{
  // Setting the block already attached must not delete it; it is only applied again.
  if (pData != m_pData && m_pData && m_pData->IsOwnedByShader())
    delete m_pData;
  // Takes over the block if it reports being owned by the shader; otherwise the caller keeps it
  // alive while it is attached.
  m_pData = pData;
  if (m_pEffect && m_pData)
    m_pData->Apply(*this);
}

void Shader::ApplyShaderData()
{
  if (m_pEffect && m_pData)
    m_pData->Apply(*this);
}

Shader::Handle Shader::Describe(const char* pName, uint32_t* pElements) const
{
  if (!m_pEffect)
    return nullptr;
  Handle h = m_pEffect->GetParameterByName(nullptr, pName);
  D3DXPARAMETER_DESC desc;
  if (!h || FAILED(m_pEffect->GetParameterDesc(h, &desc)))
    return nullptr;
  // D3DX reports 0 elements for a parameter that is not an array, which counts as 1 here.
  if (pElements)
    *pElements = desc.Elements ? desc.Elements : 1;
  return h;
}

Shader::Handle Shader::GetParameterHandle(const char* pName) const { return Describe(pName, nullptr); }

Shader::Handle Shader::GetArrayParameterHandle(const char* pName, uint32_t* pCount) const
{
  *pCount = 0;
  return Describe(pName, pCount);
}

void Shader::ClearHandles()
{
  m_hColorModifier = m_hMiscInstanced = nullptr;
  std::fill(std::begin(m_hMatrices), std::end(m_hMatrices), nullptr);
  std::fill(std::begin(m_hScalars), std::end(m_hScalars), nullptr);
  std::fill(std::begin(m_hVectors), std::end(m_hVectors), nullptr);
  std::fill(std::begin(m_hMaps), std::end(m_hMaps), nullptr);
  std::fill(std::begin(m_hRemaps), std::end(m_hRemaps), nullptr);
  std::fill(std::begin(m_hNamed), std::end(m_hNamed), nullptr);
  m_nInstances = 1;
  m_nBones = 0;
  m_uInstanceStride = 0;
}

void Shader::LookUpHandles()
{
  ClearHandles();
  int nInstances = 0;
  // Clamped to 1..32, so an effect that says 0 is treated as drawing single instances and one that
  // says 64 gets 32.
  if (Handle h = GetParameterHandle("InstancesSupported"); h && m_pEffect->GetInt(h, &nInstances) == S_OK)
    m_nInstances = std::clamp(nInstances, 1, kMaxInstances);
  uint32_t uElements = 0;
  // Depends on m_nInstances, so the instance count has to be read first.
  m_hMatrices[0] = m_nInstances > 1 ? GetArrayParameterHandle("World", &uElements) : GetParameterHandle("World");
  for (int i = 1; i < kStdMatrixCount; ++i)
    m_hMatrices[i] = GetParameterHandle(StandardParams::GetMatrixName(i));
  for (int i = 0; i < kStdScalarCount; ++i)
    m_hScalars[i] = GetParameterHandle(StandardParams::GetScalarName(i));
  for (int i = 0; i < kStdVectorCount; ++i)
    m_hVectors[i] = GetParameterHandle(StandardParams::GetVectorName(i));
  for (int i = 0; i < kTextureSlotCount; ++i)
  {
    m_hMaps[i] = GetParameterHandle(kMapNames[i]);
    m_hRemaps[i] = GetParameterHandle(kRemapNames[i]);
  }
  for (int i = 0; i < kNamedParamCount; ++i)
    m_hNamed[i] = GetParameterHandle(kNamedNames[i]);
  // Looked up again without the description check, so this handle remains even where
  // GetParameterDesc fails.
  m_hNamed[kParDepthLinearization] = m_pEffect->GetParameterByName(nullptr, "DepthLinearization");
  m_hColorModifier = GetParameterHandle("ColorModifier");
  m_hMiscInstanced = GetParameterHandle("MiscInstancedParams");
  uint32_t uBoneRows = 0;
  if (GetArrayParameterHandle("Skeleton", &uBoneRows))
    m_nBones = int32_t(uBoneRows / 3);
  // Only keys with something in the top byte of GeometryBits get a stride: 3, plus 1 each for
  // ColorModifier and MiscInstancedParams, so at most 5. Both handles must be known by now.
  if (m_Key.GeometryBits >> 24)
    m_uInstanceStride = (m_hColorModifier ? 4 : 3) + (m_hMiscInstanced ? 1 : 0);
  InitNofx();
}

// Takes over the caller's reference to pEffect, with no AddRef. A null effect is allowed and
// leaves the shader with no handles and no passes.
void Shader::AttachEffect(ID3DXEffect* pEffect, const ShaderKey& key, uint32_t uSerial)
{
  ReleaseEffect();
  m_pEffect = pEffect;
  m_Key = key;
  m_uLoadSerial = uSerial;
  m_uPassCount = 0;
  if (!m_pEffect)
  {
    ClearHandles();
    return;
  }
  // Handles belong to one effect, so an attached block has to look its own up again.
  ApplyShaderData();
  D3DXTECHNIQUE_DESC desc;
  if (m_pEffect->GetTechniqueDesc(m_pEffect->GetCurrentTechnique(), &desc) == S_OK)
    m_uPassCount = desc.Passes;
  else if (Corvel::g_chVistra_Shader.IsEnabled())
    CR_FATAL("D3DFailSafe: m_pFX->GetTechniqueDesc(hTech, &techDesc)!");
  LookUpHandles();
}

void Shader::ShareEffect(const Shader& source, const ShaderKey& key)
{
  // Taken before the release below: if both wrappers already share this effect, releasing first
  // could destroy it.
  if (source.m_pEffect)
    source.m_pEffect->AddRef();
  ReleaseEffect();
  m_pEffect = source.m_pEffect;
  m_hColorModifier = source.m_hColorModifier;
  m_hMiscInstanced = source.m_hMiscInstanced;
  m_uPassCount = source.m_uPassCount;
  m_nInstances = source.m_nInstances;
  m_Name = source.m_Name;
  m_FallbackName = source.m_FallbackName;
  // Handles can be copied because both wrappers now point at the same effect object.
  std::copy(std::begin(source.m_hMatrices), std::end(source.m_hMatrices), m_hMatrices);
  std::copy(std::begin(source.m_hScalars), std::end(source.m_hScalars), m_hScalars);
  std::copy(std::begin(source.m_hVectors), std::end(source.m_hVectors), m_hVectors);
  std::copy(std::begin(source.m_hMaps), std::end(source.m_hMaps), m_hMaps);
  std::copy(std::begin(source.m_hRemaps), std::end(source.m_hRemaps), m_hRemaps);
  std::copy(std::begin(source.m_hNamed), std::end(source.m_hNamed), m_hNamed);
  m_uLoadSerial = source.m_uLoadSerial;
  m_uInstanceStride = source.m_uInstanceStride;
  m_nBones = source.m_nBones;
  ReleaseNofxShaders();
  m_pNofxVS = source.m_pNofxVS;
  m_pNofxPS = source.m_pNofxPS;
  if (m_pNofxVS)
    m_pNofxVS->AddRef();
  if (m_pNofxPS)
    m_pNofxPS->AddRef();
  m_bNofxCapable = source.m_bNofxCapable;
  m_Key = key;
  // The block is dropped, not shared, so the user of this shader has to attach a new one; gr does
  // so at its next flush.
  if (m_pData && m_pData->IsOwnedByShader())
    delete m_pData;
  m_pData = nullptr;
}

// Handles and pass count are left as they were, so callers must replace or clear them afterwards.
void Shader::ReleaseEffect()
{
  if (!m_pEffect)
    return;
  m_pEffect->Release();
  m_pEffect = nullptr;
  ++s_uEffectReleases;
}

void Shader::InitGlobals() { s_pDevice = RenderDevice::GetDevice(); }

void Shader::SetSystemTextures(const int32_t handles[4])
{
  // A null array clears all four handles to -1.
  for (int i = 0; i < 4; ++i)
    s_nSystemTextures[i] = handles ? handles[i] : -1;
}

void Shader::SetTextureHooks(TextureResolver pResolve, TexRectResolver pRect, TextureRequester pRequest)
{
  s_pResolve = pResolve;
  s_pRect = pRect;
  s_pRequest = pRequest;
}

IDirect3DBaseTexture9* Shader::DeviceTexture(int32_t nHandle) const
{
  // Null for a negative handle, and for every handle until SetTextureHooks has installed a
  // resolver.
  return s_pResolve && nHandle >= 0 ? s_pResolve(nHandle) : nullptr;
}

} // namespace Vistra
