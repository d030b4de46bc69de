// The shader side's two costs against their references, on the null device:
// - 10,000 immediate vertices and a flush, against pushing the same vertices
//   into a reserved std::vector and one user-pointer draw of them;
// - a warm start of the demo's effects (blobs from the cache pack) against a
//   cold one (every variant compiled and its effect created).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/shader/reGr.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "benchRatio.h"

using namespace Vistra;

namespace {

constexpr int kVertices = 10000;

struct ColourVertex
{
  float x, y, z;
  uint32_t uColor;
};

vd3d::IDirect3DDevice9* TheDevice()
{
  static vd3d::IDirect3DDevice9* s_pDevice = [] {
    vd3d::DeviceConfig config;
    config.name = "bench";
    vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    return static_cast<vd3d::IDirect3DDevice9*>(new vd3d::NullDevice(config, params));
  }();
  return s_pDevice;
}

void GrVertices(benchmark::State& state)
{
  GrInit(TheDevice());
  for (auto _ : state)
  {
    GrBegin(1, 1, 1); // the caller's effect: the draw path alone
    GrColor(0xFF336699u);
    for (int i = 0; i < kVertices; ++i)
      GrVertex(float(i), float(i & 255), 1.0f);
    GrFlush();
  }
}

void VectorVertices(benchmark::State& state)
{
  vd3d::IDirect3DDevice9* pDevice = TheDevice();
  std::vector<ColourVertex> vertices;
  vertices.reserve(kVertices);
  for (auto _ : state)
  {
    vertices.clear();
    for (int i = 0; i < kVertices; ++i)
      vertices.push_back({float(i), float(i & 255), 1.0f, 0xFF336699u});
    pDevice->DrawPrimitiveUP(vd3d::D3DPT_LINELIST, kVertices / 2, vertices.data(), sizeof(ColourVertex));
    benchmark::DoNotOptimize(vertices.data());
  }
}

// The demo's effects as the cache pack lists them.
const char* const kVariants[] = {"|DIFFUSE|PPSPACE|CLR_DIFF|ALPHA_DIFF", "|DIFFUSE|CLR_DIFF|ALPHA_DIFF",
                                 "|DIFFUSE|CLR_MODULATE|ALPHA_MODULATE",
                                 "|DIFFUSE|TEX0|CLR_MODULATE|ALPHA_MODULATE"};

// The packs live in memory where the system offers a memory file system:
// the cold start writes its pack to a temporary file, syncs it and renames
// it over the old one, and on the shared disk that sync took 0.7 to 1 ms of
// CPU more (and up to 8 ms of waiting) whenever other processes were
// writing, which made the cold side, not the compile, decide the ratio.
std::filesystem::path ScratchRoot()
{
  std::error_code err;
  return std::filesystem::is_directory("/dev/shm", err) ? std::filesystem::path("/dev/shm")
                                                        : std::filesystem::temp_directory_path();
}

struct ShaderFiles
{
  std::filesystem::path dir;
  ShaderFiles()
  {
    dir = ScratchRoot() / ("verdano-shader-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "cache");
    std::filesystem::copy(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders",
                          dir / "shaders", std::filesystem::copy_options::recursive);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk), "");
    Corvel::FS::Init(root.Get());
    Shader::SetEffectDevice(TheDevice());
  }
  ~ShaderFiles()
  {
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }
};

ShaderFiles& Files()
{
  static ShaderFiles s_Files;
  return s_Files;
}

// Every demo effect once from a cache on the pack; returns the shaders made.
int StartEffects(const char* pPack)
{
  std::unique_ptr<IShaderCache> pCache = CreateShaderCache();
  pCache->Open(pPack, 0);
  int nMade = 0;
  for (const char* pVariant : kVariants)
  {
    ShaderKey key;
    ParseShaderDefines(pVariant, key);
    Corvel::RCPtr<Shader> shader;
    pCache->GetShader(shader, Corvel::StrID("shaders/vistra/gr.fx"), key, true);
    nMade += shader && shader->HasEffect();
  }
  for (const char* pName : {"shaders/vistra/ErrorShader.fx", "shaders/vistra/PostProcCommon.fx"})
  {
    Corvel::RCPtr<Shader> shader;
    pCache->GetShader(shader, Corvel::StrID(pName), ShaderKey(), true);
    nMade += shader && shader->HasEffect();
  }
  return nMade;
}

void WarmStart(benchmark::State& state)
{
  Files();
  StartEffects("cache/warm.qpk"); // fills the pack once
  for (auto _ : state)
    if (StartEffects("cache/warm.qpk") != 6)
      return state.SkipWithError("an effect did not load");
}

void ColdStart(benchmark::State& state)
{
  Files();
  for (auto _ : state)
  {
    Corvel::FS::Delete("cache/cold.qpk");
    if (StartEffects("cache/cold.qpk") != 6)
      return state.SkipWithError("an effect did not compile");
  }
}

} // namespace

BENCHMARK(GrVertices);
BENCHMARK(VectorVertices);
BENCHMARK(WarmStart)->Unit(benchmark::kMillisecond);
BENCHMARK(ColdStart)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
    argc, argv,
    {{"10,000 gr vertices and a flush / vector and one UP draw", "GrVertices", "VectorVertices", "<= 1.5"},
     {"demo effects: warm start from the pack / cold compile", "WarmStart", "ColdStart", "<= 0.2"}});
}
