// The scene's box stand-ins on GL (Mesa's llvmpipe): a house, a barn, two
// workers and a crate culled and queued through the scene culler, on the
// ground slab, seen through a fixed camera into a 128x72 target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqBoxGridDemo.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

using TestBoxes::BoxKindEffect;
using TestBoxes::BoxShaders;

constexpr uint32_t kWidth = 128, kHeight = 72;

struct GLSceneBoxes : ::testing::Test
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
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kWidth, kHeight))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    CreateInstanceBuffer(32);
    SetQueueInstanceCap(32);
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&BoxKindEffect);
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
    DestroyInstanceBuffer();
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
  }
  ImageRGBA Image()
  {
    return Verdano::Test::ReadBackBuffer(*pDevice, kWidth, kHeight);
  }
};

// The box effect colours a face by its model-space normal (0.5 + 0.5 n).
// The camera looks north (+y) with z up: left-handed, +x lands on the
// screen's left. The unturned house (x 120) is right of the middle and
// shows its east face (+x, pink) there; the turned barn (x 160) and crate
// (x 150) lie left of it, where pink never shows. The house's north face
// (+y, green) faces away from the camera: green on the right half means
// depth lets far faces through.
void ExpectLeftHandedSides(const ImageRGBA& image)
{
  int nPinkLeft = 0, nPinkRight = 0, nGreenRight = 0, nTealLeft = 0;
  for (uint32_t y = 0; y < image.uHeight; ++y) {
    for (uint32_t x = 0; x < image.uWidth; ++x) {
      const uint8_t* p = &image.pixels[(y * image.uWidth + x) * 4];
      bool bLeft = x < image.uWidth / 2;
      if (p[0] > 220 && p[1] > 100 && p[1] < 160 && p[2] > 100 && p[2] < 160)
        (bLeft ? nPinkLeft : nPinkRight)++;
      if (!bLeft && p[1] > 220 && p[0] < 160 && p[2] < 160)
        ++nGreenRight;
      if (bLeft && p[0] < 40 && p[1] > 100 && p[1] < 160)
        ++nTealLeft;
    }
  }
  EXPECT_GT(nPinkRight, 4) << "the house's east face right of the middle";
  EXPECT_EQ(nPinkLeft, 0);
  EXPECT_GT(nTealLeft, 4) << "the barn left of the middle";
  EXPECT_EQ(nGreenRight, 0) << "no face turned away from the camera shows";
}

struct Placed
{
  int32_t x, y;           // world units
  Corvel::Vec3F min, max; // the state's box, metres
  int32_t nAngle;         // arc-minutes
};

TEST_F(GLSceneBoxes, BoxesOnTheGroundThroughAFixedCamera)
{
  FrameBuilder builder;
  Camera& camera = builder.FixedCamera();
  camera.m_Transform.LookAt({140.0f, 150.0f, 0.0f}, {140.0f, 110.0f, 30.0f}, {0.0f, 0.0f, 1.0f});
  SceneFrame frame;
  frame.params.SetParam("FarZ", 0, 100000, 0, 0); // the frame step sets a far plane of 1000 m
  frame.mainView.pQueue = queue.get();
  FrameBuildInputs in;
  in.nMainWidth = kWidth;
  in.nMainHeight = kHeight;
  builder.Build(frame, in);

  const Placed placed[] = {
      {12000, 14000, {-6.0f, -5.0f, 0.0f}, {6.0f, 5.0f, 8.0f}, 0},        // house
      {16000, 14000, {-8.0f, -4.0f, 0.0f}, {8.0f, 4.0f, 6.0f}, 90 * 60},  // barn, turned
      {13500, 13000, {-0.4f, -0.4f, 0.0f}, {0.4f, 0.4f, 1.8f}, 0},        // workers
      {14200, 12800, {-0.4f, -0.4f, 0.0f}, {0.4f, 0.4f, 1.8f}, 0},
      {15000, 12500, {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}, 30 * 60},  // crate
      {14000, 5000, {-5.0f, -5.0f, 0.0f}, {5.0f, 5.0f, 5.0f}, 0},         // behind the camera
  };
  std::vector<std::unique_ptr<SceneObject>> objects;
  SceneCuller culler;
  culler.maker.uPresentCount = 1;
  culler.maker.pActiveCamera = &builder.GetCullCamera();
  culler.maker.pMainVolume = &frame.mainView.cullVolume;
  culler.maker.make = [this](SceneObject&) { return new BoxStandIn(kit); };
  culler.BeginView(frame.mainView, 0, 2);
  BoxStandIn ground(kit);
  const Corvel::Vec3F h[3] = {{200.0f, 0.0f, 0.0f}, {0.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 0.05f}};
  ground.Place({140.0f, 150.0f, -0.05f}, h);
  ASSERT_TRUE(ground.QueueOps(frame.mainView, 0, 1.0f, 0));
  int nQueued = 0;
  for (const Placed& p : placed) {
    objects.push_back(std::make_unique<SceneObject>());
    SceneObject& o = *objects.back();
    o.pos = {p.x, p.y, 0};
    o.boxMin = p.min;
    o.boxMax = p.max;
    o.nAngle = p.nAngle;
    o.fEntityRadius = Corvel::Vec3Length(Corvel::Vec3Sub(p.max, p.min)) * 0.5f;
    nQueued += culler.CullAndQueue(o, 0, -1, -1, 0, 0) ? 1 : 0;
  }
  EXPECT_EQ(nQueued, 5) << "all but the box behind the camera";

  block.SetMatrix(kMatView, frame.mainView.view);
  block.SetMatrix(kMatProjection, frame.mainView.proj);
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(frame.mainView.view, frame.mainView.proj));
  int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kWidth, kHeight);
  ASSERT_GT(nDepth, 0);
  BindSceneDepth(*pDevice, nDepth);
  pDevice->SetClearColor(0xFF304050u);
  pDevice->Clear(0x3);
  pDevice->BeginScene();
  queue->Prepare(0);
  queue->Prepare(1);
  queue->Render(0);
  pDevice->EndScene();
  ImageRGBA image = Image();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "scene-boxes", image, renderer));
  ExpectLeftHandedSides(image);
}

