// Light, shadow-mask and composition variants and their maps.
#include "Vistra/scene/scLightShaders.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_map>

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/luaVars/luaVarsHooks.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scLightParams.h"
#include "Vistra/scene/scLights.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

namespace {

namespace Var = Pelgin::Var::vistra;

// The maps hold counted references, while the getters answer plain pointers, so a variant is kept
// alive here for as long as its entry stays.
struct VariantMaps
{
  std::unordered_map<uint32_t, Corvel::RCPtr<Shader>> lights{8}, shadowMasks{8};
  Corvel::RCPtr<Shader> shading;
  Deferred::ShadingInputs shadingInputs;
  int32_t nDither = -1; // the "vistra.DitherLights" the light variants were made with
};

VariantMaps g_Maps;
// Raised by the setting hooks on whatever thread changes the setting and consumed in
// GetLightShader, so that the maps themselves are touched only where the shaders are fetched.
std::atomic<bool> g_bLightsStale{false};

void Append(std::string& s, bool bOn, const char* pDefine)
{
  if (bOn)
    s += pDefine;
}

// Fetches the variant of the effect for the defines; the light parameter
// block goes to a variant that has none.
Corvel::RCPtr<Shader> FetchVariant(const char* pEffect, const std::string& defines, uint32_t uOptions,
                                   uint32_t uMaterialBits, bool bLightData)
{
  Corvel::RCPtr<Shader> shader;
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return shader;
  // With no defines the key keeps its default state and only the material and option bits are
  // filled in.
  ShaderKey key;
  if (!defines.empty())
    ParseShaderDefines(defines.c_str(), key);
  key.MaterialBits = uMaterialBits;
  key.OptionBits = uint16_t(uOptions);
  pCache->GetShader(shader, Corvel::StrID(pEffect), key, true);
  // The cache may hand back a shader that already carries its block; it is kept, since its handles
  // were found when it was attached.
  if (bLightData && shader && !shader->GetShaderData())
    shader->SetShaderData(new LightShaderData(*shader));
  return shader;
}

void OnLightSettingChanged(Pelgin::LuaVar*) { OnDitherLightsChanged(); }

} // namespace

