// Particles on GL (Mesa's llvmpipe): a small fountain of blended and
// additive billboards and one oriented group, built, handed over and drawn
// through the render queue with the demo's particle effects; and a trail
// behind three spots moving on a fixed path, drawn with the demo's trail.fx.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "common/testGolden.h"
#include "common/testParticleDraw.h"
#include "common/testParticles.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/particles/parTrail.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scTranslucentPass.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

class ParticlesGL : public ParticleScriptTest
{
protected:
  void SetUp() override
  {
    ParticleScriptTest::SetUp();
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, 64, 64))
      return;
    SetQueueRenderThread(std::this_thread::get_id());
    view = Corvel::Mat4LookAtLH(eye, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
    Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 50.0f);
    block.SetMatrix(kMatView, view);
    block.SetMatrix(kMatProjection, proj);
    block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
    block.SetVector3(kVecEyePosWorld, eye);
    ASSERT_NO_FATAL_FAILURE(rig.Start(RenderDevice::GetDevice()));
    queue = rig.queue.get();
  }

  void TearDown() override
  {
    pObj.reset();
    rig.Stop();
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
    ParticleScriptTest::TearDown();
  }

  static Particles::Particle At(float x, float z, float fSize, uint32_t uColor, int8_t nCreator)
  {
    Particles::Particle p;
    p.position = {x, 0.0f, z};
    p.afSize[0] = p.afSize[1] = fSize;
    p.uColor = uColor;
    p.nCreator = nCreator;
    p.uCreatorBin = uint8_t(nCreator);
    return p;
  }

  // Two blended and two additive billboards and an oriented quad facing the camera.
  void BuildFountain()
  {
    Describe(R"({ { name = 'fountain', behaviors = {
        { class = 'ParticleEmitter', texture = 'white.dds', shader = 'Blend', sort = false, time_stop = -1000 },
        { class = 'ParticleEmitter', texture = 'white.dds', shader = 'Add', time_stop = -1000 } } } })");
    Load();
    pObj = std::make_unique<ParRenderObj>(Corvel::StrID("fountain"), 0, nullptr);
    ASSERT_EQ(pObj->OpCount(), 4u);
    pObj->Update(0);
    StepNext(*pObj->GetInstance(), 1000);
    auto& list = pObj->GetInstance()->GetParticles();
    list.clear();
    list.push_back(At(-1.2f, 1.6f, 0.6f, 0xC0FF4020u, 0));
    list.push_back(At(-0.4f, 1.0f, 0.4f, 0x80FF4020u, 0));
    list.push_back(At(0.6f, 1.4f, 0.5f, 0xFF20C040u, 1));
    list.push_back(At(1.0f, 1.2f, 0.5f, 0xFF2040E0u, 1));
    Particles::Particle flat = At(0.0f, 0.2f, 1.2f, 0xFFA0A020u, 1);
    flat.uFacingFlags = 1;
    flat.facing = {0.0f, -1.0f, 0.0f}; // facing the camera
    list.push_back(flat);
  }

  void DrawFountain()
  {
    BuildFountain();
    ASSERT_TRUE(pObj->Render(queue, 0, 1.0f, 0));
    Particles::SubmitPending(0, 1, view, eye);
    Particles::BeginRenderFrame();
    Particles::FlushPending();
    Draw();
  }

  void Draw()
  {
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(0xFF202040u);
    pDevice->Clear(0x1);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    queue->Render(1);
    pDevice->EndScene();
  }

  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  // The camera the particles are built for (and the block draws with).
  Corvel::Vec3F eye{0.0f, -6.0f, 1.0f};
  Corvel::Mat4F view;
  Verdano::Test::ParticleDrawRig rig;
  IRenderQueue* queue = nullptr;
  std::unique_ptr<ParRenderObj> pObj;
};

TEST_F(ParticlesGL, FountainOfBlendedAndAdditiveBillboardsAndOneOrientedGroup)
{
  BuildFountain();
  ASSERT_TRUE(pObj->Render(queue, 0, 1.0f, 0));
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_EQ(queue->GetOpCount(), 3u) << "blended billboards, additive billboards, the oriented quad";
  Particles::BeginRenderFrame();
  Particles::FlushPending();
  Draw();
  ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "fountain", image, renderer));
}

