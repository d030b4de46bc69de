// The mirrored reflection view on GL (Mesa's llvmpipe): a tower standing in
// the water and a crate sunk under it, drawn through the reflection view
// with clip plane 0 into a 128x72 "reflection" target, then blurred into
// "reflection_small".
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/postproc/ppReflection.h"
#include "Vistra/postproc/ppReflectionPass.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scWater.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

using TestBoxes::BoxKindEffect;
using TestBoxes::BoxShaders;

constexpr uint32_t kReflWidth = 128, kReflHeight = 72;
constexpr float kReflLevel = 2.0f;              // the water, metres; the mirror plane is half a metre above
constexpr uint32_t kReflSky = 0xFF2040A0; // the reflection's clear colour

struct GLReflection : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  BoxShaders shaders;
  MaterialRecord material;
  BoxKit kit;
  std::unique_ptr<IRenderQueue> queue;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kReflWidth, kReflHeight))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&BoxKindEffect);
    SetQueueInstanceCap(1); // one draw per box: no instance buffer
    SetQueueRenderThread(std::this_thread::get_id());
    material.Name = Corvel::StrID("box");
    material.Kind = Corvel::StrID("mesh-phong");
    ASSERT_TRUE(kit.Start(d, material));
    queue.reset(CreateRenderQueue(d));
  }
  void TearDown() override
  {
    queue.reset();
    kit.Stop();
    SetMaterialKindEffects(nullptr);
    SetShaderCache(nullptr);
    shaders.m_Shaders[0] = shaders.m_Shaders[1] = nullptr;
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
  }

  // The main view: south of the water, above it, looking north and down.
  SceneView MainView()
  {
    SceneView m;
    m.camera.m_fAspect = float(kReflWidth) / float(kReflHeight);
    m.camera.m_fFarZ = 500.0f;
    m.camera.m_Transform.LookAt({0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 14.0f}, {0.0f, 0.0f, 1.0f});
    m.camera.UpdateMatrices();
    m.view = m.camera.m_View;
    m.proj = m.camera.m_Projection;
    return m;
  }

  // Draws the tower and the sunk crate through R into target n, with or without the clip plane.
  void DrawMirrored(SceneView& R, int32_t n, bool bClip)
  {
    BoxStandIn tower(kit), crate(kit);
    const Corvel::Vec3F th[3] = {{2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 5.0f}};
    tower.Place({-4.0f, 30.0f, 5.0f}, th); // from the bottom (z 0) up to 10 m
    const Corvel::Vec3F ch[3] = {{2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    crate.Place({5.0f, 30.0f, 0.0f}, ch); // wholly under the water plane
    R.pQueue = queue.get();
    ASSERT_TRUE(tower.QueueOps(R, 0, 1.0f, 0));
    ASSERT_TRUE(crate.QueueOps(R, 0, 1.0f, 0));
    SetCurrentView(block, R); // the mirror turns the culled winding
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    pDevice->BindRenderTarget(n, 0x3);
    pDevice->SetRenderTargetViewport(n);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kReflSky, 1.0f, 0);
    d->SetClipPlane(0, R.clipPlane);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, bClip ? 1 : 0);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    pDevice->EndScene();
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    queue->Clear();
  }

  ImageRGBA Read(int32_t n, uint32_t w, uint32_t h)
  {
    return Verdano::Test::ReadBackTarget(RenderDevice::GetDevice(), pDevice->GetRenderTargetSurface(n), w, h);
  }
};

// The pixel of the reflection image where a world point's mirror image lies.
const uint8_t* MirrorPixel(const ImageRGBA& image, const SceneView& R, const Corvel::Vec3F& p)
{
  Corvel::Vec4F c = Corvel::Vec4Transform({p.x, p.y, p.z, 1.0f}, Corvel::Mat4Multiply(R.view, R.proj));
  int x = int((0.5f + 0.5f * c.x / c.w) * float(image.uWidth));
  int y = int((0.5f - 0.5f * c.y / c.w) * float(image.uHeight));
  EXPECT_TRUE(x >= 0 && y >= 0 && x < int(image.uWidth) && y < int(image.uHeight)) << x << "," << y;
  x = std::clamp(x, 0, int(image.uWidth) - 1);
  y = std::clamp(y, 0, int(image.uHeight) - 1);
  return &image.pixels[(size_t(y) * image.uWidth + size_t(x)) * 4];
}

bool IsReflectionSky(const uint8_t* p) { return p[0] == 0x20 && p[1] == 0x40 && p[2] == 0xA0; }

