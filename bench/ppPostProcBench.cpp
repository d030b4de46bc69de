// Post-processing against its references, on the null device:
// - a second rebuild of 30 stages (their targets come back from the pool)
//   against the first (every target made); the targets the second one makes
//   are printed, and should be none;
// - one copy stage of a 512 x 512 target against a raw StretchRect of the
//   same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "Vistra/device/vdDirect3D.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "benchRatio.h"

using namespace Vistra;

namespace {

// Stage count and register count are the same, one output register per stage; FirstRebuild checks
// the built stages against it.
constexpr int kStages = 30;
constexpr int kSide = 512;

// The 30-stage description, every register a different size.
struct TableScript final : IPostProcScript
{
  bool Rebuild() override { return true; }
  bool StageCount(int32_t& n) override { return n = kStages, true; }
  bool RegCount(int32_t& n) override { return n = kStages, true; }
  // Registers count from 1: register 4 is named "r4" with size "0.250000". A key the table does
  // not know still returns true, with an empty string.
  bool RegString(int32_t n, const char* pKey, std::string& out) override
  {
    out = std::string(pKey) == "name" ? "r" + std::to_string(n) : std::string(pKey) == "size" ? std::to_string(1.0 / n) : "";
    return true;
  }
  bool RegInt(int32_t, const char*, int32_t& nOut) override { return nOut = 0, true; }
  bool StageString(int32_t n, const char* pKey, std::string& out) override
  {
    std::string key = pKey;
    out = key == "shader" ? "pp_grade" : key == "pass" ? "copy" : key == "output" ? "r" + std::to_string(n) : "";
    return true;
  }
  bool StageInt(int32_t, const char*, int32_t& nOut) override { return nOut = 0, true; }
  // Chains the stages: stage 1 reads "#scene", and each later one reads the register its
  // predecessor wrote, so stage 5 reads r4 and writes r5. Inputs other than 1 come back empty.
  bool StageInput(int32_t n, int32_t nInput, std::string& out) override
  {
    out = nInput == 1 ? (n == 1 ? "#scene" : "r" + std::to_string(n - 1)) : "";
    return true;
  }
};

// Counts what the device side makes.
struct CountingTargets final : IPostProcTargets
{
  // Held by reference, so the wrapped targets have to outlive this object.
  RenderDeviceTargets& inner;
  int64_t nCreated = 0;
  explicit CountingTargets(RenderDeviceTargets& t) : inner(t) {}
  int32_t MainTarget() override { return inner.MainTarget(); }
  // The count goes up before the call is passed on, so a creation that fails is counted too.
  int32_t Create(const RenderTargetDesc& d) override { return ++nCreated, inner.Create(d); }
  void Delete(int32_t n) override { inner.Delete(n); }
  void Rename(int32_t n, const char* p) override { inner.Rename(n, p); }
  void Size(int32_t n, int32_t& w, int32_t& h) override { inner.Size(n, w, h); }
  vd3d::D3DFORMAT Format(int32_t n) override { return inner.Format(n); }
  int32_t TextureHandle(const std::string& s) override { return inner.TextureHandle(s); }
  void ReleaseTexture(int32_t n) override { inner.ReleaseTexture(n); }
  void TextureSize(int32_t n, int32_t& w, int32_t& h) override { inner.TextureSize(n, w, h); }
  // Swallowed here, while the other calls are forwarded to inner.
  void RaiseResourceFailure() override {}
};

// The result is the state of the file stream: reading through rdbuf leaves its flags alone, so a
// file that did not open gives false and an empty text.
bool ReadEffect(const std::string& path, std::string& text)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + path);
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return bool(in);
}

// Made on the first call and then shared by the benchmarks until the process ends.
RenderDevice& Device()
{
  static std::unique_ptr<RenderDevice> s_pDevice = [] {
    vd3d::DeviceConfig config;
    config.name = "bench";
    config.vramMB = 4096;
    // The backend is set before Init, and config is captured by value because the factory may be
    // called after this initializer's locals are gone.
    RenderDevice::SetBackend({[config] { return vd3d::Direct3DCreate9Null(config); }, {}, {}});
    auto p = std::make_unique<RenderDevice>();
    p->Init(kSide, kSide, p.get(), 0x8, 60);
    return p;
  }();
  return *s_pDevice;
}

// The member order matters: initializing targets calls Device(), which creates the render device
// that shaders then reaches through GetDevice(), and counting keeps a reference to targets.
struct Setup
{
  RenderDeviceTargets targets{Device()};
  CountingTargets counting{targets};
  EffectShaders shaders{*RenderDevice::GetDevice(), ReadEffect};
  TableScript script;
  PostProcSwitches switches;
};

