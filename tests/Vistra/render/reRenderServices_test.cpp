// Small renderer services between scripts and the frame: the light-volume
// meshes, the occlusion surfaces and switch, and the influence overlay
// uploaded through a recorded device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reLightVolumes.h"
#include "Vistra/render/reOcclusionSurfaces.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reTracedBackend.h"

using namespace Vistra;

namespace {

// Every edge of a closed, consistently wound mesh is walked once each way.
bool IsClosedAndConsistent(const LightMesh& mesh)
{
  // Counts directed edges: triangle 0, 1, 2 adds 0 to 1, 1 to 2 and 2 to 0.
  std::map<std::pair<int, int>, int> edges;
  for (size_t t = 0; t < mesh.indices.size(); t += 3)
    for (int k = 0; k < 3; ++k)
      ++edges[{mesh.indices[t + k], mesh.indices[t + (k + 1) % 3]}];
  for (const auto& [edge, n] : edges) {
    auto back = edges.find({edge.second, edge.first});
    // A count above 1 means two neighbours wind the same way or more than two triangles share the
    // edge. A missing reverse edge means a hole.
    if (n != 1 || back == edges.end() || back->second != 1)
      return false;
  }
  return true;
}

float MeshVecLength(const Corvel::Vec3F& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(LightVolumes, CountsAndClosedShapes)
{
  struct
  {
    int32_t nKind;
    size_t uVerts, uTris;
    // A closed mesh of sphere shape has 2V - 4 triangles, which checks the table: 50 gives 96, 182
    // gives 360, 8 gives 12 and 20 gives 36. Kind 0 is open, and kind 3 leaves the mesh empty.
    bool bClosed;
  } cases[] = {{0, 4, 2, false}, {1, 50, 96, true}, {2, 182, 360, true}, {3, 0, 0, false}, {4, 8, 12, true},
               {5, 20, 36, true}};
  for (auto c : cases) {
    LightMesh mesh;
    BuildLightMeshOfKind(mesh, c.nKind);
    EXPECT_EQ(mesh.vertices.size(), c.uVerts) << c.nKind;
    EXPECT_EQ(mesh.TriangleCount(), c.uTris) << c.nKind;
    for (uint16_t i : mesh.indices)
      ASSERT_LT(i, mesh.vertices.size()) << c.nKind;
    if (c.bClosed) {
      EXPECT_TRUE(IsClosedAndConsistent(mesh)) << c.nKind;
    }
  }
}

TEST(LightVolumes, FacetedShapesEncloseTheUnitSphere)
{
  LightMesh sphere;
  BuildLightSphere(sphere);
  // Flat faces cut inside the sphere through their corners, so the corners are pushed out by 1 /
  // cos of the half angle, here about 1.025. Otherwise light near the edge of the volume would be
  // cut off.
  const float fR = 1.0f / std::cos(0.2221441469f);
  for (const Corvel::Vec3F& v : sphere.vertices)
    EXPECT_NEAR(MeshVecLength(v), fR, 1e-4f);
  LightMesh cap;
  BuildLightVolumeMesh(cap, 6);
  const float fCapR = 1.0f / std::cos(0.78539816f / 6.0f);
  // Vertex 0 is left out, as the radius and the positive z are asked of the others only. With 6
  // segments the radius is 1 / cos(0.1309), about 1.0086.
  for (size_t i = 1; i < cap.vertices.size(); ++i) {
    EXPECT_NEAR(MeshVecLength(cap.vertices[i]), fCapR, 1e-4f) << i;
    EXPECT_GT(cap.vertices[i].z, 0.0f);
  }
  LightMesh other;
  BuildLightVolumeMesh(other, 3);
  EXPECT_EQ(other.vertices.size(), 17u);
  EXPECT_EQ(other.TriangleCount(), 30u);
}

// Takes the surfaces as the cullers do, recording the x of each end.
struct CountingSink final : IOcclusionSink
{
  std::vector<std::pair<float, float>> got;
  void AddOcclusionSurface(const float a[3], const float b[3]) override { got.push_back({a[0], b[0]}); }
};

TEST(OcclusionSurfaces, SurfacesReachCullersFromTheSecondVisit)
{
  Pelgin::Var::vistra::UseOcclusionMarkers.Set(1);
  OcclusionSurfaces surfaces;
  // A constant height stands in for the terrain; the sink records x alone, so the value does not
  // matter to the checks.
  surfaces.SetHeightSource([](int32_t, int32_t) { return 250; });
  CountingSink culler;
  surfaces.Add(Corvel::Point(100, 0), Corvel::Point(300, 0, 50));
  // A visit first hands over the list published before, still empty here, and then publishes what
  // was added. The surface therefore arrives one visit late, with 100 and 300 turned into 1.0 and
  // 3.0.
  surfaces.Visit(culler);
  EXPECT_TRUE(culler.got.empty()) << "the first visit hands over the old list";
  surfaces.Visit(culler);
  ASSERT_EQ(culler.got.size(), 1u);
  EXPECT_FLOAT_EQ(culler.got[0].first, 1.0f) << "metres";
  EXPECT_FLOAT_EQ(culler.got[0].second, 3.0f);

  Pelgin::Var::vistra::UseOcclusionMarkers.Set(0);
  // With the markers off, even two visits neither deliver nor publish this surface; the active
  // list keeps the earlier one.
  surfaces.Add(Corvel::Point(0, 0, 0), Corvel::Point(1, 1, 1));
  surfaces.Visit(culler);
  surfaces.Visit(culler);
  EXPECT_EQ(culler.got.size(), 1u) << "markers off: nothing handed over";
  EXPECT_EQ(surfaces.ActiveCount(), 1u) << "nor published";
  Pelgin::Var::vistra::UseOcclusionMarkers.Set(1);
  // Unlike Add, Clear takes effect at once: the very next visit hands over nothing.
  surfaces.Clear();
  surfaces.Visit(culler);
  EXPECT_EQ(culler.got.size(), 1u);
}

struct OverlayTest : ::testing::Test
{
  vd3d::TracingDevice* pTracer = nullptr;
  vd3d::DeviceConfig config;
  std::unique_ptr<RenderDevice> pDevice;
  InfluenceOverlay overlay;
  // A 4 x 4 grid of 0.5, which the range 0 to 1024 turns into byte 128.
  std::vector<float> cells = std::vector<float>(16, 0.5f);

  void SetUp() override
  {
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    // The overlay's texture belongs to the device, so it is released while the device still
    // exists.
    overlay.Release();
    pDevice.reset();
    RenderDevice::SetBackend({});
  }
  bool Upload(int32_t nTextureSize = 8)
  {
    // The resolver stands in for the palette lookup: names starting with p give handle 7, others
    // -1.
    return overlay.Upload(RenderDevice::GetDevice(), nTextureSize, [](const char* p) { return p[0] == 'p' ? 7 : -1; });
  }
  uint8_t Texel(int32_t x, int32_t y)
  {
    vd3d::D3DLOCKED_RECT locked;
    EXPECT_EQ(overlay.GetTexture()->LockRect(0, &locked, nullptr, 0), vd3d::S_OK);
    // One byte per texel. Rows are Pitch bytes apart, which may be more than the width.
    uint8_t u = static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x];
    overlay.GetTexture()->UnlockRect(0);
    return u;
  }
};

TEST_F(OverlayTest, CellBytesOverTheRange)
{
  struct
  {
    float v;
    uint8_t u;
  } cases[] = {{2048 / 1024.0f, 255}, {1024 / 1024.0f, 0}, {1536 / 1024.0f, 128}, {0.0f, 0}, {5.0f, 255}};
  for (auto c : cases)
    EXPECT_EQ(InfluenceOverlay::CellByte(c.v, 1024, 2048), c.u) << c.v;
}

TEST_F(OverlayTest, SameGridUploadsOnceAnotherRangeAgain)
{
  // Cell 5 of a grid four wide is x = 1, y = 1.
  cells[5] = 1.0f;
  overlay.PostCells(cells.data(), 4, "palette", 0, 1024, true, false);
  EXPECT_TRUE(Upload());
  ASSERT_NE(overlay.GetTexture(), nullptr);
  EXPECT_EQ(Texel(1, 1), 255);
  EXPECT_EQ(Texel(0, 0), 128);
  // Four cells across a texture of 8 cover half of it.
  EXPECT_FLOAT_EQ(overlay.GetCoverage(8), 0.5f);
  EXPECT_EQ(overlay.GetPaletteHandle(), 7);
  EXPECT_TRUE(overlay.GetUploadedFlag1());

  overlay.PostCells(cells.data(), 4, "palette", 0, 1024, false, false);
  EXPECT_FALSE(Upload()) << "equal bytes: nothing written";
  EXPECT_FALSE(overlay.GetUploadedFlag1()) << "the flag follows each upload";
  // The cells are the same but the range is twice as wide: 0.5 * 1024 / 2048 * 255 = 63.75,
  // written as 64. So the skip has to compare the bytes and not the cells.
  overlay.PostCells(cells.data(), 4, "palette", 0, 2048, false, false);
  EXPECT_TRUE(Upload());
  EXPECT_EQ(Texel(0, 0), 64);
  EXPECT_EQ(overlay.GetWriteCount(), 2u);
  EXPECT_FALSE(Upload()) << "nothing posted";
}

// Whole blocks of sixteen cells go through the vector path, the rest one by
// one: every texel of a 7 x 7 grid (three blocks and a tail) must equal the
// single-cell answer, for values inside, at and beyond the range, infinities
// and NaN.
TEST_F(OverlayTest, EveryTexelMatchesTheSingleCellAnswer)
{
  const float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {-kInf, kInf, kNaN, -1.0f, 0.0f, 0.25f, 0.4999f, 0.5f, 0.50196f, 1.0f, 1.0001f, 3.0f};
  std::vector<float> grid(49);
  for (size_t i = 0; i < grid.size(); ++i)
    grid[i] = i % 3 == 0 ? special[(i / 3) % 12] : float(i) / 40.0f - 0.1f;
  const int32_t ranges[][2] = {{0, 1024}, {256, 768}, {-2048, 4096}};
  for (const auto& r : ranges) {
    // Starts each range with a new texture, so the skip for equal bytes cannot leave the previous
    // range's texels in place.
    overlay.Release();
    overlay.PostCells(grid.data(), 7, "p", r[0], r[1], false, false);
    ASSERT_TRUE(Upload());
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 7; ++x)
        ASSERT_EQ(Texel(x, y), InfluenceOverlay::CellByte(grid[size_t(y * 7 + x)], r[0], r[1]))
            << "cell " << x << "," << y << " = " << grid[size_t(y * 7 + x)] << " range " << r[0] << ".." << r[1];
  }
}

