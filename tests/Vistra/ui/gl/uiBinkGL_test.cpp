// The full-screen movie player's colour conversion on Mesa's llvmpipe: the
// limited-range black decodes to black, and an alpha movie frame blended
// over a checker equals the engine's own conversion of the same planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiBinkPlayer.h"
#include "Vistra/ui/uiLayer.h"
#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "common/testMovies.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Plays small encoded movies through BinkPlayer on an OpenGL device and checks the pixels that
// reach the back buffer. Flat builds the colour planes, Write encodes them into the mounted
// folder, and RequestPlay followed by one Update draws the frame over whatever Checker left there.
// ReadBack then returns the result for comparison.
constexpr int32_t kSide = 64;

struct BinkGL : ::testing::Test
{
  std::string renderer;
  std::filesystem::path dir;
  std::unique_ptr<RenderDevice> pDevice;

  void SetUp() override
  {
    renderer = ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    // A fatal assertion inside a helper only leaves that helper, so the wrapper is needed to stop
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "gl_bink", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, kSide, kSide));
    pDevice->BindRenderTarget(0, 0x1);
    UIL::Done();
    BinkPlayer::Init();
  }
  // GoogleTest calls this even after SetUp has skipped; an empty renderer name means there is
  // nothing to undo. The player shuts down while its device still exists.
  void TearDown() override
  {
    if (renderer.empty())
      return;
    BinkPlayer::Shutdown();
    pDevice.reset();
    RenderDevice::SetBackend({});
    Vistra::Test::UnmountEffectFolder(dir);
  }
  void Write(const char* pName, const std::vector<vmov::Picture>& pics, bool bAlpha)
  {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(vmov::Encode({kSide, kSide, 15, 1, 15, bAlpha}, pics, {}, bytes, error)) << error;
    std::filesystem::create_directories(dir / "Movies");
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the player opens it.
    std::ofstream(dir / "Movies" / pName, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Two greys in 8-pixel squares.
  void Checker()
  {
    IDirect3DDevice9* p = RenderDevice::GetDevice();
    p->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF303030u, 1.0f, 0);
    std::vector<D3DRECT> rects;
    // Even rows of squares start at x = 0 and odd rows at x = 8, each with four light squares over
    // the dark clear.
    for (int32_t y = 0; y < kSide; y += 8)
      for (int32_t x = (y / 8 % 2) * 8; x < kSide; x += 16)
        rects.push_back(D3DRECT{x, y, x + 8, y + 8});
    p->Clear(DWORD(rects.size()), rects.data(), D3DCLEAR_TARGET, 0xFFC0C0C0u, 1.0f, 0);
  }
  ImageRGBA ReadBack()
  {
    return Verdano::Test::ReadBackBuffer(*pDevice, kSide, kSide);
  }
  // Chroma has half the resolution in both directions, so 64 x 64 luma goes with 32 x 32 samples
  // of Cb and Cr. Without alpha the A plane stays empty.
  static vmov::Picture Flat(uint8_t y, uint8_t cb, uint8_t cr, bool bAlpha)
  {
    vmov::Picture p;
    p.uWidth = p.uHeight = kSide;
    p.Y.assign(kSide * kSide, y);
    p.Cb.assign(kSide * kSide / 4, cb);
    p.Cr.assign(kSide * kSide / 4, cr);
    if (bAlpha)
      p.A.assign(kSide * kSide, 255);
    return p;
  }
};

} // namespace

// Luma 16 with neutral chroma is black in limited range. Read as full range it would come out near
// 16, and an undrawn frame would show the greys 48 and 192; both exceed the limit of 2.
TEST_F(BinkGL, LimitedRangeBlackDrawsBlack)
{
  Write("black.vmv", {Flat(16, 128, 128, false)}, false);
  Checker();
  BinkPlayer::RequestPlay("Movies/black.vmv", false, 100);
  BinkPlayer::Update();
  ImageRGBA image = ReadBack();
  ASSERT_EQ(image.pixels.size(), size_t(kSide * kSide * 4));
  int nMax = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    nMax = std::max({nMax, int(image.pixels[i]), int(image.pixels[i + 1]), int(image.pixels[i + 2])});
  EXPECT_LE(nMax, 2);
}

// Luma and alpha vary per pixel, the chroma is one tint: the GPU's filtered
// chroma and the reference's nearest chroma agree.
TEST_F(BinkGL, AnAlphaFrameOverACheckerMatchesTheReferenceConversion)
{
  vmov::Picture pic = Flat(0, 100, 170, true);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      // Luma runs from 20 to 209 across and alpha from 2 to 254 down, so neither reaches its end
      // values and every pixel is a real blend.
      pic.Y[size_t(y * kSide + x)] = uint8_t(20 + x * 3);
      pic.A[size_t(y * kSide + x)] = uint8_t(y * 4 + 2);
    }
  Write("alpha.vmv", {pic}, true);
  Checker();
  // The background is read back before the movie plays, so the expected blend starts from the
  // pixels the device really holds.
  ImageRGBA under = ReadBack();
  BinkPlayer::RequestPlay("Movies/alpha.vmv", false, 100);
  BinkPlayer::Update();
  ImageRGBA image = ReadBack();
  ASSERT_EQ(image.pixels.size(), size_t(kSide * kSide * 4));
  std::vector<uint8_t> ref = vmov::ToRgba(pic);
  size_t uOff = 0;
  int nWorst = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    float a = ref[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) {
      // For example, at y = 31 alpha is 126, about 0.494: a reference value of 200 over the dark
      // grey 48 gives 98.8 + 24.3, rounded to 123.
      int want = int(std::lround(ref[i + c] * a + under.pixels[i + c] * (1 - a)));
      int d = std::abs(want - int(image.pixels[i + c]));
      nWorst = std::max(nWorst, d);
      uOff += d > 2 ? 1 : 0;
    }
  }
  EXPECT_LE(nWorst, 3) << "worst channel difference";
  // This is the tighter check, no channel off by more than 2; nWorst adds how large a miss was.
  EXPECT_EQ(uOff, 0u);
}