// Assigned anew by each run of SecondRebuild, so main prints the figure of the last run.
int64_t g_nSecondCreated = 0;

void FirstRebuild(benchmark::State& state)
{
  Setup s;
  for (auto _ : state) {
    // A new PostProcess per iteration makes each rebuild a first one. Its construction and
    // destruction are timed; only Done() is kept out.
    PostProcess pp(s.script, s.counting, s.shaders);
    pp.Rebuild(s.switches);
    // A rebuild that lost stages would do less work and look fast, so it ends the run with an
    // error.
    if (pp.Stages().size() != size_t(kStages))
      return state.SkipWithError("stages missing");
    state.PauseTiming();
    pp.Done();
    state.ResumeTiming();
  }
}

void SecondRebuild(benchmark::State& state)
{
  Setup s;
  PostProcess pp(s.script, s.counting, s.shaders);
  pp.Rebuild(s.switches);
  // Taken after the untimed first rebuild, so only targets made inside the loop enter the
  // difference.
  int64_t nBefore = s.counting.nCreated;
  for (auto _ : state)
    pp.Rebuild(s.switches);
  // A total over all iterations, not a figure per rebuild: one target made in each of 1,000
  // rebuilds would show as 1000.
  g_nSecondCreated = s.counting.nCreated - nBefore;
  state.counters["targets_made"] = double(g_nSecondCreated);
}

void CopyStage(benchmark::State& state)
{
  Setup s;
  struct OneCopy final : IPostProcScript
  {
    bool Rebuild() override { return true; }
    bool StageCount(int32_t& n) override { return n = 2, true; } // the stage, then the "solid" marker
    bool RegCount(int32_t& n) override { return n = 1, true; }
    bool RegString(int32_t, const char* k, std::string& out) override
    {
      out = std::string(k) == "name" ? "copy" : std::string(k) == "size" ? "1" : "";
      return true;
    }
    bool RegInt(int32_t, const char*, int32_t& n) override { return n = 0, true; }
    // Stage 2 answers only "phase_marker"; stage 1 is the copy itself and writes the register
    // named "copy".
    bool StageString(int32_t n, const char* k, std::string& out) override
    {
      std::string key = k;
      if (n == 2)
        out = key == "phase_marker" ? "solid" : "";
      else
        out = key == "shader" ? "pp_grade" : key == "pass" ? "copy" : key == "output" ? "copy" : "";
      return true;
    }
    bool StageInt(int32_t, const char*, int32_t& n) override { return n = 0, true; }
    bool StageInput(int32_t, int32_t nInput, std::string& out) override { return out = nInput == 1 ? "#screen" : "", true; }
  } script;
  // Takes the device targets directly, without the counting wrapper, and the runner below gets the
  // same object.
  PostProcess pp(script, s.targets, s.shaders);
  pp.Rebuild(s.switches);
  // Without a built stage and its shader the loop would time a run that copies nothing. The empty
  // test comes first, so Stages()[0] is not read from an empty list.
  if (pp.Stages().empty() || pp.Stages()[0].nShader < 0)
    return state.SkipWithError("the copy stage did not build");
  DevicePostProcRunner runner(Device(), s.targets, pp, s.shaders);
  // One view over the full 512 x 512 device size, to match the area of the raw StretchRect.
  const std::vector<vd3d::RECT> views{{0, 0, kSide, kSide}};
  for (auto _ : state)
    pp.Run(0, runner, s.switches, views); // the solid phase: no copy of the frame first
}

void RawStretchRect(benchmark::State& state)
{
  RenderDevice& d = Device();
  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = kSide;
  // Both targets come from one description, so the blit does no scaling.
  int32_t nFrom = d.CreateRenderTarget(desc), nTo = d.CreateRenderTarget(desc);
  // The StretchRect call in the loop names only its destination, so the source has to be bound
  // beforehand.
  d.BindRenderTarget(nFrom, 0x1);
  for (auto _ : state)
    d.StretchRect(nTo, nullptr, nullptr);
  d.DeleteRenderTarget(nFrom);
  d.DeleteRenderTarget(nTo);
}

} // namespace

BENCHMARK(FirstRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(SecondRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyStage)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawStretchRect)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
  // The benchmarks are named here by string, so renaming one of the functions means changing its
  // string too.
  int nResult = Bench::RunWithRatios(
    argc, argv,
    {{"second rebuild of 30 stages / first", "SecondRebuild", "FirstRebuild", "< 1"},
     {"one copy stage / raw StretchRect of the same size", "CopyStage", "RawStretchRect", "<= 1.5"}});
  std::printf("targets made by the second rebuilds: %lld  goal 0\n", static_cast<long long>(g_nSecondCreated));
  return nResult;
}
