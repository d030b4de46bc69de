// Shader start-up: the user's cache pack is seeded from "Packs/ShaderCache.qpk"
// when missing, then opened with the preload list left to the frame steps.
#include "Vistra/shader/reShaderStartup.h"

#include <cmath>
#include <memory>
#include <string>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reGr.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace {

std::unique_ptr<IShaderCache> g_pEngineCache;
std::unique_ptr<StandardParams> g_pEngineParams;
bool g_bPreloading = false;

const char kSeedPack[] = "Packs/ShaderCache.qpk";

// The cache pack under the user's folder: "AppData/" + "vistra.ShaderCachePath".
std::string CachePackPath()
{
  std::string path = *Pelgin::Var::vistra::ShaderCachePath.Get();
  if (path.compare(0, 8, "AppData/") != 0)
    path = "AppData/" + path;
  return path;
}

void SeedCachePack(const std::string& path)
{
  if (Corvel::FS::Exists(path.c_str()) || !Corvel::FS::Exists(kSeedPack))
    return;
  std::string folder = path.substr(0, path.rfind('/'));
  Corvel::FS::CreateDirectory(folder.c_str());
  std::string temp = path + ".tmp";
  Corvel::RCPtr<Corvel::IBlock> in, out;
  bool bOk = !Corvel::FS::Open(in, kSeedPack, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_RAW) &&
             !Corvel::FS::Open(out, temp.c_str(),
                               Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE) &&
             !Corvel::CopyBlock(in, out) && !out->Flush();
  out = nullptr;
  if (!bOk || Corvel::FS::Replace(temp.c_str(), path.c_str()))
    Corvel::FS::Delete(temp.c_str());
}

} // namespace

void StartShaders()
{
  Shader::InitGlobals();
  g_pEngineParams = std::make_unique<StandardParams>();
  Shader::SetStandardParamsBlock(g_pEngineParams.get());
  std::string path = CachePackPath();
  SeedCachePack(path);
  Pelgin::Var::vistra::ShaderCachePath.SetValue(path);
  g_pEngineCache = CreateShaderCache();
  g_pEngineCache->RefreshGlobalKeyBits();
  g_pEngineCache->Open(path.c_str(), 2);
  SetShaderCache(g_pEngineCache.get());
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
  g_pEngineCache.reset();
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
