// The frame start's own steps: one passes' frame start per tick, a change of the
// deferred rendering type dropping every render object for one tick, and
// the device clean-ups (bindings let go, samplers from the settings).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enFrameStart.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reTracedBackend.h"

using namespace Vistra;
using namespace Vistra::vd3d;
namespace V = Pelgin::Var::vistra;

namespace {

// Steps the engine by hand on one thread, RenderSide and BuildSide in turn, and reads from a
// counting passes object what each tick started, drew or dropped. The expected counts depend on
// that order, since a tick draws the record that an earlier build left waiting. The other tests
// leave the engine out: they put state on a bare render device, call one clean-up function and
// read the state back from the device.
struct DropPasses final : IFramePasses
{
  std::vector<FrameRecord*> drawn;
  int32_t nStarts = 0, nDrops = 0;
  void FrameStart(FrameRecord*) override { ++nStarts; }
  void RenderFinal(FrameRecord& frame) override { drawn.push_back(&frame); }
  void DropRenderObjects() override { ++nDrops; }
};

// Keeps the global rendering type from leaking between tests. The request is cleared before the
// stored type is reset, and on the way out the hooks are removed first, so the closing writes
// happen without them. Declared ahead of the engine, it is destroyed after it.
struct DeferredTypeScope
{
  DeferredTypeScope()
  {
    V::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
    InstallRenderConfigHooks();
  }
  ~DeferredTypeScope()
  {
    RemoveRenderConfigHooks();
    V::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
  }
};

TEST(EngineFrameStart, PassesStartOncePerTickAndATypeChangeDropsTheRenderObjects)
{
  DeferredTypeScope scope;
  // Asked for before the first tick, so the ticks up to the next change run with one type and drop
  // nothing.
  V::DeferredRenderingType.Set(1);
  Engine engine(nullptr, false);
  DropPasses passes;
  engine.SetPasses(&passes);
  // A record waits from the start, so this tick draws without a build. With the one after
  // BuildSide that makes two drawn.
  engine.RenderSide();
  int32_t nFirst = passes.nStarts;
  engine.BuildSide();
  engine.RenderSide();
  EXPECT_EQ(passes.nStarts, nFirst + 1);
  EXPECT_EQ(engine.GetClipPlaneMask(), ClipVolume::kAllPlanes);
  ASSERT_EQ(passes.drawn.size(), 2u);
  EXPECT_EQ(passes.nDrops, 0);

  // The type asked for changes while a frame waits: that tick drops every
  // render object and draws nothing, not even the frame start.
  V::DeferredRenderingType.Set(2);
  // Leaves a frame waiting, so the unchanged drawn count below shows that the tick withheld it and
  // did not merely lack one.
  engine.BuildSide();
  int32_t nStarts = passes.nStarts;
  engine.RenderSide();
  EXPECT_EQ(passes.nDrops, 1);
  EXPECT_EQ(passes.drawn.size(), 2u);
  EXPECT_EQ(passes.nStarts, nStarts);
  EXPECT_EQ(GetDeferredRenderingType(), 2);
  EXPECT_FALSE(engine.IsRendering());

  // The next builds draw again; the change was taken once.
  for (int i = 0; i < 3; ++i) {
    // Two frames were drawn before, so at least 4 in total asks for two of these three rounds to
    // draw. A drop count still at 1 shows that the change is not taken again.
    engine.BuildSide();
    engine.RenderSide();
  }
  EXPECT_GE(passes.drawn.size(), 4u);
  EXPECT_EQ(passes.nDrops, 1);
}

struct TracedDevice : ::testing::Test
{
  TracingDevice* pTracer = nullptr;
  DeviceConfig config;
  std::unique_ptr<RenderDevice> pDevice;
  void SetUp() override
  {
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    // The device is destroyed while its backend is still installed. The sampler variables are
    // global, so they are set back for later tests.
    pDevice.reset();
    RenderDevice::SetBackend({});
    V::Anisotropy.Set(2);
    V::MipmapLodBias.Set(0);
  }
};

TEST_F(TracedDevice, UnbindAllLetsGoOfStreamsAndTextures)
{
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  IDirect3DTexture9* pTexture = nullptr;
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr), S_OK);
  d->SetTexture(0, pTexture);
  // A later stage and a later stream are bound as well as the first, so a clean-up that handled
  // only index 0 would fail.
  d->SetTexture(7, pTexture);
  d->SetStreamSource(0, pBuffer, 0, 16);
  d->SetStreamSource(3, pBuffer, 16, 16);
  UnbindAll(d);
  for (DWORD i : {0u, 7u}) {
    // Starts out non-null, so the check passes only if the device itself writes null.
    IDirect3DBaseTexture9* p = pTexture;
    d->GetTexture(i, &p);
    EXPECT_EQ(p, nullptr) << "stage " << i;
  }
  for (UINT i : {0u, 3u}) {
    IDirect3DVertexBuffer9* p = pBuffer;
    UINT uOffset = 0, uStride = 0;
    d->GetStreamSource(i, &p, &uOffset, &uStride);
    EXPECT_EQ(p, nullptr) << "stream " << i;
  }
  pBuffer->Release();
  pTexture->Release();
}

TEST_F(TracedDevice, SamplersTakeAnisotropyAndMipBiasFromTheSettings)
{
  // The bias setting counts in thousandths: 250 becomes 0.25 and -1500 becomes -1.5. An anisotropy
  // of 0 is raised to 1, while 2 and 16 pass unchanged.
  const struct
  {
    int32_t nAnisotropy, nBias;
    DWORD uAnisotropy;
    float fBias;
  } cases[] = {{2, 0, 2, 0.0f}, {16, 250, 16, 0.25f}, {0, -1500, 1, -1.5f}};
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  for (const auto& c : cases) {
    V::Anisotropy.Set(c.nAnisotropy);
    V::MipmapLodBias.Set(c.nBias);
    ResetSamplerSettings(d);
    for (DWORD i = 0; i < 4; ++i) {
      DWORD uAnisotropy = 0, uBias = 0;
      d->GetSamplerState(i, D3DSAMP_MAXANISOTROPY, &uAnisotropy);
      d->GetSamplerState(i, D3DSAMP_MIPMAPLODBIAS, &uBias);
      float fBias = 0.0f;
      // Direct3D 9 carries this float as raw bits in a DWORD, so the bits are copied. A numeric
      // conversion would turn 0.25, stored as 0x3E800000, into a huge number.
      std::memcpy(&fBias, &uBias, sizeof(fBias));
      EXPECT_EQ(uAnisotropy, c.uAnisotropy) << c.nAnisotropy << " sampler " << i;
      EXPECT_FLOAT_EQ(fBias, c.fBias) << c.nBias << " sampler " << i;
    }
  }
}

} // namespace
