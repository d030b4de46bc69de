// Picking over a realm of 1,000 objects: the picker (a box from the cursor
// area to the eye, then ray tests of what the map finds there) against a ray
// test of every object; and a GL frame with precise selection's read-back
// against the same frame without it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/surfaces/srfRayObject.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/overlay/ovPreciseReadBack.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kObjects = 1000;
std::unique_ptr<Pelgin::Realm> s_pRealm;
// A crate is a 3 x 3 x 6 m box.
Pelgin::Entity s_Crate;
std::vector<Pelgin::GameObject*> s_Objects;

Vistra::Camera BenchCamera()
{
  Vistra::Camera c;
  c.Init();
  c.m_fAspect = 800.0f / 600.0f;
  c.SetHorizontalFov(1.5707964f);
  c.m_Transform.LookAt({160, 160, 0}, {120, 120, 60}, {0, 0, 1});
  c.UpdateMatrices();
  return c;
}

void BM_PickTerrainCursor(benchmark::State& state)
{
  const Vistra::Camera c = BenchCamera();
  Corvel::Point eye = Vistra::ToWorldPoint(c.m_Transform.position);
  for (auto _ : state) {
    Corvel::Point hit;
    benchmark::DoNotOptimize(Vistra::PickWithCamera(c, 400, 300, 800, 600, eye, nullptr, &hit, false, 0));
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_PickTerrainCursor)->Unit(benchmark::kMicrosecond);

void BM_EveryObjectsBox(benchmark::State& state)
{
  const Vistra::Camera c = BenchCamera();
  Corvel::Point eye = Vistra::ToWorldPoint(c.m_Transform.position), rayFar;
  Vistra::ScreenToWorld(c, 400, 300, 800, 600, &rayFar);
  for (auto _ : state) {
    int32_t nHits = 0;
    for (Pelgin::GameObject* p : s_Objects) {
      Corvel::Point hit;
      nHits += Pelgin::IntersectRayObject(p, eye, eye + rayFar, hit, false);
    }
    benchmark::DoNotOptimize(nHits);
  }
}
BENCHMARK(BM_EveryObjectsBox)->Unit(benchmark::kMicrosecond);

// A 128 x 128 frame of 500 triangles with a stencilled depth target; with
// bRead the selection's read-back follows the draws.
void GLFrame(benchmark::State& state, bool bRead)
{
  using namespace Vistra::vd3d;
  std::string why;
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = params.BackBufferHeight = 128;
  params.BackBufferFormat = D3DFMT_A8R8G8B8;
  params.EnableAutoDepthStencil = true;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  DeviceConfig config;
  GLDevice* pDevice = GLDevice::Create(config, params, &why);
  if (!pDevice) {
    state.SkipWithError(("no GL device: " + why).c_str());
    return;
  }
  const char kFx[] = "glsl vertex { layout(location = SEM_POSITION0) in vec2 inPos;"
                     " layout(location = SEM_TEXCOORD0) in vec2 inValue; out float vValue;"
                     " void vs() { gl_Position = vec4(inPos, 0.0, 1.0); vValue = inValue.x; } }\n"
                     "glsl fragment { in float vValue; void ps() { fx_Color0 = vec4(vValue); } }\n"
                     "technique Main { pass P0 { VertexProgram = vertex(vs); PixelProgram = fragment(ps);"
                     " ZEnable = false; CullMode = None; SrcBlend = One; DestBlend = One; StencilEnable = true; } }\n";
  ID3DXEffect* pEffect = nullptr;
  D3DXCreateEffect(pDevice, kFx, UINT(std::strlen(kFx)), nullptr, nullptr, 0, nullptr, &pEffect, nullptr);
  Vistra::PreciseReadBack readBack;
  readBack.Create(pDevice);
  std::vector<float> tris;
  for (int32_t i = 0; i < 500 * 3; ++i)
    tris.insert(tris.end(), {float(i % 7) / 7 - 0.5f, float(i % 11) / 11 - 0.5f, 0.2f, 0});
  auto frame = [&] {
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    UINT uPasses = 0;
    pEffect->Begin(&uPasses, 0);
    pEffect->BeginPass(0);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 500, tris.data(), 16);
    pEffect->EndPass();
    pEffect->End();
    uint32_t uPixel = 0;
    if (bRead)
      readBack.Read(pDevice, pEffect, 64, 64, 128, 128, uPixel);
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(uPixel);
  };
  // Every run has a device of its own, whose first frame compiles the
  // shaders (70 ms and more on the software renderer). Drawn untimed: when
  // that first frame outlasted a turn, the library settled on one frame a
  // turn and every turn timed a compile (69 ms against 0.6 ms a frame).
  frame();
  for (auto _ : state)
    frame();
  readBack.Release();
  if (pEffect)
    pEffect->Release();
  pDevice->Release();
}

void BM_FrameWithPreciseSelection(benchmark::State& state)
{
  GLFrame(state, true);
}
BENCHMARK(BM_FrameWithPreciseSelection)->Unit(benchmark::kMicrosecond);

void BM_FrameWithout(benchmark::State& state)
{
  GLFrame(state, false);
}
BENCHMARK(BM_FrameWithout)->Unit(benchmark::kMicrosecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects, {"Crate"});
  s_Crate.m_States.emplace_back();
  s_Crate.m_States[0].m_BoxMin = Corvel::Point(-150, -150, 0);
  s_Crate.m_States[0].m_BoxMax = Corvel::Point(150, 150, 600);
  Pelgin::GetClassByName(Corvel::StrID("Crate"))->m_pEntity = &s_Crate;
  Pelgin::InstallObjectLinks();
  s_pRealm = Bench::OpenFlatRealm(dir);
  return s_pRealm &&
         Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Crate", kObjects, 32, 1000, 1000, s_Objects);
}

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunInWorld(
      argc, argv, "picking", s_pRealm, SetUpWorld,
      {{"PickTerrainCursor over 1,000 objects / every object's box", "BM_PickTerrainCursor", "BM_EveryObjectsBox",
        "<= 0.2"},
       {"frame with precise selection / the same frame without", "BM_FrameWithPreciseSelection", "BM_FrameWithout",
        nullptr}},
      Bench::Placement::Own);
}
