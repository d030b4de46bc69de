// The demo's world frame on the GL device (EGL; Mesa's llvmpipe where there
// is no GPU) against the floor the renderer under it sets. The world is the
// town of benchDemoTown.h under the course's town scene (the sun low on the
// camera's left, its one shadow map of 1,024 texels read by the deferred
// sun), the deferred type the course has in effect there (2) and the demo's
// post-processing chain, drawn through the engine's own frame path at the
// resolution the engine picks headless. Its reference is a plain pass in the
// same process, on the same context and into the same back buffer and
// depth: one clear and the frame's number of draws and triangles, a grid of
// triangles covering the target once, each draw with a colour of its own
// and no other state change. Both end with glFinish and are timed in
// process CPU time (llvmpipe shades on threads of its own) as well as real
// time; the world's step between frames is not timed.
//
// Beside them: the frame drawn forward, without the sun's shadow, without
// the terrain, without the terrain's splat layers and without its
// occlusion map (each against the frame: what deferred lighting, the
// shadow, the ground and those two parts of it cost), and the frame with glFinish at each of the
// engine's render hook stages, whose shares of the frame's time and draws
// are printed at the end: the build and frame start, the water's
// reflection, the sun's shadow map, the opaque world (G-buffer, lights and
// shading, or the forward draws), water and transparent objects, the final
// post-processing, the overlays and interface, and the present.
//
// The demo's content is read from the source tree (./build.sh run or
// scripts/pack-demo.sh makes its generated parts); without it, or without
// an EGL device, the program names what is missing and exits 2.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdObjects.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/engine/enRenderHooks.h"
#include "bench/benchDemoTown.h"
#include "bench/benchRatio.h"

namespace {

namespace gl = Vistra::vd3d::gl;
using Bench::RunText;
using Bench::Town;

// Ticks the world runs before the runs: from tick 63 on the town holds its
// nine Crates, so the frames are those the course draws at tick 300. Their
// frames skip the view's passes (vistra.SkipMainScene): on llvmpipe those
// would take most of the benchmark's minute.
constexpr int kStartTicks = 70;
// Frames drawn before the first run: llvmpipe compiles each shader variant
// at its first draw.
constexpr int kWarmFrames = 8;
// Frames a run; the frames drawn after a change of setting before a run.
constexpr int kFrames = 6, kSwitchFrames = 2;

// The course's town scene (pelgin/demo/coursescene.lua, scene.Show), under
// the deferred type the lights scenario leaves in effect before the town
// runs (pelgin/demo/lights.lua; unset, the frame would be drawn forward).
constexpr char kCourseScene[] = R"(
SetVar("vistra.DeferredRenderingType", 2)
SetSceneParam("SunWidth", 210000, 0)
SetSceneParam("SunHeight", 40000, 0)
SetVar("vistra.ShadowmapSize", 1024)
SetVar("vistra.EnableDeferredShadow", 0)
SetVar("vistra.Shadowmap", 1)
-- The demo's post-processing (pelgin/demo/postproc.lua) without its shots.
package.loaded["pelgin.demo.frames"] = { Hold = function() end, OnFrame = function() end }
ConsolePrint = ConsolePrint or function() end
)";

struct Clocks
{
  double fReal = 0, fCpu = 0; // seconds
};

// What a stretch of the frame took and what it drew (the device's own counts).
struct Stretch
{
  Clocks time;
  uint64_t uDraws = 0, uPrimitives = 0, uFrames = 0;
};

const Vistra::vd3d::DeviceCounters& DeviceCounts()
{
  return Vistra::vd3d::CoreOf(Vistra::RenderDevice::GetDevice())->Counters();
}

Clocks Now()
{
  timespec real{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &real);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {double(real.tv_sec) + 1e-9 * double(real.tv_nsec), double(cpu.tv_sec) + 1e-9 * double(cpu.tv_nsec)};
}

// What each stretch between two render hook stages (kBegin and kEnd stand
// for the frame's own start and end) took, summed over the frames drawn
// while it is on; off, it does nothing. glFinish at each stage makes the
// GPU's work (llvmpipe's threads) land in the stretch that asked for it.
class StageClock final : public Vistra::IRenderHook
{
public:
  static constexpr int32_t kBegin = -1, kEnd = 100;