TEST_F(GLReflection, ReflectionOfABoxStopsAtTheWaterPlane)
{
  RenderDeviceTargets targets(*pDevice);
  ReflectionTargets reflection(targets);
  ReflectionSettings settings;
  settings.nReflectionPercent = 100; // 128 x 72, small 32 x 18
  ASSERT_TRUE(reflection.EnsureReflection(settings));
  ASSERT_GE(reflection.Reflection(), 0);
  SceneView M = MainView(), R;
  SetupReflectionView(R, M, kReflLevel, 0.0f);

  DrawMirrored(R, reflection.Reflection(), false);
  ImageRGBA unclipped = Read(reflection.Reflection(), kReflWidth, kReflHeight);
  DrawMirrored(R, reflection.Reflection(), true);
  ImageRGBA clipped = Read(reflection.Reflection(), kReflWidth, kReflHeight);

  // The crate lies under the plane: seen without the clip plane, gone with it.
  EXPECT_FALSE(IsReflectionSky(MirrorPixel(unclipped, R, {5.0f, 29.0f, 0.0f})));
  EXPECT_TRUE(IsReflectionSky(MirrorPixel(clipped, R, {5.0f, 29.0f, 0.0f})));
  // The tower shows above the plane, and is cut at it: its foot is gone.
  EXPECT_FALSE(IsReflectionSky(MirrorPixel(clipped, R, {-4.0f, 28.5f, 7.0f})));
  EXPECT_FALSE(IsReflectionSky(MirrorPixel(unclipped, R, {-4.0f, 28.5f, 1.0f})));
  EXPECT_TRUE(IsReflectionSky(MirrorPixel(clipped, R, {-4.0f, 28.5f, 1.0f})));
  // The default golden tolerance: 2 per channel, 0.5 % of the pixels (edges) within 24.
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "reflection-clip", clipped, renderer));

  // The blurred quarter copy keeps the picture's mean colour.
  EffectShaders effects(*RenderDevice::GetDevice(), Verdano::Test::ReadBootPackFile);
  ReflectionBlur blur(*pDevice, effects);
  ASSERT_TRUE(blur.Run(reflection.Reflection(), reflection.Small(), reflection.Temp()));
  ImageRGBA small = Read(reflection.Small(), kReflWidth / 4, kReflHeight / 4);
  double big = 0, little = 0;
  for (size_t i = 0; i < clipped.pixels.size(); i += 4)
    big += clipped.pixels[i] + clipped.pixels[i + 1] + clipped.pixels[i + 2];
  for (size_t i = 0; i < small.pixels.size(); i += 4)
    little += small.pixels[i] + small.pixels[i + 1] + small.pixels[i + 2];
  EXPECT_NEAR(little * 16.0 / big, 1.0, 0.03) << "the mean brightness of the small copy";
  EXPECT_TRUE(IsReflectionSky(&small.pixels[0])) << "a corner far from the boxes stays sky";
  reflection.DeleteAll();
}

// The water quad over a ground of one colour: the refraction copy of the
// view, tinted, under the mirror image, as waterquad.fx mixes them.
TEST_F(GLReflection, WaterQuadMixesTheMirrorOverTheRefraction)
{
  RenderDeviceTargets targets(*pDevice);
  ReflectionTargets reflection(targets);
  ReflectionSettings settings;
  settings.nReflectionPercent = 100;
  settings.nRefractionPercent = 100;
  ASSERT_TRUE(reflection.EnsureReflection(settings));
  ASSERT_TRUE(reflection.EnsureRefraction(settings));
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  // The mirror image: one flat colour in the small target.
  pDevice->BindRenderTarget(reflection.Small(), 0x1);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC00000, 1.0f, 0);
  // The view behind the water: grey, copied into the refraction target.
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetRenderTargetViewport(0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
  ASSERT_TRUE(CopyRefraction(*pDevice, reflection.Refraction(), {0, 0, int32_t(kReflWidth), int32_t(kReflHeight)}));

  EffectShaders effects(*RenderDevice::GetDevice(), Verdano::Test::ReadBootPackFile);
  WaterQuad quad(&effects);
  quad.SetArea({-20.0f, 10.0f, 20.0f, 60.0f, kReflLevel});
  SceneView M = MainView(), R;
  SetupReflectionView(R, M, kReflLevel, 0.0f);
  WaterDraw draw;
  draw.viewProj = Corvel::Mat4Multiply(M.view, M.proj);
  draw.reflectionViewProj = Corvel::Mat4Multiply(R.view, R.proj);
  draw.pReflection = pDevice->GetRenderTargetColorTexture(reflection.Small());
  draw.pRefraction = pDevice->GetRenderTargetColorTexture(reflection.Refraction());
  pDevice->BeginScene();
  ASSERT_TRUE(quad.Draw(draw));
  pDevice->EndScene();
  ImageRGBA image = Read(0, kReflWidth, kReflHeight);
  const uint8_t* p = &image.pixels[(size_t(kReflHeight) * 3 / 4 * kReflWidth + kReflWidth / 2) * 4];
  // body = mix(colour, grey x tint, 0.6), then mix(body, mirror, 0.55).
  const double grey = 128.0 / 255.0, tint[3] = {0.55, 0.75, 0.85}, colour[3] = {0.10, 0.22, 0.30};
  const double mirror[3] = {192.0 / 255.0, 0.0, 0.0};
  for (int c = 0; c < 3; ++c) {
    double body = colour[c] + (grey * tint[c] - colour[c]) * 0.6;
    EXPECT_NEAR(p[c], 255.0 * (body + (mirror[c] - body) * 0.55), 3.0) << "channel " << c;
  }
  reflection.DeleteAll();
}

} // namespace