// Scene fog: the blended billboards and the oriented quad turn toward the
// fog colour with depth, the additive ones toward black (they fade, no grey
// is added); the overdraw view draws its texture unfogged, which here is the
// same white as the fountain's, so it gives the fountain's picture.
TEST_F(ParticlesGL, FogTintsBlendedFadesAdditiveAndSparesTheOverdrawView)
{
  block.SetFloat(kScFogStart, 0.1f);
  block.SetFloat(kScFogDensity, 1.5f); // about half fog at the particles' depth of 6 m
  block.SetVector(kVecFogColor, {0.9f, 0.9f, 0.9f, 0.0f});
  DrawFountain();
  ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "fountain-fog", image, renderer));
  queue->Clear();
  pObj.reset();
  Pelgin::Var::vistra::ParticlesShowOverdraw.value = 1;
  DrawFountain();
  Pelgin::Var::vistra::ParticlesShowOverdraw.value = 0;
  image = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "fountain", image, renderer));
}

// A billboard draws its texture's shape: a round blob whose corners are
// transparent leaves the background at the quad's corners.
TEST_F(ParticlesGL, ABillboardShowsItsTexturesShape)
{
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  IDirect3DTexture9* pBlob = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pBlob, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pBlob->LockRect(0, &locked, nullptr, 0), S_OK);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      float dx = (x + 0.5f) / 8.0f - 1.0f, dy = (y + 0.5f) / 8.0f - 1.0f;
      uint32_t a = dx * dx + dy * dy < 0.8f ? 255u : 0u;
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = a << 24 | 0xFFFFFFu;
    }
  pBlob->UnlockRect(0);
  std::swap(Verdano::Test::ParticleDrawRig::Texture(), pBlob);
  Describe(R"({ { name = 'puff', behaviors = {
      { class = 'ParticleEmitter', texture = 'blob.dds', shader = 'Blend', time_stop = -1000 } } } })");
  Load();
  pObj = std::make_unique<ParRenderObj>(Corvel::StrID("puff"), 0, nullptr);
  pObj->Update(0);
  StepNext(*pObj->GetInstance(), 1000);
  auto& list = pObj->GetInstance()->GetParticles();
  list.assign(1, At(0.0f, 1.0f, 2.0f, 0xFFFFFFFFu, 0));
  ASSERT_TRUE(pObj->Render(queue, 0, 1.0f, 0));
  Particles::SubmitPending(0, 1, view, eye);
  Particles::BeginRenderFrame();
  Particles::FlushPending();
  Draw();
  ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  std::swap(Verdano::Test::ParticleDrawRig::Texture(), pBlob);
  pBlob->Release();
  auto at = [&](int x, int y) { return image.pixels[size_t((y * 64 + x) * 4)]; };
  EXPECT_EQ(at(32, 32), 0xFF) << "the blob's middle";
  int nWhiteCorners = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      nWhiteCorners += (std::abs(x - 32) > 12 && std::abs(y - 32) > 12 && at(x, y) == 0xFF) ? 1 : 0;
  EXPECT_EQ(nWhiteCorners, 0) << "the quad's corners stay background";
}