  void OnRenderStage(int32_t nStage) override
  {
    if (m_bOn)
      Mark(nStage);
  }
  void BeginFrame()
  {
    m_bOn = true;
    gl::glFinish();
    m_nLast = kBegin;
    m_Last = Now();
    m_LastCounts = DeviceCounts();
  }
  void EndFrame()
  {
    Mark(kEnd);
    m_bOn = false;
  }
  const std::map<std::pair<int32_t, int32_t>, Stretch>& Stretches() const { return m_Stretches; }

private:
  void Mark(int32_t nStage)
  {
    gl::glFinish();
    const Clocks now = Now();
    const Vistra::vd3d::DeviceCounters counts = DeviceCounts();
    Stretch& s = m_Stretches[{m_nLast, nStage}];
    s.time.fReal += now.fReal - m_Last.fReal;
    s.time.fCpu += now.fCpu - m_Last.fCpu;
    s.uDraws += counts.uDraws - m_LastCounts.uDraws;
    s.uPrimitives += counts.uPrimitives - m_LastCounts.uPrimitives;
    ++s.uFrames;
    m_nLast = nStage;
    m_Last = now;
    m_LastCounts = counts;
  }

  bool m_bOn = false;
  int32_t m_nLast = kBegin;
  Clocks m_Last;
  Vistra::vd3d::DeviceCounters m_LastCounts;
  std::map<std::pair<int32_t, int32_t>, Stretch> m_Stretches;
};

constexpr uint32_t kClearColour = 0xFF203040u;

// The plain pass: a grid of uTriangles triangles over the whole target,
// drawn in uDraws ranges of a static index buffer by one program that
// writes a uniform colour, depth-tested.
struct PlainPass
{
  uint32_t uProgram = 0, uVao = 0, uVertices = 0, uIndices = 0, uFramebuffer = 0;
  int32_t nColour = -1, nWidth = 0, nHeight = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges; // first index, index count
  std::string error;

  bool Make(int32_t nTargetWidth, int32_t nTargetHeight, uint32_t uDraws, uint32_t uTriangles);
  void Draw();
  // The share of the back buffer's pixels the last pass drew over its clear.
  double Coverage() const;

private:
  uint32_t Compile(uint32_t uKind, const char* pSource);
  bool MakeFramebuffer(int32_t nTargetWidth, int32_t nTargetHeight);
  void MakeGrid(int32_t nWidth, int32_t nHeight, uint32_t uTriangles);
};

uint32_t PlainPass::Compile(uint32_t uKind, const char* pSource)
{
  const uint32_t uShader = gl::glCreateShader(uKind);
  gl::glShaderSource(uShader, 1, &pSource, nullptr);
  gl::glCompileShader(uShader);
  GLint nOk = 0;
  gl::glGetShaderiv(uShader, GL_COMPILE_STATUS, &nOk);
  if (!nOk) {
    char log[512] = "";
    gl::glGetShaderInfoLog(uShader, sizeof log, nullptr, log);
    error = std::string("the plain pass's shader did not compile: ") + log;
  }
  return uShader;
}

// Cells of two triangles each, their columns and rows in the target's
// proportions: each triangle covers about as many pixels as any other.
void PlainPass::MakeGrid(int32_t nWidth, int32_t nHeight, uint32_t uTriangles)
{
  const uint32_t uCells = (uTriangles + 1) / 2;
  const uint32_t uColumns =
      std::max(1u, uint32_t(std::lround(std::sqrt(double(uCells) * double(nWidth) / double(nHeight)))));
  const uint32_t uRows = (uCells + uColumns - 1) / uColumns;
  std::vector<float> vertices;
  for (uint32_t y = 0; y <= uRows; ++y)
    for (uint32_t x = 0; x <= uColumns; ++x) {
      vertices.push_back(-1.0f + 2.0f * float(x) / float(uColumns));
      vertices.push_back(-1.0f + 2.0f * float(y) / float(uRows));
    }
  std::vector<uint32_t> indices;
  for (uint32_t c = 0; c < uCells; ++c) {
    const uint32_t a = (c / uColumns) * (uColumns + 1) + c % uColumns, b = a + uColumns + 1;
    indices.insert(indices.end(), {a, a + 1, b, a + 1, b + 1, b});
  }
  indices.resize(size_t(uTriangles) * 3);
  gl::glCreateBuffers(1, &uVertices);
  gl::glNamedBufferStorage(uVertices, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), 0);
  gl::glCreateBuffers(1, &uIndices);
  gl::glNamedBufferStorage(uIndices, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(), 0);
}