TEST_F(OverlayTest, RejectedGridsKeepTheTexture)
{
  overlay.PostCells(cells.data(), 4, "p", 0, 1024, false, false);
  ASSERT_TRUE(Upload());
  // Minimum and maximum are equal, which would leave nothing to divide by when scaling.
  overlay.PostCells(cells.data(), 4, "p", 512, 512, false, false);
  EXPECT_FALSE(Upload()) << "an empty range";
  std::vector<float> big(100, 1.0f);
  // 10 x 10 cells do not fit the 8 x 8 texture. The grid is refused whole, and the texel read
  // below is still the old 128.
  overlay.PostCells(big.data(), 10, "p", 0, 1024, false, false);
  EXPECT_FALSE(Upload()) << "larger than the texture";
  EXPECT_EQ(Texel(0, 0), 128);
  overlay.PostCells(cells.data(), 4, "p", 0, 1024, false, false);
  EXPECT_FALSE(Upload(0)) << "an empty texture size with a texture made keeps it";

  // Without a texture, a size of 0 makes none.
  overlay.Release();
  overlay.PostCells(cells.data(), 4, "p", 0, 1024, false, false);
  EXPECT_FALSE(Upload(0));
  EXPECT_EQ(overlay.GetTexture(), nullptr);
}

TEST_F(OverlayTest, ReleasedTextureIsWrittenAgain)
{
  overlay.PostCells(cells.data(), 4, "p", 0, 1024, false, false);
  ASSERT_TRUE(Upload());
  // Release must also forget the bytes last written, or the equal grid posted next would be
  // skipped and the new texture left unfilled.
  overlay.Release();
  overlay.PostCells(cells.data(), 4, "p", 0, 1024, false, false);
  EXPECT_TRUE(Upload()) << "the same bytes go into the new texture";
  EXPECT_EQ(Texel(3, 3), 128);
}