// A blended billboard standing half through a solid floor, drawn as the
// scene draws its lists over a plain depth surface (forward frames): with
// soft particles the copy of the floor's depth made before the translucent
// list fades the billboard toward the line where it meets the floor;
// without, the line is a hard edge. Over the depth texture of deferred
// frames the soft picture is the same.
TEST_F(ParticlesGL, SoftParticleFadesWhereItMeetsTheFloor)
{
  eye = {0.0f, -6.0f, 3.0f};
  view = Corvel::Mat4LookAtLH(eye, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
  block.SetMatrix(kMatView, view);
  block.SetVector3(kVecEyePosWorld, eye);
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, block.GetMatrix(kMatProjection)));
  Describe(R"({ { name = 'meet', behaviors = {
      { class = 'ParticleEmitter', texture = 'white.dds', shader = 'Solid', depth_write = true, time_stop = -1000 },
      { class = 'ParticleEmitter', texture = 'white.dds', shader = 'Blend', softness = 250, time_stop = -1000 } } } })");
  Load();
  int32_t nDepth = EnsureSceneDepth(*pDevice, -1, 64, 64), nCopy = -1;
  ASSERT_GT(nDepth, 0);
  auto drawMeeting = [&] {
    queue->Clear();
    pObj = std::make_unique<ParRenderObj>(Corvel::StrID("meet"), 0, nullptr);
    pObj->Update(0);
    StepNext(*pObj->GetInstance(), 1000);
    auto& list = pObj->GetInstance()->GetParticles();
    Particles::Particle floor = At(0.0f, 1.0f, 12.0f, 0xFF206020u, 0);
    floor.uFacingFlags = 1;
    floor.facing = {0.0f, 0.0f, 1.0f};
    list.assign({floor, At(0.0f, 1.0f, 1.2f, 0xFFFFC040u, 1)});
    ASSERT_TRUE(pObj->Render(queue, 0, 1.0f, 0));
    Particles::SubmitPending(0, 1, view, eye);
    Particles::BeginRenderFrame();
    Particles::FlushPending();
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF202040u);
    pDevice->Clear(0x1 | 0x2);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    RenderTranslucentList(*pDevice, *queue, nDepth, nCopy);
    pDevice->EndScene();
  };
  drawMeeting();
  ImageRGBA soft = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  EXPECT_GT(nCopy, 0) << "the depth was copied";
  EXPECT_EQ(GetParticleSceneDepth(), nullptr) << "handed to the translucent list only";
  Pelgin::Var::vistra::SoftParticles.value = 0;
  drawMeeting();
  Pelgin::Var::vistra::SoftParticles.value = 1;
  ImageRGBA hard = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
  BindSceneDepth(*pDevice, -1);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "soft-meet", soft, renderer));
  EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "soft-off", hard, renderer));
  nDepth = Deferred::EnsureReadableDepth(*pDevice, nDepth, 64, 64);
  ASSERT_GT(nDepth, 0);
  drawMeeting();
  BindSceneDepth(*pDevice, -1);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "soft-meet", Verdano::Test::ReadBackBuffer(*pDevice, 64, 64),
                                           renderer));
  // Down the middle column: the last billboard row above the floor is the
  // billboard's own orange when hard and mostly floor when soft; higher up,
  // a metre clear of the floor, both are the same orange.
  auto red = [](const ImageRGBA& image, int y) { return int(image.pixels[size_t((y * 64 + 32) * 4)]); };
  int nEdge = -1;
  for (int y = 63; y >= 0 && nEdge < 0; --y)
    if (red(hard, y) > 0xF0)
      nEdge = y;
  ASSERT_GT(nEdge, 8) << "the billboard shows above the floor";
  EXPECT_LT(red(soft, nEdge), 0x80) << "faded into the floor at the line where they meet";
  int nTop = nEdge;
  while (nTop > 0 && red(hard, nTop - 1) > 0xF0)
    --nTop;
  EXPECT_GT(red(soft, nTop + 1), 0xF0) << "unfaded well above the floor";
}

namespace {

// Three spots on a line from the centre (world units), swinging round it
// in x and z as time goes on.
struct SwingParent final : ITrailParent
{
  int32_t FindSpot(const char* pType) override
  {
    std::string t(pType);
    return t == "blade1" ? 0 : t == "blade2" ? 1 : t == "blade3" ? 2 : -1;
  }
  Corvel::Vec3F GetSpotPos(int32_t nSpot, int32_t nTime) override
  {
    float a = float(nTime) * 0.02f - 12.8f;
    float r = 80.0f + 60.0f * float(nSpot);
    return {r * std::sin(a), 0.0f, 100.0f + r * std::cos(a)};
  }
  Corvel::Vec3F GetCentre() override { return {0.0f, 0.0f, 1.0f}; }
};

} // namespace

TEST_F(ParticlesGL, TrailBehindThreeSpotsOnAFixedPath)
{
  Pelgin::Var::vistra::MaxTrails.value = 2;
  Pelgin::Var::vistra::MaxTrailLength.value = 32;
  Trails::ResetForTests();
  Trails::Init(RenderDevice::GetDevice(), &rig.effects);
  ASSERT_NE(Trails::GetShader(), nullptr);
  SwingParent parent;
  TrailClass klass;
  klass.name = "blade";
  klass.texture = "white.dds";
  klass.nSampleLength = 24;
  TrailInput in;
  in.bActive = true;
  in.pParent = &parent;
  in.attachSpot = "blade1";
  in.pClass = &klass;
  {
    TrailRenderObj trail;
    for (int32_t t = 0, nFrame = 1; t <= 700; t += 25, ++nFrame)
      trail.Update(in, 1 + t, nFrame);
    ASSERT_EQ(trail.GetWidth(), 3u);
    ASSERT_EQ(trail.GetSampleCount(), 24u) << "a full ring";
    ASSERT_TRUE(trail.Render(queue, 0, 1.0f, 0));
    Draw();
    ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, 64, 64);
    EXPECT_TRUE(Verdano::Test::MatchesGolden("particles", "trail", image, renderer));
    queue->Clear();
  }
  Trails::ResetForTests();
  Pelgin::Var::vistra::MaxTrails.value = 40;
  Pelgin::Var::vistra::MaxTrailLength.value = 128;
}