bool PlainPass::Make(int32_t nTargetWidth, int32_t nTargetHeight, uint32_t uDraws, uint32_t uTriangles)
{
  nWidth = nTargetWidth;
  nHeight = nTargetHeight;
  if (!MakeFramebuffer(nWidth, nHeight))
    return false;
  const uint32_t uVs = Compile(GL_VERTEX_SHADER, "#version 450 core\n"
                                                 "layout(location = 0) in vec2 aPos;\n"
                                                 "void main() { gl_Position = vec4(aPos, 0.5, 1.0); }\n");
  const uint32_t uFs = Compile(GL_FRAGMENT_SHADER, "#version 450 core\n"
                                                   "uniform vec4 uColour;\n"
                                                   "layout(location = 0) out vec4 oColour;\n"
                                                   "void main() { oColour = uColour; }\n");
  uProgram = gl::glCreateProgram();
  gl::glAttachShader(uProgram, uVs);
  gl::glAttachShader(uProgram, uFs);
  gl::glLinkProgram(uProgram);
  gl::glDeleteShader(uVs);
  gl::glDeleteShader(uFs);
  GLint nOk = 0;
  gl::glGetProgramiv(uProgram, GL_LINK_STATUS, &nOk);
  if (!error.empty() || !nOk) {
    error += error.empty() ? "the plain pass's program did not link" : "";
    return false;
  }
  nColour = gl::glGetUniformLocation(uProgram, "uColour");
  MakeGrid(nWidth, nHeight, uTriangles);
  gl::glCreateVertexArrays(1, &uVao);
  gl::glVertexArrayVertexBuffer(uVao, 0, uVertices, 0, 2 * sizeof(float));
  gl::glEnableVertexArrayAttrib(uVao, 0);
  gl::glVertexArrayAttribFormat(uVao, 0, 2, GL_FLOAT, GL_FALSE, 0);
  gl::glVertexArrayAttribBinding(uVao, 0, 0);
  gl::glVertexArrayElementBuffer(uVao, uIndices);
  for (uint32_t i = 0; i < uDraws; ++i) {
    const uint32_t uFirst = uint32_t(uint64_t(uTriangles) * i / uDraws);
    const uint32_t uLast = uint32_t(uint64_t(uTriangles) * (i + 1) / uDraws);
    ranges.emplace_back(3 * uFirst, 3 * (uLast - uFirst));
  }
  return gl::glGetError() == GL_NO_ERROR;
}

// The GL state the plain pass changes, kept and given back: the device's
// cache of what GL holds stays true.
class KeptGLState
{
public:
  KeptGLState()
  {
    for (size_t i = 0; i < std::size(kNames); ++i)
      gl::glGetIntegerv(kNames[i], &m_nValues[i]);
    gl::glGetIntegerv(GL_VIEWPORT, m_nViewport);
    gl::glGetIntegerv(GL_COLOR_WRITEMASK, m_nMask);
  }
  ~KeptGLState()
  {
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_nValues[0]));
    gl::glUseProgram(GLuint(m_nValues[1]));
    gl::glBindVertexArray(GLuint(m_nValues[2]));
    gl::glDepthFunc(GLenum(m_nValues[3]));
    gl::glDepthMask(GLboolean(m_nValues[4]));
    for (size_t i = 5; i < std::size(kNames); ++i)
      (m_nValues[i] ? gl::glEnable : gl::glDisable)(kNames[i]);
    gl::glViewport(m_nViewport[0], m_nViewport[1], m_nViewport[2], m_nViewport[3]);
    gl::glColorMaski(0, GLboolean(m_nMask[0]), GLboolean(m_nMask[1]), GLboolean(m_nMask[2]), GLboolean(m_nMask[3]));
  }

