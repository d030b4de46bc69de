// One effect variant the renderers draw with: a device-layer effect for one
// source file and one key, the handles of every parameter the engine sets by
// name, its pass count, instancing and bone limits, and an optional
// per-renderer parameter block. Shaders come only from the shader cache and
// are shared by reference.
// Render thread only; reference counts are touched on the render side.
// A shader whose effect neither loaded nor compiled stays usable: begin,
// passes, setters and uploads do nothing, so its draws are simply skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reRestorer.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

class Shader;
struct MaterialRecord;
class ShaderInclude;

// A renderer's own parameters of one effect.
class IShaderData
{
public:
  virtual ~IShaderData() = default;
  // Looks up its handles on the shader's effect and sets its values.
  virtual void Apply(Shader& shader) = 0;
  // True: the shader destroys the block when it is replaced or the shader dies.
  virtual bool IsOwnedByShader() const { return false; }
};

// Material texture slots, in the order of the map and remap handles.
enum TextureSlot : int
{
  kSlotDiffuse, kSlotNormal, kSlotGloss, kSlotColorization, kSlotEnvMask, kSlotAO, kSlotSI, kSlotMTMask,
  kSlotSSMask, kTextureSlotCount
};

// Named handles beside the standard and material ones.
enum NamedParam : int
{
  kParShadowMap, kParEnvMap, kParHSAOMap, kParDepthMap, kParDepthLinearization, kParWhitebuffer,
  kParDeferredLight, kParGBufferNormal, kParGBufferDiffuse, kParRenderTargetParams, kParDitherTex, kParColorLUT,
  kParWindPhase, kParGlossColor, kParLightPos, kParLightParams, kParLightDir, kParTime, kParSkeleton,
  kParUnpackCoef, kParDepthSmoothRange, kNamedParamCount
};

// Texture handles the uploads resolve; until textures exist they give null.
using TextureResolver = vd3d::IDirect3DBaseTexture9* (*)(int32_t nHandle);
// The texture-coordinate region (left, top, right, bottom) of a texture handle.
using TexRectResolver = Corvel::Vec4F (*)(int32_t nHandle);
// A texture handle for a file name, requested once and kept; -1 when none.
using TextureRequester = int32_t (*)(const char* pName);

// The record the ops of one drawn object share: its packed colour modifier
// and per-instance vector, the pass flags its ops leave, and what the water,
// volume and terrain-blend parameters read of the object. The object that
// owns it hands it to its ops (IRenderObj::SetOwner).
struct ObjectRecord
{
  uint32_t uColorModifier = 0x00646464; // RGB in percent
  Corvel::Vec4F misc;
  uint32_t uFlags = 0; // 0x10: an op of the object chose a forward pass
  bool bHasBox = false; // the local box below is the inner object's
  Corvel::Vec3F boxMin{0.0f, 0.0f, 0.0f}, boxMax{0.0f, 0.0f, 0.0f}; // metres
  int32_t nAlphaRef = -1; // 0..255; negative leaves the effect's value
};

class Shader : public Corvel::CRefCounted, public DeviceLostRestorer
{
public:
  using Handle = vd3d::D3DXHANDLE;

  Shader();
  ~Shader() override;

  void OnDeviceLost() override;
  bool OnDeviceRestore(uint32_t uPass) override;

  bool HasEffect() const { return m_pEffect != nullptr; }
  vd3d::ID3DXEffect* GetEffect() const { return m_pEffect; }

