// The render queue on the recorder: 20,000 ops over 5,000 distinct materials
// and states, counted in device calls per draw against a queue that sets
// everything for every draw; sorting the queue's small entries against
// std::sort of whole records; and a grid of equal boxes drawn as instanced
// runs against single draws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqBoxOp.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
#include "benchRatio.h"

using namespace Vistra;
using Vistra::vd3d::IDirect3DDevice9;

namespace {

// Sets the queue's sorting and drawing beside simpler ways of doing the same work. One Scene,
// built on first use, holds the devices, materials and ops; Fill loads a set of ops into a queue
// and runs Prepare(0), and callers that sort or draw add Prepare(1). The timed runs use the null
// device, while PrintCallsPerDraw points the shaders and buffers at the recorder and counts lines
// of its text. That device and the instance cap are shared settings, so the functions that change
// them put them back.
constexpr int kOps = 20000, kDistinct = 5000, kGrid = 4096;

// An instanced effect has three vec4 per instance in place of one mat4: 32 instances give
// World[96].
std::string EffectText(int nInstances)
{
  std::string params = nInstances > 1 ? "param int InstancesSupported = " + std::to_string(nInstances) +
                                            "; param vec4 World[" + std::to_string(nInstances * 3) + "];"
                                      : "param mat4 World;";
  return params + "\nglsl vertex { void vs() { gl_Position = vec4(0.0); } }\n"
                  "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\n"
                  "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";
}

// Eight effects for the materials (by their id) and one instanced one.
class BenchShaders final : public IShaderCache
{
public:
  // The name plays no part in the choice, the key decides. A nonzero top byte in GeometryBits
  // picks slot 8, the instanced effect; otherwise the low three bits of PassBits pick 0 to 7. A
  // slot is loaded at its first request and kept, so later requests just copy the pointer.
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const ShaderKey& key, bool) override
  {
    int i = (key.GeometryBits >> 24) ? 8 : int(key.PassBits & 7);
    if (!m_Shaders[i]) {
      std::string text = EffectText(i == 8 ? 32 : 1);
      m_Shaders[i] = new Vistra::Shader();
      m_Shaders[i]->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1 + i, false);
    }
    out = m_Shaders[i];
  }
  void GetShaderByName(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID) override { out = nullptr; }
  void RefreshGlobalKeyBits() override {}
  Corvel::StrID GetErrorShaderName() const override { return Corvel::StrID(); }
  void SetErrorShaderName(Corvel::StrID) override {}
  void RequestReload(const char*) override {}
  void RequestReloadAll() override {}
  void ProcessReloads(int32_t& nCount, int32_t&) override { nCount = 0; }
  void Reopen() override {}
  bool PreloadStep() override { return false; }
  // The number of slots, whether or not they have been filled yet.
  uint32_t GetLoadCount() const override { return 9; }
  void Open(const char*, int32_t) override {}

  Corvel::RCPtr<Vistra::Shader> m_Shaders[9];
};

// Gives one effect name for any material kind, which leaves the choice of shader to the key in
// BenchShaders::GetShader.
Corvel::StrID AnyKind(Corvel::StrID, int, ShaderKey&) { return Corvel::StrID("shaders/vistra/bench.fx"); }

// The constructor hands out the addresses of block and shaders, so a Scene has to stay where it
// was built; the static in TheScene sees to that.
struct Scene
{
  vd3d::TracingDevice* pTracer = nullptr;
  IDirect3DDevice9* pNull = nullptr;
  StandardParams block;
  BenchShaders shaders;
  BoxMesh mesh;
  std::vector<MaterialRecord> materials;
  MaterialRecord instanced;
  std::vector<std::unique_ptr<BoxRenderOp>> ops, grid;