private:
  // Bindings and values first, then the switches.
  static constexpr GLenum kNames[] = {GL_DRAW_FRAMEBUFFER_BINDING, GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING,
                                      GL_DEPTH_FUNC, GL_DEPTH_WRITEMASK, GL_DEPTH_TEST, GL_SCISSOR_TEST,
                                      GL_STENCIL_TEST, GL_BLEND, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB};
  GLint m_nValues[std::size(kNames)] = {};
  GLint m_nViewport[4] = {}, m_nMask[4] = {};
};

// The back buffer and the depth the engine binds with it, as one
// framebuffer of the pass's own.
bool PlainPass::MakeFramebuffer(int32_t nTargetWidth, int32_t nTargetHeight)
{
  using namespace Vistra::vd3d;
  IDirect3DDevice9* pD3D = Vistra::RenderDevice::GetDevice();
  Vistra::RenderDevice::GetCurrent()->BindRenderTarget(0, Vistra::kBindColour | Vistra::kBindDepth |
                                                              Vistra::kBindForced);
  IDirect3DSurface9 *pBack = nullptr, *pDepth = nullptr;
  pD3D->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  pD3D->GetDepthStencilSurface(&pDepth);
  auto textureOf = [](IDirect3DSurface9* p) {
    auto* pSurface = static_cast<Surface*>(p);
    return pSurface->GetContainer() ? pSurface->GetContainer()->m_uBackend : pSurface->m_uBackend;
  };
  gl::glCreateFramebuffers(1, &uFramebuffer);
  if (pBack && pDepth) {
    gl::glNamedFramebufferTexture(uFramebuffer, GL_COLOR_ATTACHMENT0, textureOf(pBack), 0);
    const D3DFORMAT depth = static_cast<Surface*>(pDepth)->Desc().Format;
    const bool bStencil = depth == D3DFMT_D24S8 || depth == D3DFMT_INTZ;
    gl::glNamedFramebufferTexture(uFramebuffer, bStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  textureOf(pDepth), 0);
  }
  const bool bSize = pBack && int32_t(static_cast<Surface*>(pBack)->Desc().Width) == nTargetWidth &&
                     int32_t(static_cast<Surface*>(pBack)->Desc().Height) == nTargetHeight;
  if (pBack)
    pBack->Release();
  if (pDepth)
    pDepth->Release();
  if (!bSize || gl::glCheckNamedFramebufferStatus(uFramebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "the back buffer and its depth make no framebuffer";
    return false;
  }
  return true;
}

// One clear and the draws, depth-tested, with nothing else on.
void PlainPass::Draw()
{
  KeptGLState kept;
  gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, uFramebuffer);
  gl::glViewport(0, 0, nWidth, nHeight);
  for (GLenum e : {GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_BLEND, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB})
    gl::glDisable(e);
  gl::glEnable(GL_DEPTH_TEST);
  gl::glDepthFunc(GL_LEQUAL);
  gl::glDepthMask(GL_TRUE);
  gl::glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glClearColor(float((kClearColour >> 16) & 0xFF) / 255.0f, float((kClearColour >> 8) & 0xFF) / 255.0f,
                   float(kClearColour & 0xFF) / 255.0f, 1.0f);
  gl::glClearDepthf(1.0f);
  gl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl::glUseProgram(uProgram);
  gl::glBindVertexArray(uVao);
  uint32_t uColour = 0;
  for (const auto& [uFirst, uCount] : ranges) {
    ++uColour;
    gl::glProgramUniform4f(uProgram, nColour, float(uColour & 7) / 7.0f, float((uColour >> 3) & 7) / 7.0f,
                           float((uColour >> 6) & 7) / 7.0f, 1.0f);
    gl::glDrawElements(GL_TRIANGLES, GLsizei(uCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(uFirst) * sizeof(uint32_t)));
  }
}