  // Begin and end (reShader.cpp).
  void BeginShader();
  void BeginPass(int32_t nPass);
  void EndPass();
  void CommitChanges();
  void EndShader();
  // Looks a pass up by name in the active technique: its number, or -1.
  int32_t GetPassIndex(const char* pName) const;
  uint32_t GetPassCount() const { return m_uPassCount; }
  int32_t GetInstancesPerDraw() const { return m_nInstances; }
  uint32_t GetInstanceStride() const { return m_uInstanceStride; }
  int32_t GetBoneCount() const { return m_nBones; }
  uint32_t GetLoadSerial() const { return m_uLoadSerial; }
  const ShaderKey& GetKey() const { return m_Key; }
  void SetTextureParam(Handle h, vd3d::IDirect3DBaseTexture9* pTexture);
  // By name; a parameter the effect does not have is skipped.
  void SetVectorByName(const char* pName, const Corvel::Vec4F& v);
  void SetFloatByName(const char* pName, float f);
  void SetTextureByName(const char* pName, vd3d::IDirect3DBaseTexture9* pTexture);
  void SetShaderData(IShaderData* pData);
  IShaderData* GetShaderData() const { return m_pData; }
  void ApplyShaderData();
  // A top-level parameter; null when absent or when it cannot be described.
  Handle GetParameterHandle(const char* pName) const;
  // As above, with the element count (1 for a non-array).
  Handle GetArrayParameterHandle(const char* pName, uint32_t* pCount) const;
  Handle GetStandardMatrixHandle(int i) const { return m_hMatrices[i]; }
  // "ColorModifier" and "MiscInstancedParams"; null when the effect lacks them.
  Handle GetColorModifierHandle() const { return m_hColorModifier; }
  Handle GetMiscInstancedHandle() const { return m_hMiscInstanced; }
  Handle GetNamedHandle(NamedParam p) const { return m_hNamed[p]; }
  Corvel::StrID GetName() const { return m_Name; }
  void SetName(Corvel::StrID name) { m_Name = name; }
  Corvel::StrID GetFallbackName() const { return m_FallbackName; }
  void SetFallbackName(Corvel::StrID name) { m_FallbackName = name; }
  // Takes the source's effect and handles under its own key; detaches its block.
  void ShareEffect(const Shader& source, const ShaderKey& key);
  void ReleaseEffect();

  // Compiling and loading (reShader_compile.cpp).
  // Compiles the source for the key; the blob goes to pBinary when given.
  bool CompileEffect(const char* pFileName, std::vector<uint8_t>* pBinary, const ShaderKey& key);
  // Creates the effect from a blob (or source) and looks up its handles.
  bool LoadEffect(const ShaderKey& key, Corvel::StrID name, const void* pData, uint32_t uSize, uint32_t uSerial,
                  bool bPrint);
  // The whole source (at most kMaxShaderSource bytes); false when unreadable or too big.
  static bool ReadEffectSource(const char* pFileName, std::vector<char>& source);
  // Prints "prefix: name|KEY" and the messages on "Vistra_Shader".
  static void ReportEffectErrors(const char* pPrefix, const std::string& messages, const char* pName,
                                 const ShaderInclude* pInclude, const ShaderKey& key);
  // Adopts a device-layer effect (one reference) and looks up its handles.
  void AttachEffect(vd3d::ID3DXEffect* pEffect, const ShaderKey& key, uint32_t uSerial);

  // Uploads (reShader_params.cpp).
  void SetStandardParams();
  void SetObjectParams(const Corvel::Mat4F& world, const MaterialRecord* pMaterial, uint32_t uFlags,
                       const ObjectRecord* pRecord, float fAlpha);
  void SetMaterialTextures(const MaterialRecord* pMaterial, uint32_t uFlags);
  void SetTextureWithRemap(int32_t nTexture, Handle hMap, Handle hRemap, const MaterialRecord& material);
  void SetTwoSidedFog(const Corvel::Mat4F& world);
  void SetWindPhase(const MaterialRecord& material);
  void SetUnpackCoef(uint32_t uKey, const Corvel::Vec4F& v);
  void SetColorModifier(uint32_t uColor, float fAlpha);
  void SetMiscInstancedParams(const Corvel::Vec4F& v);
  void SetBonePalette(int32_t nBones);

  // The no-effects mode: capable effects ("nofxSupport", no World-dependent
  // matrices, a "VS" program) draw by their "VS"/"PS" programs with values in
  // fixed registers and sampler stages instead of through the effect.
  bool IsNofxCapable() const { return m_bNofxCapable; }
  static bool IsNofxActive() { return s_bNofxActive; }
  // Forgets the mode and its caches (start-up and tests).
  static void ResetNofxState();