// Draws one view's queue of boxes into the target, the view made current.
ImageRGBA DrawView(GLSceneBoxes& t, SceneView& view, std::initializer_list<BoxStandIn*> boxes)
{
  t.queue->Clear();
  for (BoxStandIn* p : boxes)
    p->QueueOps(view, 0, 1.0f, 0);
  SetCurrentView(t.block, view);
  int32_t nDepth = EnsureSceneDepth(*t.pDevice, -1, kWidth, kHeight);
  BindSceneDepth(*t.pDevice, nDepth);
  t.pDevice->SetClearColor(0xFF304050u);
  t.pDevice->Clear(0x3);
  t.pDevice->BeginScene();
  t.queue->Prepare(0);
  t.queue->Prepare(1);
  t.queue->Render(0);
  t.pDevice->EndScene();
  ClearCurrentView(t.block);
  t.pDevice->DeleteRenderTarget(nDepth);
  return t.Image();
}

int CountGreen(const ImageRGBA& image)
{
  int n = 0;
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    n += image.pixels[i + 1] > 220 && image.pixels[i] < 160 && image.pixels[i + 2] < 160 ? 1 : 0;
  return n;
}

// A mirrored view (here the view flipped left to right, as the water
// reflection flips up and down) turns every triangle's winding round on
// screen. Its cull mode must follow: otherwise the boxes' front faces are
// culled and their insides (the north face, green) show. Seen the right way
// round, the mirrored picture is the plain one flipped.
TEST_F(GLSceneBoxes, MirroredViewCullsTheOtherWinding)
{
  Camera camera;
  camera.Init();
  camera.m_fAspect = float(kWidth) / float(kHeight);
  camera.m_fFarZ = 1000.0f;
  camera.m_Transform.LookAt({120.0f, 140.0f, 3.0f}, {116.0f, 118.0f, 14.0f}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  BoxStandIn house(kit), crate(kit);
  const Corvel::Vec3F hHouse[3] = {{6.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 4.0f}};
  const Corvel::Vec3F hCrate[3] = {{0.7f, 0.7f, 0.0f}, {-0.7f, 0.7f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  house.Place({120.0f, 140.0f, 4.0f}, hHouse);
  crate.Place({111.0f, 131.0f, 1.0f}, hCrate);

  SceneView plain, mirrored;
  plain.pQueue = mirrored.pQueue = queue.get();
  plain.view = camera.m_View;
  plain.proj = mirrored.proj = camera.m_Projection;
  mirrored.view = Corvel::Mat4Multiply(camera.m_View, Corvel::Mat4Scaling(-1.0f, 1.0f, 1.0f));
  EXPECT_EQ(ViewCullMode(plain.view, plain.proj), int32_t(D3DCULL_CW));
  EXPECT_EQ(ViewCullMode(mirrored.view, mirrored.proj), int32_t(D3DCULL_CCW));

  ImageRGBA a = DrawView(*this, plain, {&house, &crate});
  ImageRGBA b = DrawView(*this, mirrored, {&house, &crate});
  EXPECT_EQ(CountGreen(a), 0) << "no face turned away from the camera shows";
  EXPECT_EQ(CountGreen(b), 0) << "the mirrored view culled its front faces";
  // Edges may land one pixel apart under the fill rule: a pixel matches
  // when the mirrored picture has its colour at the same place or beside it.
  auto near = [](const uint8_t* p, const uint8_t* q) {
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 24;
  };
  int nBox = 0, nDiffer = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 1; x + 1 < kWidth; ++x) {
      const uint8_t* p = &a.pixels[(y * kWidth + x) * 4];
      const uint8_t* q = &b.pixels[(y * kWidth + (kWidth - 1 - x)) * 4];
      nBox += p[0] != 0x30 || p[1] != 0x40 || p[2] != 0x50 ? 1 : 0;
      nDiffer += near(p, q) || near(p, q - 4) || near(p, q + 4) ? 0 : 1;
    }
  EXPECT_GT(nBox, 400) << "the boxes fill a good part of the picture";
  EXPECT_LE(nDiffer, nBox / 50) << "of " << nBox;
}

} // namespace