double PlainPass::Coverage() const
{
  using namespace Vistra::vd3d;
  IDirect3DDevice9* pD3D = Vistra::RenderDevice::GetDevice();
  IDirect3DSurface9 *pBack = nullptr, *pCopy = nullptr;
  D3DSURFACE_DESC desc;
  if (pD3D->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack) != S_OK || pBack->GetDesc(&desc) != S_OK ||
      pD3D->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                        nullptr) != S_OK) {
    if (pBack)
      pBack->Release();
    return 0;
  }
  size_t uDrawn = 0;
  D3DLOCKED_RECT locked;
  if (pD3D->GetRenderTargetData(pBack, pCopy) == S_OK && pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    for (UINT y = 0; y < desc.Height; ++y) {
      const uint8_t* pBytes = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
      const auto* pRow = reinterpret_cast<const uint32_t*>(pBytes);
      for (UINT x = 0; x < desc.Width; ++x)
        uDrawn += (pRow[x] & 0xFFFFFFu) != (kClearColour & 0xFFFFFFu);
    }
    pCopy->UnlockRect();
  }
  pCopy->Release();
  pBack->Release();
  return double(uDrawn) / (double(desc.Width) * double(desc.Height));
}

Town* s_pTown = nullptr;
PlainPass* s_pPlain = nullptr;
StageClock* s_pStages = nullptr;

Vistra::RenderDevice& Device()
{
  return *static_cast<Vistra::Engine*>(s_pTown->pEngine.get())->GetDevice();
}

// One frame of the world as the game draws it: the world steps untimed
// between frames, as the script and particle threads do beside the render
// thread.
void DrawFrames(benchmark::State& state)
{
  for (auto _ : state) {
    state.PauseTiming();
    Bench::s_uNow += Bench::kTickMs;
    s_pTown->StepWorld();
    state.ResumeTiming();
    s_pTown->DrawFrame();
    gl::glFinish();
  }
  state.counters["draws"] = Device().GetLastFrameDIPs();
  state.counters["triangles"] = Device().GetLastFrameTris();
}

void BM_WorldFrame(benchmark::State& state) { DrawFrames(state); }
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->Iterations(kFrames)->MeasureProcessCPUTime();

// The frame with one render setting changed, to show what the part it
// turns off costs; the frames right after a change (render objects made
// again, shaders compiled) are drawn before the timed ones, and the
// setting goes back afterwards.
void DrawFramesWith(benchmark::State& state, const char* pSetting, int nValue)
{
  const std::string name = std::string("\"") + pSetting + "\"";
  const std::string old = RunText("GetVar(" + name + ")");
  Bench::Run(("SetVar(" + name + ", " + std::to_string(nValue) + ")").c_str());
  for (int i = 0; i < kSwitchFrames; ++i)
    s_pTown->Tick();
  DrawFrames(state);
  Bench::Run(("SetVar(" + name + ", " + old + ")").c_str());
  for (int i = 0; i < kSwitchFrames; ++i)
    s_pTown->Tick();
}

// The frame with one setting changed, each a benchmark of its own beside the
// frame, repeated as often as the stage split.
void FrameVariant(const char* pName, const char* pSetting, int32_t nValue)
{
  benchmark::RegisterBenchmark(pName, [pSetting, nValue](benchmark::State& state) {
    DrawFramesWith(state, pSetting, nValue);
  })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kFrames)
      ->Repetitions(3)
      ->MeasureProcessCPUTime();
}

const bool g_bFrameVariants = [] {
  FrameVariant("BM_WorldFrameForward", "vistra.RenderDeferred", 0);
  FrameVariant("BM_WorldFrameNoSunShadow", "vistra.Shadowmap", 0);
  FrameVariant("BM_WorldFrameNoTerrain", "vistra.RenderTerrain", 0);
  FrameVariant("BM_WorldFrameNoSplats", "vistra.RenderTerrainSplats", 0);
  FrameVariant("BM_WorldFrameNoTerrainAO", "vistra.TerrainAORes", 0);
  return true;
}();

