// The colour lookup volume: its ramp, and refreshes only when the exponents change.
#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/postproc/ppColourLookup.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

uint32_t LookupTexel(IDirect3DVolumeTexture9* pVolume, int x, int y, int z)
{
  D3DLOCKED_BOX box;
  EXPECT_EQ(pVolume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), S_OK);
  uint32_t v = 0;
  std::memcpy(&v, static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, 4);
  pVolume->UnlockBox(0);
  return v;
}

void Poison(IDirect3DVolumeTexture9* pVolume)
{
  D3DLOCKED_BOX box;
  ASSERT_EQ(pVolume->LockBox(0, &box, nullptr, 0), S_OK);
  std::memset(box.pBits, 0xAB, size_t(box.SlicePitch) * ColourLookup::kSide);
  pVolume->UnlockBox(0);
}

struct LookupTest : ::testing::Test
{
  vd3d::Test::DevicePtr device = vd3d::Test::MakeNull();
  ColourLookup lookup;
  void SetUp() override { ASSERT_TRUE(lookup.Create(*device.pDevice)); }
  void TearDown() override { lookup.Release(); }
};

TEST_F(LookupTest, UnitExponentsGiveTheIdentityRampPerChannel)
{
  const float p[4] = {1, 1, 1, 7};
  EXPECT_TRUE(lookup.Update(p));
  for (int n = 0; n < 16; ++n) {
    uint32_t c = uint32_t(n * 17);
    EXPECT_EQ(LookupTexel(lookup.Get(), n, 0, 0), c << 16);
    EXPECT_EQ(LookupTexel(lookup.Get(), 0, n, 0), c << 8);
    EXPECT_EQ(LookupTexel(lookup.Get(), 0, 0, n), c);
  }
  EXPECT_EQ(LookupTexel(lookup.Get(), 15, 15, 15), 0x00FFFFFFu); // alpha stays 0
}

TEST_F(LookupTest, ExponentsApplyPerChannel)
{
  const float p[4] = {2, 0.5f, 1, 0};
  lookup.Update(p);
  // 8/15 squared and square-rooted, rounded to bytes.
  uint32_t v = LookupTexel(lookup.Get(), 8, 8, 8);
  EXPECT_EQ(v >> 16 & 0xFF, 73u);
  EXPECT_EQ(v >> 8 & 0xFF, 186u);
  EXPECT_EQ(v & 0xFF, 136u);
}

TEST_F(LookupTest, UnchangedExponentsLeaveTheVolumeAlone)
{
  const float p[4] = {1, 1, 1, 1};
  EXPECT_TRUE(lookup.Update(p));
  Poison(lookup.Get());
  EXPECT_FALSE(lookup.Update(p));
  EXPECT_EQ(LookupTexel(lookup.Get(), 3, 3, 3), 0xABABABABu);
  const float q[4] = {1, 1, 1, 2}; // only the fourth differs: still a refresh
  EXPECT_TRUE(lookup.Update(q));
  EXPECT_EQ(LookupTexel(lookup.Get(), 3, 3, 3), 0x00333333u);
}

// A volume made again (a device reset) is filled by the next frame's
// exponents even when they equal the ones the old volume held.
TEST_F(LookupTest, AVolumeMadeAgainTakesTheSameExponentsAgain)
{
  const float p[4] = {2, 0.5f, 1, 0};
  EXPECT_TRUE(lookup.Update(p));
  ASSERT_TRUE(lookup.Create(*device.pDevice));
  EXPECT_EQ(LookupTexel(lookup.Get(), 8, 8, 8) >> 16 & 0xFF, 136u); // identity until the frame
  EXPECT_TRUE(lookup.Update(p));
  EXPECT_EQ(LookupTexel(lookup.Get(), 8, 8, 8) >> 16 & 0xFF, 73u);
}

TEST_F(LookupTest, ZeroExponentsOnTheFirstFrameWriteNothing)
{
  Poison(lookup.Get());
  const float p[4] = {0, 0, 0, 0};
  EXPECT_FALSE(lookup.Update(p));
  EXPECT_EQ(LookupTexel(lookup.Get(), 0, 0, 0), 0xABABABABu);
}

} // namespace
