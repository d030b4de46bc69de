// The accounted indexed draw on GL against hand-written GL: 10,000 draws of
// a small indexed triangle that set all their states every draw (cull,
// depth, blending, sampler states, vertex format, stream, indices) and
// change only the texture, through the render device's accounted draw,
// against the same draws binding only the texture and drawing. Both sides
// end each round with glFinish. Without an EGL device the benchmarks stop
// with an error and the program fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/vdObjects.h"
#include "Vistra/render/reRenderDevice.h"
#include "benchDrawStates.h"
#include "benchRatio.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int kDraws = 10000;

using Vertex = Bench::DrawVertex;

struct AccountedScene
{
  std::unique_ptr<RenderDevice> pRender;
  IDirect3DDevice9* pDevice = nullptr;
  IDirect3DTexture9* pTextures[2] = {};
  IDirect3DSurface9* pTarget = nullptr;
  IDirect3DVertexBuffer9* pVertices = nullptr;
  IDirect3DIndexBuffer9* pIndices = nullptr;

  AccountedScene()
  {
    if (ProbeGLAdapter().renderer.empty()) {
      std::printf("no EGL device: nothing measured\n");
      return;
    }
    RenderDevice::SetBackend({[] { return Direct3DCreate9GL(DeviceConfig()); }, {}, {}});
    pRender = std::make_unique<RenderDevice>();
    if (!pRender->Init(64, 64, pRender.get(), 0x8, 60)) {
      std::printf("the render device did not start: nothing measured\n");
      pRender.reset();
      return;
    }
    pDevice = RenderDevice::GetDevice();
    for (IDirect3DTexture9*& p : pTextures)
      pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr);
    pDevice->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
    pDevice->SetRenderTarget(0, pTarget);
    const Vertex triangle[3] = {{0, 0, 0, 1, 0, 0}, {2, 0, 0, 1, 1, 0}, {0, 2, 0, 1, 0, 1}};
    const uint16_t indices[3] = {0, 1, 2};
    pDevice->CreateVertexBuffer(sizeof triangle, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pVertices, nullptr);
    pDevice->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr);
    void* p = nullptr;
    pVertices->Lock(0, 0, &p, 0);
    std::memcpy(p, triangle, sizeof triangle);
    pVertices->Unlock();
    pIndices->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof indices);
    pIndices->Unlock();
    // One draw per texture before timing: llvmpipe compiles its shaders on first use.
    for (IDirect3DTexture9* pTexture : pTextures) {
      SetStates(pTexture);
      pRender->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 1, 1, 0);
    }
    gl::glFinish();
  }

  ~AccountedScene()
  {
    if (!pRender)
      return;
    pDevice->SetStreamSource(0, nullptr, 0, 0);
    pDevice->SetIndices(nullptr);
    pDevice->SetTexture(0, nullptr);
    pRender->BindRenderTarget(0, 0x1);
    for (IUnknown* p : std::initializer_list<IUnknown*>{pVertices, pIndices, pTarget, pTextures[0], pTextures[1]})
      p->Release();
    pRender.reset();
    RenderDevice::SetBackend({});
  }

  void SetStates(IDirect3DTexture9* pTexture)
  {
    IDirect3DDevice9& d = *pDevice;
    Bench::SetBlendedDrawStates(d);
    d.SetStreamSource(0, pVertices, 0, sizeof(Vertex));
    d.SetIndices(pIndices);
    d.SetTexture(0, pTexture);
  }
};

AccountedScene& TheScene()
{
  static AccountedScene s_Scene;
  return s_Scene;
}

void AccountedDraws(benchmark::State& state)
{
  AccountedScene& scene = TheScene();
  if (!scene.pRender)
    return state.SkipWithError("no GL device");
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      scene.SetStates(scene.pTextures[i & 1]);
      scene.pRender->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 1, 1, 0);
    }
    gl::glFinish();
  }
}

// The same draws by hand on the state the layer left behind (its program,
// vertex array, vertex and index buffers): only the texture changes.
void HandWrittenIndexedGL(benchmark::State& state)
{
  AccountedScene& scene = TheScene();
  if (!scene.pRender)
    return state.SkipWithError("no GL device");
  GLuint textures[2] = {static_cast<Texture*>(scene.pTextures[0])->m_uBackend,
                        static_cast<Texture*>(scene.pTextures[1])->m_uBackend};
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      gl::glBindTextureUnit(0, textures[i & 1]);
      gl::glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 0);
    }
    gl::glFinish();
  }
}

BENCHMARK(AccountedDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(HandWrittenIndexedGL)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"10,000 accounted draws / hand-written GL", "AccountedDraws", "HandWrittenIndexedGL", "<= 1.2"}},
      Bench::Placement::Own);
}
