// Synthetic textures: names, format names, requests carried out in order at
// the frame start, and a blend into a DXT5 synthetic texture.
#include "Vistra/texture/txSynthTextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vistra/texture/txBlendImages.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testRleDxt5.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

using namespace vd3d;

struct SynthTest : public ::testing::Test, public TestImages::ManagerFixture
{
  // Blend images are looked up in the same in-memory files that the manager fixture holds.
  SynthTest() : synth(manager, images) { images.SetFileAccess(TestImages::FileAccessOver(files, nBlendExists)); }
  int nBlendExists = 0;
  BlendImageSet images;
  SynthTextures synth;
};

TEST_F(SynthTest, FormatNamesIgnoreCaseAndOthersAreUnknown)
{
  EXPECT_EQ(SynthTextures::FormatFromName("ARGB32"), D3DFMT_A8R8G8B8);
  EXPECT_EQ(SynthTextures::FormatFromName("Dxt5"), D3DFMT_DXT5);
  // The lookup knows only some formats: rgb565 is refused here, and its Direct3D format has no
  // name below.
  EXPECT_EQ(SynthTextures::FormatFromName("rgb565"), D3DFMT_UNKNOWN);
  EXPECT_EQ(SynthTextures::FormatFromName(nullptr), D3DFMT_UNKNOWN);
  EXPECT_STREQ(SynthTextures::FormatName(D3DFMT_DXT1), "dxt1");
  EXPECT_STREQ(SynthTextures::FormatName(D3DFMT_R5G6B5), "unknown");
}

TEST_F(SynthTest, CreateAndDestroyInOneFrameRunInOrder)
{
  // The handles are valid at once, although the textures are made later by Process.
  int32_t a = synth.Create(8, 8, D3DFMT_A8R8G8B8, true);
  int32_t b = synth.Create(16, 4, D3DFMT_DXT5, false);
  std::string nameA = manager.GetTextureName(a), nameB = manager.GetTextureName(b);
  ASSERT_EQ(nameA.compare(0, 7, ":synth_"), 0);
  // ":synth_" has 7 characters, so the running number starts at index 7; two creations in a row
  // get neighbouring numbers.
  EXPECT_EQ(std::stoi(nameB.substr(7)), std::stoi(nameA.substr(7)) + 1);
  EXPECT_EQ(manager.GetLoadedTexture(a), nullptr) << "nothing exists before the frame start";
  // Queued after the creation. Were the destruction carried out first, it would find nothing and
  // the texture would remain.
  synth.Destroy(a);
  synth.Process(device.pDevice);
  EXPECT_EQ(manager.GetLoadedTexture(a), nullptr) << "created, then destroyed";
  auto* pB = static_cast<IDirect3DTexture9*>(manager.GetLoadedTexture(b));
  ASSERT_NE(pB, nullptr);
  // Created without mip levels, so there is one level, though 16 x 4 would allow five.
  EXPECT_EQ(pB->GetLevelCount(), 1u);
  D3DSURFACE_DESC d;
  pB->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_DXT5);
  EXPECT_EQ(d.Width, 16u);
}

TEST_F(SynthTest, BlendRequestFillsTheCreatedTexture)
{
  // Each of the four blocks gets its own colour, c + 2r + 1, which gives 1 and 2 in the first row
  // and 3 and 4 in the second. A block copied to the wrong place would show.
  files.files["layer.rledxt5"] = TestImages::MakeRleDxt5(8, 8, [](uint32_t c, uint32_t r, uint8_t* p) {
    TestImages::SolidDxt5(p, uint16_t(c + r * 2 + 1), 255);
    return true;
  });
  // The name ends at the dot; the loader finds the .rledxt5 file itself.
  int32_t nImage = images.Load("layer.");
  ASSERT_GE(nImage, 0);
  int32_t h = synth.Create(8, 8, D3DFMT_DXT5, true);
  // Queued behind the creation, so one Process call makes the texture and then fills it.
  synth.Blend(h, {nImage}, 50);
  synth.Process(device.pDevice);
  auto* pTexture = static_cast<IDirect3DTexture9*>(manager.GetLoadedTexture(h));
  ASSERT_NE(pTexture, nullptr);
  // With mip levels the chain is 8, 4, 2, 1.
  EXPECT_EQ(pTexture->GetLevelCount(), 4u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  uint16_t uColour = 0;
  // Pitch leads to the second row of blocks, 16 bytes to the second block in it, and 8 more past
  // the alpha half to the first colour endpoint.
  std::memcpy(&uColour, static_cast<uint8_t*>(locked.pBits) + locked.Pitch + 16 + 8, 2);
  pTexture->UnlockRect(0);
  EXPECT_EQ(uColour, 1 + 1 + 2 * 1) << "block (1, 1) copied as stored";
}

} // namespace
} // namespace Vistra
