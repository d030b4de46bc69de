// The demo's colour look-up table: a file the engine's texture reads accept
// as a plain 2D texture, laid out as the slices of a colour cube.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Vistra/texture/txDDSReader.h"
#include "tools/assetgen/agFiles.h"

namespace {

TEST(AssetGenSkyTextures, DawnTableIsAReadableColourCubeThatWarms)
{
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "assetgen-sky";
  std::filesystem::remove_all(root);
  ASSERT_TRUE(AssetGen::WriteSkyTextures(root.string()));
  std::ifstream in(root / "Textures/Cubemaps/Dawn.dds", std::ios::binary);
  const AssetGen::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 128u + 256u * 16u * 4u);

  Vistra::TextureHeader header;
  ASSERT_TRUE(Vistra::CDDSHeaderManager::ParseHeader(bytes.data(), header));
  ASSERT_TRUE(Vistra::CheckReadableHeader(header));
  EXPECT_EQ(header.uWidth, 256u);
  EXPECT_EQ(header.uHeight, 16u);
  EXPECT_EQ(header.uMipCount, 1u);
  EXPECT_EQ(header.uFormat, uint32_t(Vistra::vd3d::D3DFMT_A8R8G8B8));

  // Red steps across a slice, green down it, blue from slice to slice.
  auto at = [&](int r, int g, int b) { return &bytes[128 + (size_t(g) * 256 + size_t(b) * 16 + size_t(r)) * 4]; };
  const struct
  {
    int r, g, b;
  } steps[] = {{0, 0, 0}, {15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {15, 15, 15}, {8, 4, 12}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << s.r << "," << s.g << "," << s.b);
    const uint8_t* p = at(s.r, s.g, s.b); // B, G, R, A
    EXPECT_EQ(p[3], 255);
    EXPECT_GE(p[2], s.r * 17);       // red lifted
    EXPECT_NEAR(p[1], s.g * 17, 6);  // green nearly kept
    EXPECT_LE(p[0], s.b * 17);       // blue held back
    EXPECT_GE(p[0], s.b * 17 * 8 / 10);
  }
  EXPECT_LT(at(7, 0, 0)[2], at(8, 0, 0)[2]);
  EXPECT_LT(at(0, 7, 0)[1], at(0, 8, 0)[1]);
  EXPECT_LT(at(0, 0, 7)[0], at(0, 0, 8)[0]);
  std::filesystem::remove_all(root);
}

} // namespace
