// The UI layer's frame cost: a dirty frame of 5,000 rectangles, lines and
// triangles (vertices built, copied and drawn in three runs) against the same
// shapes drawn one draw call each, and a clean frame of that list against a
// dirty one and against its three runs drawn by hand. On GL when an EGL
// device can be made, else on the null device.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLayerData.h"
#include "benchRatio.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int32_t kShapes = 5000;

// The device, the effect's folder and the list, made once for the process.
struct UIWorld
{
  std::filesystem::path dir;
  std::unique_ptr<RenderDevice> pDevice;
  DeviceConfig config;

  UIWorld()
  {
    dir = std::filesystem::temp_directory_path() / ("verdano-ui-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "shaders/vistra");
    std::filesystem::copy_file(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/UIL.fx",
                               dir / "shaders/vistra/UIL.fx");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
    // VERDANO_BENCH_DEVICE=null measures without GL even where it exists.
    const char* pChoice = std::getenv("VERDANO_BENCH_DEVICE");
    bool bGL = !(pChoice && std::string(pChoice) == "null") && !ProbeGLAdapter().renderer.empty();
    std::printf("UI frames drawn on %s\n", bGL ? "GL" : "the null device");
    if (bGL)
      RenderDevice::SetBackend({[] { return Direct3DCreate9GL(DeviceConfig()); }, {}, {}});
    else
      RenderDevice::SetBackend({[this] { return Direct3DCreate9Null(config); }, {}, {}});
    pDevice = std::make_unique<RenderDevice>();
    pDevice->Init(128, 128, pDevice.get(), 0x8, 60);
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    pDevice->BindRenderTarget(0, 0x1);
    // The pixels of both sides are the same work for the rasteriser, and on
    // llvmpipe they would hide what the layer itself costs: an empty
    // scissor drops every primitive after the draw call is made.
    RECT none{0, 0, 0, 0};
    RenderDevice::GetDevice()->SetScissorRect(&none);
    RenderDevice::GetDevice()->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    UIL::Init();
    FillList();
    UIL::RenderFrame();
  }
  ~UIWorld()
  {
    UIL::Done();
    VertexBuffer::SetDevice(nullptr);
    pDevice.reset();
    RenderDevice::SetBackend({});
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }

  // Three runs: rectangles and triangles, then lines, then additive shapes.
  static void FillList()
  {
    for (int32_t i = 0; i < kShapes; ++i) {
      int32_t x = (i * 7) % 120, y = (i * 13) % 120;
      int32_t nPart = i * 3 / kShapes;
      UIL::State().nBlend = nPart == 2 ? 2 : 1;
      if (nPart == 1)
        UIL::AddLine({x, y}, {x + 6, y + 3}, 0xFFFFFFFFu, 0);
      else if (i % 2)
        UIL::AddTriangle({x, y}, {x + 6, y}, {x, y + 6}, 0x80FF8040u, 0);
      else
        UIL::AddSolidRect(Corvel::Box({x, y}, {x + 5, y + 5}), 0x8040A0FFu, 0);
    }
  }
};

UIWorld& World()
{
  static UIWorld s_World;
  return s_World;
}

void DirtyFrame(benchmark::State& state)
{
  World();
  for (auto _ : state) {
    UIL::SetDirty();
    UIL::BuildVertices();
    UIL::DrawItems();
  }
}

void CleanFrame(benchmark::State& state)
{
  World();
  for (auto _ : state) {
    UIL::BuildVertices();
    UIL::DrawItems();
  }
}

// The same vertices drawn with a draw call per shape, the effect begun once.
void OneCallEach(benchmark::State& state)
{
  World();
  UIL::LayerData& d = UIL::Data();
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  for (auto _ : state) {
    pDevice->SetVertexDeclaration(d.pDecl);
    UINT uPasses = 0;
    d.pEffect->Begin(&uPasses, 0);
    d.pEffect->SetTexture(d.params.hTex, d.pAtlas);
    d.pEffect->SetTexture(d.params.hTex2Clamp, d.pAtlas);
    d.pEffect->BeginPass(0);
    size_t uVertex = 0;
    for (const UIL::Command& c : d.commands) {
      bool bLine = c.m_nKind == UIL::kLine;
      UINT uPrimitives = c.m_nKind == UIL::kSolidRect ? 2 : 1;
      if (!bLine && c.m_nKind != UIL::kSolidRect && c.m_nKind != UIL::kTriangle)
        continue;
      pDevice->DrawPrimitiveUP(bLine ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, uPrimitives, &d.vertices[uVertex],
                               sizeof(UIL::Vertex));
      uVertex += bLine ? 2 : 3 * uPrimitives;
    }
    d.pEffect->EndPass();
    d.pEffect->End();
  }
}

// The runs a clean frame draws, issued by hand from the built list: what the
// device and the driver cost for the layer's vertices, with nothing of the
// layer's own. On llvmpipe the draw call shades the vertices on the calling
// thread, so this, not a dirty frame, is the floor of a clean frame.
void ItsRunsByHand(benchmark::State& state)
{
  World();
  UIL::LayerData& d = UIL::Data();
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  for (auto _ : state)
    for (const UIL::DrawItem& item : d.items) {
      bool bLines = item.nType == UIL::kItemLines;
      pDevice->SetRenderState(D3DRS_DESTBLEND, item.nBlend == 2 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
      d.buffer.Activate(0, 0, true, sizeof(UIL::Vertex));
      pDevice->SetVertexDeclaration(d.pDecl);
      UINT uPasses = 0;
      d.pEffect->Begin(&uPasses, 0);
      d.pEffect->SetTexture(d.params.hTex, d.pAtlas);
      d.pEffect->SetTexture(d.params.hTex2Clamp, d.pAtlas);
      d.pEffect->BeginPass(0);
      pDevice->DrawPrimitive(bLines ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, item.uFirstVertex,
                             bLines ? item.uVertexCount / 2 : item.uVertexCount / 3);
      d.pEffect->EndPass();
      d.pEffect->End();
    }
}

BENCHMARK(DirtyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneCallEach)->Unit(benchmark::kMicrosecond);
BENCHMARK(CleanFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ItsRunsByHand)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"5,000 UI shapes: dirty frame in runs / a draw call each", "DirtyFrame", "OneCallEach", "<= 0.3"},
       {"5,000 UI shapes: clean frame / dirty frame", "CleanFrame", "DirtyFrame", "<= 0.05"},
       {"5,000 UI shapes: clean frame / its three runs drawn by hand", "CleanFrame", "ItsRunsByHand", "none set"}},
      Bench::Placement::Own);
}
