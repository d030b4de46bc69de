// The deferred light effects and their variants: "shaders/vistra/DL_Light.fx"
// per light flags word, "shaders/vistra/DL_Shadow.fx" for the sun's shadow
// mask and "shaders/vistra/deferredshading.fx" for the type 2 composition.
// Variants are kept in maps keyed by their flags word; a map is emptied,
// never patched, when a setting outside its key changes. Render thread.
#pragma once

#include <cstdint>
#include <string>

namespace Vistra {

class Shader;

namespace Deferred {

// Bits the passes add to a light's flags word.
constexpr uint32_t kLightSSAO = 0x40000, kLightWhiteBuffer = 0x80000, kLightHFAO = 0x100000;
constexpr uint32_t kLightTapsShift = 21, kLightTapsMask = 31u << 21;
constexpr uint32_t kLightShowGrid = 0x4000000, kLightClipPlane = 0x10000000;

constexpr const char* kLightEffect = "shaders/vistra/DL_Light.fx";
constexpr const char* kShadowMaskEffect = "shaders/vistra/DL_Shadow.fx";
constexpr const char* kShadingEffect = "shaders/vistra/deferredshading.fx";

// The define string of a light variant ("|LIGHT_POINT|SPECULAR...").
std::string LightShaderDefines(uint32_t uFlags);
std::string ShadowMaskDefines();

// The variant for the flags word; the same object until the map is emptied.
// Null without a shader cache.
Shader* GetLightShader(uint32_t uFlags);
Shader* GetShadowMaskShader();

// What the composition is chosen by.
struct ShadingInputs
{
  bool bDiffuse = true, bGloss = true, bEnvironment = true, bSSAO = false, bHFAO = false;
  int32_t nCascades = 0;
  bool bDeferredLighting = false, bClouds = false;
  bool operator==(const ShadingInputs&) const = default;
};
ShadingInputs CurrentShadingInputs(int32_t nCascades, bool bDeferredLighting);
std::string ShadingDefines(const ShadingInputs& in);
// Makes the variant for the inputs the current composition shader (kept
// while the inputs stay the same); answers it.
Shader* SelectShadingShader(const ShadingInputs& in);
Shader* GetShadingShader();

// Number of light variants held (for tests and statistics).
size_t GetLightShaderCount();

} // namespace Deferred

// Empties both variant maps and drops the composition shader (a full reset
// of the render objects, shutdown).
void ClearLightShaderMaps();
// "vistra.DitherLights" and "vistra.ExpDeferredLighting" changed: the light
// variants are rebuilt at their next use (any thread).
void OnDitherLightsChanged();
// Installs the change reactions of those two settings.
void InstallLightShaderHooks();
void RemoveLightShaderHooks();

} // namespace Vistra
