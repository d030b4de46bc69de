// The translucent list on the recorder: with soft particles on, the scene's
// depth is copied once, before the first particle draw, and the particle
// effect samples the copy; off, or with nothing translucent, no copy; drawn
// elsewhere, a soft particle gets no depth and no fade.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/testDeferredDefines.h"
#include "common/testParticles.h"
#include "common/testShaderCacheStub.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scTranslucentPass.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/render/reTracedBackend.h"

using namespace Vistra;

namespace {

struct SilentHost final : IRenderHost
{
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  bool IsMinimized() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
};

// The demo's particle effects with the key's defines in front.
class ParticleEffects final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool) override
  {
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + name.c_str());
    std::stringstream source;
    source << in.rdbuf();
    std::string text = TestShaders::DefineLines(key) + source.str();
    out = new Shader();
    out->SetName(name);
    EXPECT_TRUE(out->LoadEffect(key, name, text.data(), uint32_t(text.size()), ++m_uSerial, true)) << name.c_str();
  }

private:
  uint32_t m_uSerial = 7000;
};

vd3d::IDirect3DTexture9* s_pWhite = nullptr;
vd3d::IDirect3DBaseTexture9* ResolveWhite(int32_t) { return s_pWhite; }
int32_t AnyHandle(const char*) { return 1; }

size_t CountOf(const std::string& text, const std::string& what)
{
  size_t n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
    ++n;
  return n;
}

} // namespace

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
    ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &s_pWhite, nullptr), vd3d::S_OK);
    Shader::SetTextureHooks(&ResolveWhite, nullptr, nullptr);
    SetParticleTextureLookup(&AnyHandle);
    Corvel::Mat4F view = Corvel::Mat4LookAtLH({0.0f, -6.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
    block.SetMatrix(kMatView, view);
    block.SetMatrix(kMatProjection, Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 50.0f));
    pParRenderer = std::make_unique<ParRenderer>(d, &effects);
    queue.reset(CreateRenderQueue(d));
    nDepth = EnsureSceneDepth(*pDevice, -1, 64, 64);
    ASSERT_GT(nDepth, 0);
    Describe(R"({ { name = 'puff', behaviors = {
        { class = 'ParticleEmitter', texture = 'white.dds', shader = 'Blend', softness = 50, time_stop = -1000 } } } })");
    Load();
  }

  void TearDown() override
  {
    pObj.reset();
    queue.reset();
    Particles::ResetPending();
    pParRenderer.reset();
    SetParticleTextureLookup(nullptr);
    Shader::SetTextureHooks(nullptr, nullptr, nullptr);
    if (s_pWhite)
      s_pWhite->Release();
    s_pWhite = nullptr;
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
      EXPECT_TRUE(pObj->Render(queue.get(), 0, 1.0f, 0));
      Particles::SubmitPending(0, 1);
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
  SilentHost host;
  vd3d::DeviceConfig config;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  ParticleEffects effects;
  std::unique_ptr<ParRenderer> pParRenderer;
  std::unique_ptr<IRenderQueue> queue;
  std::unique_ptr<ParRenderObj> pObj;
  int32_t nDepth = -1, nCopy = -1;
};

TEST_F(TranslucentPass, SoftParticlesGetACopyOfTheSceneDepthMadeOnceBeforeTheirDraw)
{
  std::string trace = DrawFrame(true);
  ASSERT_GT(nCopy, 0);
  const std::string copyTexture = vd3d::TraceName(pDevice->GetRenderTargetDepthTexture(nCopy));
  const std::string sceneDepth = vd3d::TraceName(pDevice->GetRenderTarget(nDepth)->m_pDepthSurface);
  EXPECT_EQ(CountOf(trace, "StretchRect"), 1u) << trace;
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
  EXPECT_EQ(CountOf(trace, "StretchRect"), 1u) << trace;
  EXPECT_EQ(CountOf(trace, "CreateTexture"), 0u) << trace;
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
    EXPECT_EQ(CountOf(trace, "StretchRect"), 0u) << c.nSoft << " " << c.bPuff << "\n" << trace;
    EXPECT_EQ(nCopy, -1);
    EXPECT_EQ(CountOf(trace, "DrawIndexedPrimitive"), c.bPuff ? 1u : 0u) << trace;
  }
}
