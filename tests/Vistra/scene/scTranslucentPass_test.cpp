// The translucent list on the recorder: with soft particles on, the scene's
// depth is copied once, before the first particle draw, and the particle
// effect samples the copy; off, or with nothing translucent, no copy; drawn
// elsewhere, a soft particle gets no depth and no fade.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "common/testParticleDraw.h"
#include "common/testParticles.h"
#include "common/testRenderHost.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scTranslucentPass.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/render/reTracedBackend.h"
#include "common/testCountOf.h"

using namespace Vistra;

class TranslucentPass : public ParticleScriptTest
{
protected:
  void SetUp() override
  {
    ParticleScriptTest::SetUp();
    RenderDevice::SetHost(&host);
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
    vd3d::IDirect3DDevice9* d = RenderDevice::GetDevice();
    Shader::SetEffectDevice(d);
    Shader::SetStandardParamsBlock(&block);
    VertexBuffer::SetDevice(d);
    IndexBuffer::SetDevice(d);
    SetQueueRenderThread(std::this_thread::get_id());
    view = Corvel::Mat4LookAtLH(eye, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
    block.SetMatrix(kMatView, view);
    block.SetMatrix(kMatProjection, Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 50.0f));
    ASSERT_NO_FATAL_FAILURE(rig.Start(d));
    queue = rig.queue.get();
    nDepth = EnsureSceneDepth(*pDevice, -1, 64, 64);
    ASSERT_GT(nDepth, 0);
    Describe(R"({ { name = 'puff', behaviors = {
        { class = 'ParticleEmitter', texture = 'white.dds', shader = 'Blend', softness = 50, time_stop = -1000 } } } })");
    Load();
  }

  void TearDown() override
  {
    pObj.reset();
    rig.Stop();
    SetQueueRenderThread(std::thread::id());
    Shader::SetStandardParamsBlock(nullptr);
    Shader::SetEffectDevice(nullptr);
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
    Pelgin::Var::vistra::SoftParticles.value = 1;
    ParticleScriptTest::TearDown();
  }

  // One frame of the scene's lists; with bPuff a soft puff in the
  // translucent list. The trace of the translucent list.
  std::string DrawFrame(bool bPuff)
  {
    queue->Clear();
    if (bPuff) {
      pObj = std::make_unique<ParRenderObj>(Corvel::StrID("puff"), 0, nullptr);
      pObj->Update(0);
      StepNext(*pObj->GetInstance(), 1000);
      Particles::Particle p;
      p.position = {0.0f, 0.0f, 1.0f};
      p.afSize[0] = p.afSize[1] = 0.5f;
      p.uColor = 0xFFFFFFFFu;
      pObj->GetInstance()->GetParticles().assign(1, p);
      EXPECT_TRUE(pObj->Render(queue, 0, 1.0f, 0));
      Particles::SubmitPending(0, 1, view, eye);
      Particles::BeginRenderFrame();
      Particles::FlushPending();
    }
    BindSceneDepth(*pDevice, nDepth);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    const size_t uFrom = pTracer->Text().size();
    RenderTranslucentList(*pDevice, *queue, nDepth, nCopy);
    std::string trace = pTracer->Text().substr(uFrom);
    pDevice->EndScene();
    return trace;
  }

  vd3d::TracingDevice* pTracer = nullptr;
  Verdano::Test::IdleRenderHost host;
  vd3d::DeviceConfig config;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  // The camera the puff is built for (the block's view).
  Corvel::Vec3F eye{0.0f, -6.0f, 1.0f};
  Corvel::Mat4F view;
  Verdano::Test::ParticleDrawRig rig;
  IRenderQueue* queue = nullptr;
  std::unique_ptr<ParRenderObj> pObj;
  int32_t nDepth = -1, nCopy = -1;
};

TEST_F(TranslucentPass, SoftParticlesGetACopyOfTheSceneDepthMadeOnceBeforeTheirDraw)
{
  std::string trace = DrawFrame(true);
  ASSERT_GT(nCopy, 0);
  const std::string copyTexture = vd3d::TraceName(pDevice->GetRenderTargetDepthTexture(nCopy));
  const std::string sceneDepth = vd3d::TraceName(pDevice->GetRenderTarget(nDepth)->m_pDepthSurface);
  EXPECT_EQ(TestText::CountOf(trace, "StretchRect"), 1u) << trace;
  // Trace lines: the effect's own parameter, then the sampler it fills.
  const size_t uCopied = trace.find(" StretchRect " + sceneDepth + " all -> ");
  const size_t uParam = trace.find(".SetTexture DepthMap " + copyTexture + "\n");
  const size_t uBound = trace.find(" SetTexture 1 " + copyTexture + " ");
  const size_t uDrawn = trace.find(" DrawIndexedPrimitive ");
  ASSERT_NE(uDrawn, std::string::npos) << "the puff is drawn\n" << trace;
  EXPECT_LT(uCopied, uParam) << trace;
  EXPECT_LT(uParam, uBound) << "the effect samples the copy\n" << trace;
  EXPECT_LT(uBound, uDrawn) << trace;
  // View depth 1 / (1 - 0.98 d): the near plane (1 m) at 0, the far (50 m) at 1.
  EXPECT_NE(trace.find(".SetVector DepthLinearization (-0.980000019,1,0,0)\n"), std::string::npos) << trace;
  EXPECT_EQ(GetParticleSceneDepth(), nullptr) << "handed to the translucent list only";
  // The next frame copies again into the same target.
  const int32_t nFirst = nCopy;
  trace = DrawFrame(true);
  EXPECT_EQ(nCopy, nFirst);
  EXPECT_EQ(TestText::CountOf(trace, "StretchRect"), 1u) << trace;
  EXPECT_EQ(TestText::CountOf(trace, "CreateTexture"), 0u) << trace;
  // Drawn outside the scene's list (as a reflection draws it) the puff has
  // no depth to read and is not faded.
  const size_t uFrom = pTracer->Text().size();
  queue->Render(1);
  trace = pTracer->Text().substr(uFrom);
  EXPECT_NE(trace.find(".SetFloat Softness 0\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(".SetTexture DepthMap " + copyTexture), std::string::npos) << trace;
}

TEST_F(TranslucentPass, NoCopyWithSoftParticlesOffOrNothingTranslucent)
{
  const struct
  {
    int32_t nSoft;
    bool bPuff;
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    Pelgin::Var::vistra::SoftParticles.value = c.nSoft;
    std::string trace = DrawFrame(c.bPuff);
    EXPECT_EQ(TestText::CountOf(trace, "StretchRect"), 0u) << c.nSoft << " " << c.bPuff << "\n" << trace;
    EXPECT_EQ(nCopy, -1);
    EXPECT_EQ(TestText::CountOf(trace, "DrawIndexedPrimitive"), c.bPuff ? 1u : 0u) << trace;
  }
}