void BM_PlainPass(benchmark::State& state)
{
  for (auto _ : state) {
    s_pPlain->Draw();
    gl::glFinish();
  }
  // Its grid covers the whole target: anything less measures less work.
  const double fCoverage = s_pPlain->Coverage();
  state.counters["coverage"] = fCoverage;
  if (fCoverage < 0.99)
    state.SkipWithError("the plain pass did not cover its target");
}
// Four times the frame's frames: its runs are short, and on a busy machine
// short runs scatter most.
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->Iterations(4 * kFrames)->MeasureProcessCPUTime();

// The world frame with glFinish at every stage (slower than the frame
// itself: the stages cannot overlap): the shares printed at the end.
void BM_WorldFrameByStage(benchmark::State& state)
{
  for (auto _ : state) {
    state.PauseTiming();
    Bench::s_uNow += Bench::kTickMs;
    s_pTown->StepWorld();
    state.ResumeTiming();
    s_pStages->BeginFrame();
    s_pTown->DrawFrame();
    s_pStages->EndFrame();
  }
}
BENCHMARK(BM_WorldFrameByStage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kFrames)
    ->Repetitions(3)
    ->MeasureProcessCPUTime();

// What the engine does between two hook stages (render hook numbers).
const char* StretchName(int32_t nFrom, int32_t nTo)
{
  static const std::map<std::pair<int32_t, int32_t>, const char*> kNames = {
      {{StageClock::kBegin, 0}, "build, textures, queue sort, frame start"},
      {{0, 1}, "device frame start"},
      {{1, 2}, "water reflection"},
      {{2, 5}, "sun shadow map, scene targets"},
      {{0, 5}, "device frame start, sun shadow map, scene targets"},
      {{5, 6}, "opaque world: G-buffer, lights, shading, sky"},
      {{6, 7}, "water, solid post-processing, transparent"},
      {{7, 8}, "volume light bake, final post-processing"},
      {{8, 9}, "overlays, copy to the back buffer, interface"},
      {{9, StageClock::kEnd}, "present, frame end"},
      {{StageClock::kBegin, StageClock::kEnd}, "a frame without world passes"},
  };
  auto it = kNames.find({nFrom, nTo});
  return it == kNames.end() ? "(other)" : it->second;
}

void PrintStageShares()
{
  double fReal = 0, fCpu = 0;
  for (const auto& [stages, s] : s_pStages->Stretches()) {
    fReal += s.time.fReal;
    fCpu += s.time.fCpu;
  }
  if (fReal <= 0 || fCpu <= 0)
    return;
  std::printf("\nThe world frame by stage (glFinish at each; share of real and of process CPU time; the device's "
              "draws and triangles a frame):\n");
  for (const auto& [stages, s] : s_pStages->Stretches())
    std::printf("  %3d -> %-3d  %-50s real %5.1f %%  cpu %5.1f %%  %6.0f draws %8.0f triangles\n", stages.first,
                stages.second, StretchName(stages.first, stages.second), 100 * s.time.fReal / fReal,
                100 * s.time.fCpu / fCpu, double(s.uDraws) / double(s.uFrames),
                double(s.uPrimitives) / double(s.uFrames));
}

