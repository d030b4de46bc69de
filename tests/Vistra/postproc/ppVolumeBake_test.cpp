// The light volume bake over a null device: cell order, averages, the saved
// files, and the register changing size or missing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/device/vdVolumeFiles.h"
#include "Vistra/postproc/ppVolumeBake.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Drives a light volume bake over a null device and checks the volume's texels and the two files
// it leaves in a temporary folder. Start takes two corners, a size and a depth; a test then clears
// the register surface to a known colour with Fill and hands it to Step, which needs six readings
// to finish a cell. After the last cell the bake stops by itself and the files are there. The
// folder name carries the process id, so parallel runs keep apart, and the destructor removes it.
struct BakeTest : ::testing::Test
{
  vd3d::Test::DevicePtr device = vd3d::Test::MakeNull();
  std::filesystem::path folder =
    std::filesystem::temp_directory_path() / ("verdano-bake-" + std::to_string(getpid()));
  IDirect3DSurface9* pRegister = nullptr;

  BakeTest()
  {
    std::filesystem::create_directories(folder);
    MakeRegister(8, 4);
  }
  ~BakeTest() override
  {
    if (pRegister)
      pRegister->Release();
    std::filesystem::remove_all(folder);
  }
  void MakeRegister(UINT w, UINT h)
  {
    // The old surface goes first, because CreateRenderTarget overwrites the pointer and its
    // reference would be lost.
    if (pRegister)
      pRegister->Release();
    EXPECT_EQ(device->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pRegister, nullptr), S_OK);
  }
  void Fill(D3DCOLOR colour)
  {
    ASSERT_EQ(device->SetRenderTarget(0, pRegister), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), S_OK);
  }
  std::string ReadFile(const char* pName) const
  {
    std::ifstream in(folder / pName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

uint32_t VolumeTexel(IDirect3DVolumeTexture9* pVolume, int x, int y, int z)
{
  D3DLOCKED_BOX box;
  EXPECT_EQ(pVolume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), S_OK);
  uint32_t v = 0;
  // A locked volume may pad its rows and slices, so the offset uses the returned pitches; only x
  // steps by the 4 bytes of a texel.
  std::memcpy(&v, static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, 4);
  pVolume->UnlockBox(0);
  return v;
}

TEST_F(BakeTest, CellsFillInOrderAndTheBakeSavesAfterTheLastStep)
{
  VolumeBake bake(*device.pDevice, folder.string());
  const int32_t a[3] = {100, 0, 50}, b[3] = {0, 100, 0};
  ASSERT_TRUE(bake.Start(a, b, 2, 1));
  // The line holds the lower corner, then the upper, picked per axis: x from 100 and 0 gives 0 and
  // 100, z from 50 and 0 gives 0 and 50. Size and depth follow.
  EXPECT_EQ(bake.DataLine(), "0 0 0 100 100 50 2 1");
  // Cell n sees grey level 10 * (n + 1) in red, averaged with a varying blue.
  for (int step = 0; step < 24; ++step) {
    // 2 x 2 x 1 cells at six steps each make 24 steps; steps 0 to 5 belong to cell 0 and 18 to 23
    // to cell 3.
    int cell = step / 6;
    // Blue alternates 20 and 40, three times each per cell, so its average is 30, while red stays
    // constant within a cell.
    Fill(D3DCOLOR(0xFF000000u | uint32_t(10 * (cell + 1)) << 16 | uint32_t(step % 2 ? 40 : 20)));
    EXPECT_FALSE(std::filesystem::exists(folder / "CachedVolumeTexture.dds")) << step;
    bake.Step(pRegister);
  }
  EXPECT_FALSE(bake.IsBaking());
  // x runs fastest, then y.
  const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(VolumeTexel(bake.GetVolume(), order[n][0], order[n][1], 0), 0xFF000000u | uint32_t(10 * (n + 1)) << 16 | 30u);
  EXPECT_EQ(ReadFile("CachedVolumeTextureData.txt"), "0 0 0 100 100 50 2 1");
  std::string dds = ReadFile("CachedVolumeTexture.dds");
  EXPECT_EQ(DdsVolumeDepth(dds.data(), dds.size()), 1u);
  bake.Step(pRegister); // idle again: nothing changes
  EXPECT_FALSE(bake.IsBaking());
}

TEST_F(BakeTest, WhiteGivesOpaqueWhiteAndDataLineHasNoBreak)
{
  VolumeBake bake(*device.pDevice, folder.string());
  const int32_t a[3] = {0, 0, 0}, b[3] = {100, 100, 100};
  ASSERT_TRUE(bake.Start(a, b, 4, 2));
  Fill(0xFFFFFFFF);
  for (int i = 0; i < 6; ++i)
    bake.Step(pRegister);
  EXPECT_EQ(VolumeTexel(bake.GetVolume(), 0, 0, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(bake.Save());
  EXPECT_EQ(ReadFile("CachedVolumeTextureData.txt"), "0 0 0 100 100 100 4 2");
}

TEST_F(BakeTest, RegisterResizeMissingRegisterAndRefusedSizes)
{
  VolumeBake bake(*device.pDevice, folder.string());
  const int32_t a[3] = {0, 0, 0};
  EXPECT_FALSE(bake.Start(a, a, 0, 1));
  EXPECT_FALSE(bake.Start(a, a, 2, 0));
  EXPECT_FALSE(bake.IsBaking());
  ASSERT_TRUE(bake.Start(a, a, 1, 1));
  // This step must not count as a reading: the two before the resize and the four after it make up
  // the six of the single cell.
  bake.Step(nullptr); // no "scenelum" yet: the bake waits
  Fill(0xFF808080);
  bake.Step(pRegister);
  bake.Step(pRegister);
  MakeRegister(32, 16); // the read-back surface must follow the new size
  Fill(0xFF808080);
  for (int i = 0; i < 4; ++i)
    bake.Step(pRegister);
  EXPECT_FALSE(bake.IsBaking());
  EXPECT_EQ(VolumeTexel(bake.GetVolume(), 0, 0, 0), 0xFF808080u);
}

TEST_F(BakeTest, AVolumeThatCannotBeMadeIsCountedButNeverSaved)
{
  VolumeBake bake(*device.pDevice, folder.string());
  const int32_t a[3] = {0, 0, 0};
  ASSERT_TRUE(bake.Start(a, a, 4096, 1)); // beyond the device's volume limit
  Fill(0xFF102030);
  bake.Step(pRegister);
  EXPECT_EQ(bake.GetVolume(), nullptr);
  EXPECT_TRUE(bake.IsBaking());
  EXPECT_FALSE(bake.Save());
  EXPECT_FALSE(std::filesystem::exists(folder / "CachedVolumeTextureData.txt"));
}

} // namespace
