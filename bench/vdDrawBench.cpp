// The device layer's draw path on GL against hand-written GL: 10,000 small
// draws that repeat all their states every draw (cull, depth, blending,
// sampler states, the vertex format) and change only the texture, against
// the same draws issuing only the texture binding, the vertex upload and the
// draw. Both sides end each round with glFinish. Without an EGL device the
// benchmark says so and does nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/vdObjects.h"
#include "benchDrawStates.h"
#include "benchRatio.h"

using namespace Vistra::vd3d;

namespace {

constexpr int kDraws = 10000;

using Vertex = Bench::DrawVertex;

const Vertex kTriangle[3] = {{0, 0, 0, 1, 0, 0}, {2, 0, 0, 1, 1, 0}, {0, 2, 0, 1, 0, 1}};

struct Scene
{
  GLDevice* pDevice = nullptr;
  IDirect3DTexture9* pTextures[2] = {};
  IDirect3DSurface9* pTarget = nullptr;

  Scene()
  {
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    std::string why;
    pDevice = GLDevice::Create(DeviceConfig{}, params, &why);
    if (!pDevice) {
      std::printf("no GL device (%s): nothing measured\n", why.c_str());
      return;
    }
    for (IDirect3DTexture9*& p : pTextures)
      pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr);
    pDevice->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
    pDevice->SetRenderTarget(0, pTarget);
    // One draw per texture before timing: llvmpipe compiles its shaders on first use.
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    for (IDirect3DTexture9* p : pTextures) {
      pDevice->SetTexture(0, p);
      pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(Vertex));
    }
    gl::glFinish();
  }
};

Scene& TheScene()
{
  static Scene s_Scene;
  return s_Scene;
}

void LayerDraws(benchmark::State& state)
{
  Scene& scene = TheScene();
  if (!scene.pDevice)
    return state.SkipWithError("no GL device");
  IDirect3DDevice9& d = *scene.pDevice;
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      Bench::SetBlendedDrawStates(d);
      d.SetTexture(0, scene.pTextures[i & 1]);
      d.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(Vertex));
    }
    gl::glFinish();
  }
}

// The same draws by hand, on the state the layer left behind: only the
// texture changes, so only the texture is bound.
void HandWrittenGL(benchmark::State& state)
{
  Scene& scene = TheScene();
  if (!scene.pDevice)
    return state.SkipWithError("no GL device");
  scene.pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(Vertex)); // the layer's state, once
  GLuint textures[2] = {static_cast<Texture*>(scene.pTextures[0])->m_uBackend,
                        static_cast<Texture*>(scene.pTextures[1])->m_uBackend};
  GLuint uBuffer = 0;
  gl::glCreateBuffers(1, &uBuffer);
  GLint nVao = 0;
  gl::glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &nVao);
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      gl::glBindTextureUnit(0, textures[i & 1]);
      gl::glNamedBufferData(uBuffer, sizeof kTriangle, kTriangle, GL_STREAM_DRAW);
      gl::glVertexArrayVertexBuffer(GLuint(nVao), 0, uBuffer, 0, sizeof(Vertex));
      gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    gl::glFinish();
  }
  gl::glDeleteBuffers(1, &uBuffer);
}

BENCHMARK(LayerDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(HandWrittenGL)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv, {{"10,000 draws: device layer / hand-written GL", "LayerDraws", "HandWrittenGL", "<= 1.2"}},
      Bench::Placement::Own);
}