// Changes the skip test must not take for the bytes already written: the
// first cell alone, and two cells whose changes cancel in a weighted sum.
TEST_F(OverlayTest, AChangeInAnyCellIsWritten)
{
  struct
  {
    std::vector<std::pair<int, uint8_t>> changes; // cell, byte
  } cases[] = {{{{0, 200}}}, {{{1, 130}, {2, 127}}}};
  for (const auto& c : cases) {
    overlay.PostCells(cells.data(), 4, "p", 0, 1024, false, false);
    // Puts the base grid in place. The result is not checked, because only the changed grid after
    // it matters.
    Upload();
    std::vector<float> changed = cells;
    for (auto [nCell, uByte] : c.changes)
      changed[size_t(nCell)] = float(uByte) / 255.0f;
    overlay.PostCells(changed.data(), 4, "p", 0, 1024, false, false);
    EXPECT_TRUE(Upload()) << c.changes[0].first;
    for (auto [nCell, uByte] : c.changes)
      EXPECT_EQ(Texel(nCell % 4, nCell / 4), uByte) << nCell;
  }
}

// Script ranges as wide as the integers go are scaled without overflow.
TEST_F(OverlayTest, TheWidestRangeScales)
{
  const int32_t nMin = std::numeric_limits<int32_t>::min(), nMax = std::numeric_limits<int32_t>::max();
  // The width, maximum minus minimum, does not fit an int32_t. The value 0.5 is 512 in range units
  // and lies a hair above the middle, so it scales to just over 127.5 and gives 128.
  EXPECT_EQ(InfluenceOverlay::CellByte(0.5f, nMin, nMax), 128);
  overlay.PostCells(cells.data(), 4, "p", nMin, nMax, false, false);
  EXPECT_TRUE(Upload());
  EXPECT_EQ(Texel(2, 2), 128);
}

} // namespace
