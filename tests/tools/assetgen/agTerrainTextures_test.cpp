// The landscape's generated textures: whole mip chains of A8R8G8B8 texels,
// unit normals facing up, and images that tile without a seam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Vistra/device/vdDds.h"
#include "tools/assetgen/agFiles.h"

namespace {

constexpr size_t kDdsHeadBytes = 128;

struct TerrainTexture
{
  std::string path;
  AssetGen::Bytes bytes;
  const uint8_t* Texel(uint32_t x, uint32_t y) const { return &bytes[kDdsHeadBytes + (size_t(y) * 64 + x) * 4]; }
};

// The mean largest channel difference between columns a and b of level 0.
double ColumnDelta(const TerrainTexture& t, uint32_t a, uint32_t b)
{
  double fSum = 0.0;
  for (uint32_t y = 0; y < 64; ++y) {
    int nMax = 0;
    for (int c = 0; c < 3; ++c)
      nMax = std::max(nMax, std::abs(int(t.Texel(a, y)[c]) - int(t.Texel(b, y)[c])));
    fSum += nMax;
  }
  return fSum / 64.0;
}

TEST(AssetGenTerrainTextures, WholeChainsUnitNormalsAndNoSeams)
{
  const auto files = AssetGen::MakeTerrainTextures();
  ASSERT_EQ(files.size(), 9u);
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    Vistra::vd3d::DdsHead head;
    ASSERT_TRUE(Vistra::vd3d::ParseDdsHead(bytes.data(), bytes.size(), head));
    EXPECT_EQ(head.uWidth, 64u);
    EXPECT_EQ(Vistra::vd3d::DdsTexelFormat(head), Vistra::vd3d::D3DFMT_A8R8G8B8);
    EXPECT_EQ(head.uMipCount, 7u);
    EXPECT_EQ(bytes.size(), kDdsHeadBytes + size_t(4) * (4096 + 1024 + 256 + 64 + 16 + 4 + 1));
    const TerrainTexture t{path, bytes};
    // Across the wrap the image changes no more than between neighbours inside it.
    double fInside = 0.0;
    for (uint32_t x = 0; x < 63; ++x)
      fInside += ColumnDelta(t, x, x + 1) / 63.0;
    EXPECT_LE(ColumnDelta(t, 63, 0), 2.0 * fInside + 1.0);
    const bool bNormals = path.find("_n.dds") != std::string::npos || path.find(".norm.") != std::string::npos ||
                          path.find("Waves/") != std::string::npos;
    if (!bNormals)
      continue;
    for (uint32_t y = 0; y < 64; y += 7)
      for (uint32_t x = 0; x < 64; x += 5) {
        const uint8_t* p = t.Texel(x, y);
        const double nx = p[2] / 127.5 - 1.0, ny = p[1] / 127.5 - 1.0, nz = p[0] / 127.5 - 1.0;
        EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0, 0.03);
        EXPECT_GT(nz, 0.5);
      }
  }
}

} // namespace