namespace Deferred {

// The string is built from the flags and from "vistra.DitherLights", which has no bit in the flags
// word. That is why GetLightShader empties its map when the setting changes.
std::string LightShaderDefines(uint32_t uFlags)
{
  static const char* const kTypes[4] = {"|LIGHT_POINT", "|LIGHT_SPOT", "|LIGHT_BOX", "|LIGHT_DIR"};
  std::string s;
  uint32_t uType = uFlags & Lights::kTypeMask;
  Append(s, uType < 4, uType < 4 ? kTypes[uType] : "");
  Append(s, uFlags & Lights::elfHasSpecular, "|SPECULAR");
  Append(s, uFlags & kLightSSAO, "|APPLY_SSAO");
  Append(s, uFlags & Lights::elfMaskTexture, "|LIGHT_MASK");
  Append(s, uFlags & kLightWhiteBuffer, "|WHITEBUFFER");
  Append(s, uFlags & kLightHFAO, "|APPLY_HFAO");
  Append(s, int32_t(Var::DitherLights) != 0, "|DITHER_LIGHTS");
  // The tap count sits in five bits from bit 21: 4 << 21 = 0x800000 gives "|TAPS 4". A count of
  // zero adds no define at all.
  if (uint32_t uTaps = (uFlags & kLightTapsMask) >> kLightTapsShift)
    s += "|TAPS " + std::to_string(uTaps);
  Append(s, uFlags & Lights::elfVolumeLight, "|VOLUME_LIGHT");
  Append(s, uFlags & kLightShowGrid, "|MODE1");
  Append(s, uFlags & kLightClipPlane, "|CLIP_PLANE");
  // Whatever goes past 127 characters is cut from the end, so the defines appended last are the
  // first to go.
  if (s.size() > 127)
    s.resize(127);
  return s;
}

// The map is checked for staleness before the lookup, so a variant made with the old dither
// setting is not answered. A failed fetch is not stored and is tried again at the next call.
Shader* GetLightShader(uint32_t uFlags)
{
  int32_t nDither = Var::DitherLights;
  // The exchange comes first, so a pending request is consumed even when the value differs as
  // well. The comparison also catches a change that raised no flag, and the first call, where the
  // stored value is still -1.
  if (g_bLightsStale.exchange(false) || nDither != g_Maps.nDither) {
    g_Maps.lights.clear();
    g_Maps.nDither = nDither;
  }
  auto it = g_Maps.lights.find(uFlags);
  if (it != g_Maps.lights.end())
    return it->second.Get();
  // The setting serves as a mask over the flags word: a light gets the shadow option only if one
  // of its flags is among the setting's bits.
  bool bShadow = uFlags & uint32_t(int32_t(Var::LightCastShadow));
  Corvel::RCPtr<Shader> shader = FetchVariant(kLightEffect, LightShaderDefines(uFlags), bShadow ? 2u : 0u, 0u, true);
  if (!shader)
    return nullptr;
  return (g_Maps.lights[uFlags] = shader).Get();
}

std::string ShadowMaskDefines()
{
  std::string s = "|TAPS " + std::to_string(int32_t(Var::ShadowTaps));
  Append(s, int32_t(Var::ShadowCSMNoise) != 0, "|SINCOSNOISE");
  return s;
}

// The device here has no depth-bounds test: that option never joins the key.
Shader* GetShadowMaskShader()
{
  uint32_t uNoise = uint32_t(std::clamp(int32_t(Var::ShadowCSMNoise), 0, 1));
  // Taps fill the low five bits and the noise switch the next one: 12 taps with noise give 12 + 32
  // = 44. The keys stay distinct while the taps are below 32.
  uint32_t uKey = uint32_t(int32_t(Var::ShadowTaps)) + 32u * uNoise;
  auto it = g_Maps.shadowMasks.find(uKey);
  if (it != g_Maps.shadowMasks.end())
    return it->second.Get();
  Corvel::RCPtr<Shader> shader = FetchVariant(kShadowMaskEffect, ShadowMaskDefines(), 0u, 0u, true);
  if (!shader)
    return nullptr;
  return (g_Maps.shadowMasks[uKey] = shader).Get();
}

// Both occlusion inputs also need postprocessing as a whole to be on. The "Disable" settings are
// turned round here, so true means the feature is used.
ShadingInputs CurrentShadingInputs(int32_t nCascades, bool bDeferredLighting)
{
  ShadingInputs in;
  bool bPost = Var::EnablePostprocess != 0;
  in.bDiffuse = Var::DisableDiffuseMaps == 0;
  in.bGloss = Var::DisableGlossMaps == 0;
  in.bEnvironment = Var::DisableEnvMap == 0;
  in.bSSAO = bPost && Var::EnablePostProcSSAO != 0;
  in.bHFAO = bPost && Var::EnablePostProcHFAO != 0;
  in.nCascades = nCascades;
  in.bDeferredLighting = bDeferredLighting;
  in.bClouds = Var::EnableCloudsShadow != 0;
  return in;
}

std::string ShadingDefines(const ShadingInputs& in)
{
  std::string s;
  Append(s, in.bDiffuse, "|DIFFUSE");
  Append(s, in.bGloss, "|SPECULAR");
  Append(s, in.bSSAO, "|APPLY_SSAO");
  Append(s, in.bHFAO, "|APPLY_HFAO");
  Append(s, in.bDeferredLighting, "|DEFERRED_LIGHTING");
  Append(s, in.bClouds, "|CLOUDS");
  return s;
}

// Only one composition variant is held. A null one is never taken as current, so after a failed
// fetch or a cleared map the same inputs fetch again.
Shader* SelectShadingShader(const ShadingInputs& in)
{
  if (g_Maps.shading && in == g_Maps.shadingInputs)
    return g_Maps.shading.Get();
  g_Maps.shadingInputs = in;
  // Cascades and the environment map have no define; they reach the key as option bit 2 and
  // material bit 0x200. Any nonzero cascade count picks the same option.
  g_Maps.shading =
    FetchVariant(kShadingEffect, ShadingDefines(in), in.nCascades ? 2u : 0u, in.bEnvironment ? 0x200u : 0u, false);
  return g_Maps.shading.Get();
}

// Answers the last selection without making one: null until SelectShadingShader has succeeded, and
// again after ClearLightShaderMaps.
Shader* GetShadingShader() { return g_Maps.shading.Get(); }

size_t GetLightShaderCount() { return g_Maps.lights.size(); }

} // namespace Deferred

// The composition shader goes too: it is chosen again at its next use.
void ClearLightShaderMaps()
{
  g_Maps.lights.clear();
  g_Maps.shadowMasks.clear();
  g_Maps.shading = nullptr;
}

// Only raises the flag; the variants are dropped on the next GetLightShader call.
void OnDitherLightsChanged() { g_bLightsStale.store(true); }

void InstallLightShaderHooks()
{
  Pelgin::SetVarHook(Pelgin::VarHook::DitherLights, OnLightSettingChanged);
  Pelgin::SetVarHook(Pelgin::VarHook::ExpDeferredLighting, OnLightSettingChanged);
}

void RemoveLightShaderHooks()
{
  Pelgin::SetVarHook(Pelgin::VarHook::DitherLights, nullptr);
  Pelgin::SetVarHook(Pelgin::VarHook::ExpDeferredLighting, nullptr);
}

} // namespace Vistra