  Scene()
  {
    vd3d::DeviceConfig config;
    vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = vd3d::D3DFMT_A8R8G8B8;
    pNull = new vd3d::NullDevice(config, params);
    pTracer = new vd3d::TracingDevice(new vd3d::NullDevice(config, params), "bench");
    // Gives up the reference that came with new, as this code keeps no pointer to the inner
    // device.
    pTracer->Inner().Release();
    // Done before any buffer is made: CreateInstanceBuffer below is given no device of its own.
    Use(pNull);
    Vistra::Shader::SetStandardParamsBlock(&block);
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&AnyKind);
    mesh.Create(pNull);
    // The same 32 as in the instanced effect's text, in instanced.NumInstances and in the cap
    // DrawGrid restores; change them together.
    CreateInstanceBuffer(32);
    BuildOps();
  }
  // Shaders, vertex buffers and index buffers each have their own device setting. All three change
  // together, or calls made through one of them would miss the recorder.
  static void Use(IDirect3DDevice9* p)
  {
    Vistra::Shader::SetEffectDevice(p);
    VertexBuffer::SetDevice(p);
    IndexBuffer::SetDevice(p);
  }
  void BuildOps()
  {
    // Sized once, before the ops take addresses of its elements; growing it afterwards could leave
    // them with dangling pointers.
    materials.resize(kDistinct);
    for (int i = 0; i < kDistinct; ++i) {
      MaterialRecord& m = materials[size_t(i)];
      m.Kind = Corvel::StrID("mesh-phong");
      m.MaterialId = uint32_t(i + 1);
      m.Key.PassBits = uint32_t(i % 8);
    }
    std::mt19937 random(7);
    for (int i = 0; i < kOps; ++i) {
      // Material and state word both come from k, so a material meets the queue with one state
      // throughout. On average four ops share a material.
      int k = int(random() % kDistinct);
      auto op = std::make_unique<BoxRenderOp>(mesh);
      op->SetMaterial(&materials[size_t(k)]);
      // Five state words among the materials: cull modes, blending, depth writes.
      op->m_uStateWords[1] = BoxRenderOp::kDefaultState ^ (uint32_t(k % 5) << 12);
      op->SetDistance(0, float(random() % 1000) * 0.1f);
      ops.push_back(std::move(op));
    }
    instanced = materials[0];
    instanced.NumInstances = 32;
    // A nonzero top byte is what makes BenchShaders return the effect with 32 instances.
    instanced.Key.GeometryBits = 31u << 24;
    for (int i = 0; i < kGrid; ++i) {
      auto op = std::make_unique<BoxRenderOp>(mesh);
      op->SetMaterial(&instanced);
      // A grid of 64 by 64: op 130 stands at x = 2, z = 2.
      op->SetWorld(Corvel::Mat4Translation(float(i % 64), 0.0f, float(i / 64)));
      grid.push_back(std::move(op));
    }
  }
  // The queue gets bare pointers and the scene keeps the ops. Records can be read after
  // Prepare(0), as SortWholeRecords does without a Prepare(1).
  void Fill(IRenderQueue& queue, const std::vector<std::unique_ptr<BoxRenderOp>>& from)
  {
    queue.Clear();
    for (const auto& op : from)
      queue.Add(op.get(), 0, 1.0f, false, 0);
    queue.Prepare(0);
  }
};

Scene& TheScene()
{
  static Scene s_Scene;
  return s_Scene;
}

// Calls the recorder numbered since the mark (each line of a call starts with its number).
size_t CallsSince(const std::string& text, size_t uMark)
{
  size_t n = 0;
  for (size_t pos = uMark; pos < text.size(); pos = text.find('\n', pos) + 1) {
    if (text[pos] >= '0' && text[pos] <= '9')
      ++n;
    // Stops at the last line: npos + 1 wraps to 0, and the scan would start again at the top of
    // the text.
    if (text.find('\n', pos) == std::string::npos)
      break;
  }
  return n;
}

// Everything set again for every draw: the queue's order without its filtering.
void DrawUnfiltered(IDirect3DDevice9* d, const RenderList& list)
{
  // Sorted holds the draw order and uRecord leads back to the full record, so the order matches
  // the queue's and the difference in calls comes from the filtering.
  for (const RenderSortEntry& e : list.Sorted) {
    const RenderRecord& r = list.Records[e.uRecord];
    r.pShader->BeginShader();
    r.pShader->SetStandardParams();
    r.pShader->BeginPass(0);
    d->SetStreamSource(0, r.pDeviceVB, r.uVertexOffset, r.uStride);
    d->SetIndices(r.pDeviceIB);
    d->SetVertexDeclaration(r.pDecl);
    // Bits 12 to 15 are read as switches. BuildOps flips bits 12 to 14 by k % 5, so a remainder of
    // 4 flips bit 14 alone, the alpha blending.
    uint32_t w = r.uStateWords[1];
    d->SetRenderState(vd3d::D3DRS_ZWRITEENABLE, (w >> 12) & 1);
    d->SetRenderState(vd3d::D3DRS_ZFUNC, vd3d::D3DCMP_LESSEQUAL);
    d->SetRenderState(vd3d::D3DRS_CULLMODE, vd3d::D3DCULL_CCW);
    d->SetRenderState(vd3d::D3DRS_ALPHATESTENABLE, (w >> 13) & 1);
    d->SetRenderState(vd3d::D3DRS_ALPHABLENDENABLE, (w >> 14) & 1);
    d->SetRenderState(vd3d::D3DRS_COLORWRITEENABLE, 0x7);
    d->SetRenderState(vd3d::D3DRS_SEPARATEALPHABLENDENABLE, (w >> 15) & 1);
    // Sets parameters inside an open pass, hence the CommitChanges before the draw.
    r.pOp->SetupShader(r.pShader, 0, 0);
    r.pShader->CommitChanges();
    d->DrawIndexedPrimitive(vd3d::D3DPT_TRIANGLELIST, 0, 0, r.uVertexCount, r.uStartIndex, r.uIndexCount / 3);
    r.pShader->EndPass();
    r.pShader->EndShader();
  }
}

