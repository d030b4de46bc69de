// The render queue on GL (Mesa's llvmpipe): a 4x4 grid of boxes queued as
// one instanced run through a fixed camera, drawn through its effect and
// again without effects, and which faces counter-clockwise culling drops.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqBoxGridDemo.h"
#include "Vistra/queue/rqBoxOp.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

using TestBoxes::BoxKindEffect;
using TestBoxes::BoxShaders;

// The queue is given plain pointers, so the fixture owns the boxes, and the boxes in turn use its
// mesh and material. TearDown takes them apart in that order: queue, boxes, mesh, then the device.
struct GLBoxes : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  BoxShaders shaders;
  BoxMesh mesh;
  MaterialRecord material;
  std::vector<std::unique_ptr<BoxRenderOp>> boxes;
  std::unique_ptr<IRenderQueue> queue;

  void SetUp() override
  {
    // On false nothing below is set up, but TearDown still runs and has to cope with the empty
    // members.
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, 64, 64))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    // Room for 32 instances, with the cap to match, so the grid's 16 boxes fit in one run.
    CreateInstanceBuffer(32);
    SetQueueInstanceCap(32);
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&BoxKindEffect);
    // The test queues and draws on its own thread, so that thread is named as the render thread.
    SetQueueRenderThread(std::this_thread::get_id());
    ASSERT_TRUE(mesh.Create(d));
    Corvel::Mat4F view = Corvel::Mat4LookAtLH({0.0f, 7.0f, -7.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 50.0f);
    block.SetMatrix(kMatView, view);
    block.SetMatrix(kMatProjection, proj);
    // View first, then projection: the order matters, and a test that moves the camera has to set
    // this product again as well as the view.
    block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
    material.Name = Corvel::StrID("box");
    material.Kind = Corvel::StrID("mesh-phong");
    material.NumInstances = 16;
    // The instance count less one, from bit 24 up: 15 for 16 boxes. It has to change together with
    // NumInstances, as in the culling test, where 1 goes with 0.
    material.Key.GeometryBits = 15u << 24;
    queue.reset(CreateRenderQueue(d));
  }
  void TearDown() override
  {
    queue.reset();
    boxes.clear();
    mesh.Release();
    SetMaterialKindEffects(nullptr);
    SetShaderCache(nullptr);
    // The shaders are let go while the device still exists.
    shaders.m_Shaders[0] = shaders.m_Shaders[1] = nullptr;
    DestroyInstanceBuffer();
    SetQueueRenderThread(std::thread::id());
    Pelgin::Var::vistra::UseNOFX.Set(0);
    Verdano::Test::StopGLDevice(pDevice);
  }
  // Each box lives on the heap, so the pointer given to the queue stays good when the vector
  // grows. The boxes share one material, and they stay alive until TearDown.
  BoxRenderOp& Box(float x, float z, uint32_t uState = BoxRenderOp::kDefaultState)
  {
    boxes.push_back(std::make_unique<BoxRenderOp>(mesh));
    BoxRenderOp& box = *boxes.back();
    box.m_uStateWords[1] = uState;
    box.SetMaterial(&material);
    box.SetWorld(Corvel::Mat4Translation(x, 0.0f, z));
    return box;
  }
  void Grid()
  {
    // Columns from i % 4 and rows from i / 4, two units apart and centred on the origin: box 0 at
    // (-3, -3), box 5 at (-1, -1), box 15 at (3, 3).
    for (int i = 0; i < 16; ++i)
      queue->Add(&Box(float(i % 4) * 2.0f - 3.0f, float(i / 4) * 2.0f - 3.0f), 0, 1.0f, true, 0);
  }
  // Doesn't empty the queue, so a second call draws the same boxes again; a test that wants others
  // calls Clear on the queue first.
  void Draw()
  {
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(0xFF202020u);
    pDevice->Clear(0x1);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    pDevice->EndScene();
  }
  ImageRGBA Image()
  {
    return Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  }
};

TEST_F(GLBoxes, GridIsOneInstancedRunWithOrWithoutEffects)
{
  Grid();
  Draw();
  const RenderList& list = GetRenderList(*queue, 0);
  ASSERT_EQ(list.Runs.size(), 1u);
  EXPECT_EQ(list.Runs[0].uEnd - list.Runs[0].uFirst, 16u);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "instanced-boxes", Image(), renderer));

  ASSERT_TRUE(shaders.m_Shaders[1]->IsNofxCapable());
  Pelgin::Var::vistra::UseNOFX.Set(1);
  Draw();
  EXPECT_TRUE(Vistra::Shader::IsNofxActive());
  // The same golden as before: the picture must not depend on the way it was drawn. Draw cleared
  // the target, so this can't be the first picture left over.
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "instanced-boxes", Image(), renderer));
}

TEST_F(GLBoxes, DemoGridDrawsInOneCall)
{
  BoxGridDemo demo;
  ASSERT_TRUE(demo.Start(RenderDevice::GetDevice(), material));
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF202020u);
  pDevice->Clear(0x1);
  pDevice->BeginScene();
  EXPECT_EQ(demo.Draw(block), 1u);
  pDevice->EndScene();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "instanced-boxes", Image(), renderer));
}

// One box straight ahead: culling counter-clockwise faces shows its near
// face (normal towards the camera), culling clockwise ones its far face.
TEST_F(GLBoxes, CounterClockwiseCullingDropsTheFarFaces)
{
  Corvel::Mat4F view = Corvel::Mat4LookAtLH({0.0f, 0.0f, -4.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 50.0f);
  // The projection has the same values as in SetUp, so only the view and the product are replaced.
  block.SetMatrix(kMatView, view);
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
  material.NumInstances = 1;
  material.Key.GeometryBits = 0;
  struct Case
  {
    uint32_t uCull;
    uint32_t uBlue; // the face's normal z, as 0.5 + 0.5 z
  };
  // The near face's normal has z = -1, so its blue is 0.5 - 0.5 = 0; the far face's has z = 1,
  // which gives 0xFF.
  for (const Case& c : {Case{2, 0x00}, Case{1, 0xFF}}) {
    // Without this the first case's box would be drawn again in the second, in the same place.
    queue->Clear();
    queue->Add(&Box(0.0f, 0.0f, (1u << 20) | (c.uCull << 5)), 0, 1.0f, true, 0);
    Draw();
    uint32_t uCentre = pDevice->GetPixelColor(32, 32);
    // The clear colour's blue is 0x20, more than 2 away from both expected values, so a box that
    // isn't drawn fails too.
    EXPECT_NEAR(double(uCentre & 0xFF), double(c.uBlue), 2.0) << std::hex << uCentre << " cull " << c.uCull;
  }
}

} // namespace