// The CPUs this process may run on (llvmpipe starts as many threads).
int UsableCpus()
{
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The course's scene settings, the frames that compile llvmpipe's shaders,
// and the counts of the last of them; false, said, when no frame drew.
bool PrepareFrames(uint32_t& uDraws, uint32_t& uTriangles)
{
  Pelgin::Var::vistra::SkipMainScene.Set(0);
  Bench::Run(kCourseScene);
  if (!Bench::RunFile("pelgin/demo/postproc.lua"))
    return false;
  // A switch's change has the stages read again from the script.
  Bench::Run("SetVar('vistra.EnablePostProcBloom', 0) SetVar('vistra.EnablePostProcBloom', 1)");
  for (int i = 0; i < kWarmFrames; ++i)
    s_pTown->Tick();
  gl::glFinish();
  uDraws = Device().GetLastFrameDIPs();
  uTriangles = Device().GetLastFrameTris();
  if (uDraws == 0 || uTriangles == 0) {
    std::fprintf(stderr, "the world frame drew nothing on the GL device\n");
    return false;
  }
  return true;
}

// The benchmarks' names as the reporter has them: a benchmark with a
// repetition count of its own is named without its suffixes.
std::string Name(const char* pName, bool bOwnRepetitions = false, int nFrames = kFrames)
{
  const std::string name = std::string(pName) + "/iterations:" + std::to_string(nFrames);
  return bOwnRepetitions ? name : name + "/process_time";
}

void PrintResults(const Bench::MedianReporter& reporter)
{
  reporter.PrintRatio("demo world frame / its draws and triangles in one plain pass", Name("BM_WorldFrame"),
                      Name("BM_PlainPass", false, 4 * kFrames), "<= 2");
  reporter.PrintRatio("  the frame drawn forward (vistra.RenderDeferred 0) / the frame",
                      Name("BM_WorldFrameForward", true), Name("BM_WorldFrame"));
  reporter.PrintRatio("  the frame without the sun's shadow (vistra.Shadowmap 0) / the frame",
                      Name("BM_WorldFrameNoSunShadow", true), Name("BM_WorldFrame"));
  reporter.PrintRatio("  the frame without the terrain (vistra.RenderTerrain 0) / the frame",
                      Name("BM_WorldFrameNoTerrain", true), Name("BM_WorldFrame"));
  reporter.PrintRatio("  the frame without the terrain's splat layers / the frame", Name("BM_WorldFrameNoSplats", true),
                      Name("BM_WorldFrame"));
  reporter.PrintRatio("  the frame without the terrain's occlusion map / the frame",
                      Name("BM_WorldFrameNoTerrainAO", true), Name("BM_WorldFrame"));
  reporter.PrintRatio("  the frame with glFinish at each stage / the frame", Name("BM_WorldFrameByStage", true),
                      Name("BM_WorldFrame"));
  const double fCpu = reporter.MedianCpu(Name("BM_WorldFrame")), fReal = reporter.Median(Name("BM_WorldFrame"));
  if (fCpu > 0 && fReal > 0)
    std::printf("the world frame: %.1f frames a second, %.1f ms of CPU a frame (median)\n", 1 / fReal, 1000 * fCpu);
  PrintStageShares();
}

} // namespace

int main(int argc, char** argv)
{
  const std::string missing = Bench::MissingDemoFile();
  if (!missing.empty()) {
    std::fprintf(stderr, "the demo's content is missing (%s; ./build.sh run or scripts/pack-demo.sh makes it): "
                 "nothing measured\n", missing.c_str());
    return 2;
  }
  if (Vistra::vd3d::ProbeGLAdapter().renderer.empty()) {
    std::fprintf(stderr, "no EGL device: nothing measured\n");
    return 2;
  }
  Town town;
  town.bGLDevice = true;
  town.nStartTicks = kStartTicks;
  Pelgin::Var::vistra::SkipMainScene.Set(1);
  s_pTown = &town;
  uint32_t uDraws = 0, uTriangles = 0;
  if (!town.Start() || !PrepareFrames(uDraws, uTriangles)) {
    std::fprintf(stderr, "the demo world did not start on the GL device\n");
    return 2;
  }
  int32_t nWidth = 0, nHeight = 0;
  town.pEngine->GetResolution(nWidth, nHeight);
  PlainPass plain;
  if (!plain.Make(nWidth, nHeight, uDraws, uTriangles)) {
    std::fprintf(stderr, "%s\n", plain.error.c_str());
    return 2;
  }
  s_pPlain = &plain;
  StageClock stages;
  s_pStages = &stages;
  const char* pThreads = std::getenv("LP_NUM_THREADS");
  std::printf("GL renderer \"%s\", %d x %d, %d usable CPUs (LP_NUM_THREADS %s); the world frame: %u draws, "
              "%u triangles; the plain pass the same in one pass over the back buffer\n",
              reinterpret_cast<const char*>(gl::glGetString(GL_RENDERER)), nWidth, nHeight, UsableCpus(),
              pThreads ? pThreads : "unset", uDraws, uTriangles);
  // The repetitions take turns, so that a busy machine slows each side alike.
  std::vector<char*> args(argv, argv + argc);
  static char s_Interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(s_Interleave);
  return Bench::RunAndPrintRatios(int(args.size()), args.data(), PrintResults, Bench::Placement::Own);
}