// Device calls per draw through the recorder, filtered and not.
void PrintCallsPerDraw()
{
  Scene& s = TheScene();
  Scene::Use(s.pTracer);
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(s.pTracer));
  s.Fill(*queue, s.ops);
  queue->Prepare(1);
  // Taken after Fill and Prepare, so that the count covers the calls of Render alone.
  size_t uMark = s.pTracer->Text().size();
  queue->Render(0);
  double fFiltered = double(CallsSince(s.pTracer->Text(), uMark)) / kOps;
  uMark = s.pTracer->Text().size();
  DrawUnfiltered(s.pTracer, GetRenderList(*queue, 0));
  double fPlain = double(CallsSince(s.pTracer->Text(), uMark)) / kOps;
  Scene::Use(s.pNull);
  std::printf("%-58s %8.3f  (%.2f / %.2f calls per draw)  goal <= 0.5\n",
              "device calls per draw: queue / unfiltered", fFiltered / fPlain, fFiltered, fPlain);
}

void QueueSort(benchmark::State& state)
{
  Scene& s = TheScene();
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(s.pNull));
  for (auto _ : state) {
    // Prepare(1) is what gets timed. The refill before it stays off the clock and gives every
    // iteration a freshly loaded queue.
    state.PauseTiming();
    s.Fill(*queue, s.ops);
    state.ResumeTiming();
    queue->Prepare(1);
  }
}

void SortWholeRecords(benchmark::State& state)
{
  Scene& s = TheScene();
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(s.pNull));
  s.Fill(*queue, s.ops);
  std::vector<RenderRecord> records;
  for (auto _ : state) {
    state.PauseTiming();
    // A new copy in the order of adding; without it, later iterations would sort records that are
    // already sorted.
    records = GetRenderList(*queue, 0).Records;
    state.ResumeTiming();
    std::sort(records.begin(), records.end(), [](const RenderRecord& a, const RenderRecord& b) {
      return a.uSortKey != b.uSortKey ? a.uSortKey < b.uSortKey : a.nDepth < b.nDepth;
    });
    benchmark::DoNotOptimize(records.data());
  }
}

void DrawGrid(benchmark::State& state, uint32_t uCap)
{
  Scene& s = TheScene();
  // Set before the queue is filled and prepared. Just Render is timed, again and again on the same
  // prepared list, and the cap goes back to 32 at the end.
  SetQueueInstanceCap(uCap);
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(s.pNull));
  s.Fill(*queue, s.grid);
  queue->Prepare(1);
  for (auto _ : state)
    queue->Render(0);
  SetQueueInstanceCap(32);
}

// With a cap of 32, the 4,096 boxes need at least 128 draws.
void GridInstanced(benchmark::State& state) { DrawGrid(state, 32); }
void GridSingle(benchmark::State& state) { DrawGrid(state, 1); }

BENCHMARK(QueueSort)->Unit(benchmark::kMillisecond);
BENCHMARK(SortWholeRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(GridInstanced)->Unit(benchmark::kMillisecond);
BENCHMARK(GridSingle)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // Benchmarks without a thread setting run on the main thread, so this is the thread that will
  // call Render.
  SetQueueRenderThread(std::this_thread::get_id());
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    PrintCallsPerDraw();
    reporter.PrintRatio("sorting 20,000 ops: queue / std::sort of records", "QueueSort", "SortWholeRecords", "<= 1");
    reporter.PrintRatio("4,096 equal boxes: instanced runs / single draws", "GridInstanced", "GridSingle", "<= 0.3");
  });
}
