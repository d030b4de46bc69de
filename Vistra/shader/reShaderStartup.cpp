// Shader start-up: the cache pack is opened with the preload list left to
// the frame steps.
#include "Vistra/shader/reShaderStartup.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reGr.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace {

// Owned from StartShaders to StopShaders. A plain pointer on purpose: a
// cache still open at exit must not write its index during static
// destruction, from strings that are already freed.
IShaderCache* g_pEngineCache = nullptr;
std::unique_ptr<StandardParams> g_pEngineParams;
bool g_bPreloading = false;

} // namespace

void StartShaders(const char* pPackPath)
{
  Shader::InitGlobals();
  g_pEngineParams = std::make_unique<StandardParams>();
  Shader::SetStandardParamsBlock(g_pEngineParams.get());
  std::string path = pPackPath ? pPackPath : *Pelgin::Var::vistra::ShaderCachePath.Get();
  delete g_pEngineCache;
  g_pEngineCache = CreateShaderCache().release();
  g_pEngineCache->RefreshGlobalKeyBits();
  g_pEngineCache->Open(path.c_str(), 2);
  SetShaderCache(g_pEngineCache);
  GrInit();
  g_bPreloading = true;
}

bool ShaderPreloadStep()
{
  if (!g_pEngineCache || !g_bPreloading)
    return false;
  g_bPreloading = g_pEngineCache->PreloadStep();
  return g_bPreloading;
}

void ShaderFrameStep()
{
  if (!g_pEngineCache)
    return;
  g_pEngineCache->RefreshGlobalKeyBits();
  ShaderPreloadStep();
}

void StopShaders()
{
  if (!g_pEngineCache)
    return;
  GrDone();
  SetShaderCache(nullptr);
  delete std::exchange(g_pEngineCache, nullptr);
  Shader::SetStandardParamsBlock(nullptr);
  g_pEngineParams.reset();
  Shader::SetEffectDevice(nullptr);
}

void DrawUIShapes()
{
  if (!g_pEngineCache)
    return;
  GrReset();
  GrBegin(2, 1, 2); // a closed line strip in post-projection space
  GrColor(0xFF40E0FFu);
  const float kBox[5][2] = {{16, 16}, {112, 16}, {112, 80}, {16, 80}, {16, 16}};
  for (const auto& p : kBox)
    GrVertex2D(p[0], p[1]);
  GrFlush();
  GrBegin(5, 1, 2);
  GrColor(0xFFFFC020u);
  GrVertex2D(64, 48);
  for (int i = 0; i <= 8; ++i)
  {
    float a = float(i) * 3.14159265f / 8.0f;
    GrColor(0xFF000000u | uint32_t(0x20 * i) << 8 | 0xC0u);
    GrVertex2D(64.0f + 28.0f * std::cos(a), 48.0f - 28.0f * std::sin(a));
  }
  GrFlush();
}

StandardParams* GetEngineStandardParams() { return g_pEngineParams.get(); }

} // namespace Vistra
