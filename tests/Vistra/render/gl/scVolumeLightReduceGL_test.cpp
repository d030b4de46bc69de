// The volume-light bake's reduction on GL (Mesa's llvmpipe): a 100 x 100
// view of uneven rectangles goes down the chain 100, 50, 25, 12, 6, 3, 1 and
// the pixel read back is the view's mean colour; the bake step stores it in
// the cell of the face being baked.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/gl/testGLDevice.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scVolumeLightBake.h"
#include "Vistra/scene/scVolumeLightFaces.h"
#include "Vistra/scene/scVolumeLightReduce.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int32_t kVlViewSide = 100;

struct GLVolumeLightReduce : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, 128, 128))
      return;
  }
  void TearDown() override { Verdano::Test::StopGLDevice(pDevice); }

  // A 100 x 100 colour target covered by rectangles of uneven sizes and
  // colours; the mean of each channel (0..255) comes back in mean.
  int32_t MakeView(double mean[4])
  {
    RenderTargetDesc desc;
    desc.uWidth = desc.uHeight = kVlViewSide;
    desc.uDepthKind = 2;
    desc.name = "bake view";
    const int32_t n = pDevice->CreateRenderTarget(desc);
    if (n < 0)
      return n;
    static uint32_t image[kVlViewSide][kVlViewSide];
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    pDevice->BindRenderTarget(n, 0x3);
    pDevice->SetRenderTargetViewport(n);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    for (auto& row : image)
      for (uint32_t& p : row)
        p = 0xFF102030;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t m) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % m; };
    for (int i = 0; i < 40; ++i) {
      const int32_t x0 = int32_t(next(kVlViewSide)), y0 = int32_t(next(kVlViewSide));
      const int32_t x1 = std::min(kVlViewSide, x0 + 1 + int32_t(next(37))), y1 = std::min(kVlViewSide, y0 + 1 + int32_t(next(29)));
      const uint32_t colour = 0xFF000000 | next(0x1000000);
      const D3DRECT rect{x0, y0, x1, y1};
      d->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
          image[y][x] = colour;
    }
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (auto& row : image)
        for (uint32_t p : row)
          sum += double((p >> (8 * c)) & 0xFF);
      mean[c] = sum / double(kVlViewSide * kVlViewSide);
    }
    return n;
  }
};

TEST_F(GLVolumeLightReduce, AChainTurnsTheViewIntoItsMeanColour)
{
  double mean[4];
  const int32_t nView = MakeView(mean);
  ASSERT_GE(nView, 0);
  EffectShaders effects(*RenderDevice::GetDevice(), Verdano::Test::ReadBootPackFile);
  VolumeLightReduction reduction(*pDevice, effects);
  ASSERT_TRUE(reduction.Ensure(kVlViewSide));
  ASSERT_EQ(reduction.Targets().size(), 7u);
  int32_t w = 0, h = 0;
  pDevice->GetRenderTargetSize(reduction.Targets()[2], w, h);
  EXPECT_EQ(w, 25);
  EXPECT_EQ(pDevice->GetRenderTargetDesc(reduction.Targets()[2])->name, "vl_downsample3");
  uint32_t uPixel = 0;
  ASSERT_TRUE(reduction.ReduceToPixel(nView, false, &uPixel));
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(double((uPixel >> (8 * c)) & 0xFF), mean[c], 2.0) << "channel " << c << " of " << std::hex << uPixel;

  // A nearest-texel copy would not keep the mean: check the pattern is not flat.
  EXPECT_NE(uPixel & 0xFFFFFF, 0x102030u);

  // The checker pass covers the view before the chain: the grid's mean.
  ASSERT_TRUE(reduction.ReduceToPixel(nView, true, &uPixel));
  EXPECT_NEAR(double((uPixel >> 16) & 0xFF), (255.0 + 64.0) / 2.0, 2.0);
  EXPECT_NEAR(double((uPixel >> 8) & 0xFF), 32.0, 2.0);
  reduction.Release();
  pDevice->DeleteRenderTarget(nView);
}

// A 1 x 1 x 1 light: the bake's six steps each store the view's mean into
// the face being baked, then the bake ends.
TEST_F(GLVolumeLightReduce, TheBakeStepStoresTheMeanInTheCurrentCell)
{
  double mean[4];
  const int32_t nView = MakeView(mean);
  ASSERT_GE(nView, 0);
  struct NoSettings final : IVolumeBakeSettings
  {
    int32_t GetInt(const char*) const override { return 0; } // no wait frames
    void SetInt(const char*, int32_t) override {}
  } settings;
  VolumeLightBaker baker(settings);
  const int32_t nRecord = baker.Allocate(3);
  ASSERT_TRUE(baker.SetDims(nRecord, {1, 1, 1}));
  VolumeLightFaces faces;
  const int32_t pos[3] = {0, 0, 0};
  ASSERT_TRUE(faces.Reload(*RenderDevice::GetDevice(), {1, 1, 1}, "none", pos, true,
                           [](const std::string&, std::vector<uint8_t>&) { return false; }));
  baker.TakeReloads();
  baker.Invalidate(nRecord);
  baker.StartPendingBake();
  ASSERT_TRUE(baker.IsBaking());
  EffectShaders effects(*RenderDevice::GetDevice(), Verdano::Test::ReadBootPackFile);
  VolumeLightReduction reduction(*pDevice, effects);
  int32_t nStored = 0;
  for (int i = 0; i < 10 && baker.IsBaking(); ++i)
    nStored += RunVolumeLightBakeStep(baker, reduction, &faces, nView, kVlViewSide, false, false) ? 1 : 0;
  EXPECT_EQ(nStored, 6);
  EXPECT_FALSE(baker.IsBaking());
  for (int f = 0; f < kVolumeLightFaces; ++f) {
    const uint32_t uCell = faces.ReadCell(f, 0, 0, 0);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(double((uCell >> (8 * c)) & 0xFF), mean[c], 2.0) << "face " << f << " channel " << c;
  }
  reduction.Release();
  pDevice->DeleteRenderTarget(nView);
}

} // namespace