  // Process-wide state.
  static void InitGlobals();
  static void SetEffectDevice(vd3d::IDirect3DDevice9* pDevice) { s_pDevice = pDevice; }
  static vd3d::IDirect3DDevice9* GetEffectDevice() { return s_pDevice; }
  static void SetStandardParamsBlock(StandardParams* pBlock) { SetCurrentStandardParams(pBlock); }
  static StandardParams* GetStandardParamsBlock() { return GetCurrentStandardParams(); }
  // disabled_diffuse, black, red, green.
  static void SetSystemTextures(const int32_t handles[4]);
  static int32_t GetBlackTexture() { return s_nSystemTextures[1]; }
  static void SetTextureHooks(TextureResolver pResolve, TexRectResolver pRect, TextureRequester pRequest);
  static void SetMaterialName(const char* pName) { s_MaterialName = pName ? pName : ""; }
  static std::vector<Corvel::Vec4F>& BonePalette() { return s_BonePalette; }
  // Textures the frame code supplies for the standard upload; null when none.
  struct FrameTextures
  {
    vd3d::IDirect3DBaseTexture9 *pEnvMap = nullptr, *pDeferredLight = nullptr, *pGBufferNormal = nullptr,
                                *pGBufferDiffuse = nullptr, *pHSAOMap = nullptr, *pDepthMap = nullptr,
                                *pWhitebuffer = nullptr, *pDitherTex = nullptr, *pColorLUT = nullptr;
  };
  static FrameTextures& GetFrameTextures() { return s_FrameTextures; }
  // The game's real time in ms for "Time"; set by the frame code.
  static void SetRealTime(uint32_t uMs) { s_uRealTime = uMs; }
  // Effect releases counted for the engine statistics.
  static uint32_t GetEffectReleaseCount() { return s_uEffectReleases; }

private:
  void LookUpHandles();
  void ClearHandles();
  void InitNofx();
  // The development check ("vistra.TestNOFX"): the constants the two programs
  // read that the mode does not fill, each named in the log.
  void CheckNofxConstants() const;
  void ReleaseNofxShaders();
  void SetStandardParamsNofx();
  void SetObjectParamsNofx(const Corvel::Mat4F& world, const MaterialRecord* pMaterial, uint32_t uFlags,
                           const ObjectRecord* pRecord, float fAlpha);
  void SetMaterialTexturesNofx(const MaterialRecord* pMaterial, uint32_t uFlags);
  void BindStageTexture(uint32_t uStage, int32_t nTexture, uint32_t uRegister);
  static void SetNofxVector(bool bVertex, uint32_t uRegister, const Corvel::Vec4F& v, Corvel::Vec4F* pCache);
  Handle Describe(const char* pName, uint32_t* pElements) const;
  void BindStandardTextures();
  void SetStandardVectors(StandardParams& p);
  vd3d::IDirect3DBaseTexture9* DeviceTexture(int32_t nHandle) const;

  vd3d::ID3DXEffect* m_pEffect = nullptr;
  Handle m_hColorModifier = nullptr, m_hMiscInstanced = nullptr;
  uint32_t m_uPassCount = 0;
  int32_t m_nInstances = 1;
  Corvel::StrID m_Name, m_FallbackName;
  Handle m_hMatrices[kStdMatrixCount] = {};
  Handle m_hScalars[kStdScalarCount] = {};
  Handle m_hVectors[kStdVectorCount] = {};
  Handle m_hMaps[kTextureSlotCount] = {};
  Handle m_hRemaps[kTextureSlotCount] = {};
  Handle m_hNamed[kNamedParamCount] = {};
  ShaderKey m_Key;
  uint32_t m_uLoadSerial = 0;
  uint32_t m_uInstanceStride = 0; // float4 rows per instance
  IShaderData* m_pData = nullptr;
  int32_t m_nBones = 0;
  vd3d::IDirect3DVertexShader9* m_pNofxVS = nullptr; // one reference each
  vd3d::IDirect3DPixelShader9* m_pNofxPS = nullptr;
  bool m_bNofxCapable = false;

  static vd3d::IDirect3DDevice9* s_pDevice;
  static bool s_bNofxActive;
  static bool s_bNofxCacheValid;
  static Corvel::Vec4F s_NofxUnpack, s_NofxColor, s_NofxMisc; // last VS c7, VS c20, PS c21
  static int32_t s_nSystemTextures[4];
  static thread_local std::string s_MaterialName; // per thread: lookups come from any thread
  static std::vector<Corvel::Vec4F> s_BonePalette;
  static FrameTextures s_FrameTextures;
  static uint32_t s_uRealTime;
  static uint32_t s_uEffectReleases;
  static TextureResolver s_pResolve;
  static TexRectResolver s_pRect;
  static TextureRequester s_pRequest;
};

} // namespace Vistra
