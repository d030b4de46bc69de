// Mouse cursors: hotspot side images and their names, the transparency mask
// and colour bytes of the two-colour form, the system cursor's build cache,
// and the renderer cursor's quad, hotspot reuse and activity gate.
#include <filesystem>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osCursor.h"
#include "Vistra/ui/uiCursor.h"
#include "common/testDisk.h"
#include "common/testImageFiles.h"
#include "common/testTextureStore.h"

#include <gtest/gtest.h>

using namespace Vistra;

namespace {

using Pixels = std::vector<std::pair<uint32_t, uint32_t>>;

// An 8 x 6 image, black except for the white pixels listed.
std::vector<uint8_t> SideImage(const Pixels& white)
{
  // White and black pixels here share alpha 255, so the colour alone tells them apart.
  return TestImages::MakeTga(8, 6, 32, [&white](uint32_t x, uint32_t y) -> uint32_t {
    for (const auto& p : white)
      if (p.first == x && p.second == y)
        return 0xFFFFFFFFu;
    return 0xFF000000u;
  });
}

// The activity test is installed as a plain function pointer, which cannot capture state, so the
// answer lives in a global. A test may leave it false; RendererCursor::SetUp sets it back to true.
bool g_bActive = true;
bool ActiveForTest() { return g_bActive; }

} // namespace

struct CursorFiles : ::testing::Test
{
  std::filesystem::path dir;
  void SetUp() override
  {
    const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries the test's name, so tests of this fixture run in parallel do not
    // overwrite one another's files. It is emptied first because an aborted run may have left
    // files, which would spoil the checks for a missing side file.
    dir = std::filesystem::current_path() / (std::string("ui_cursor.") + pTest->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    // Relative names such as ui/cursor.tga are looked up below dir, the same place Write puts
    // them.
    Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
  }
  void TearDown() override
  {
    // The file system is shut down first, while the folder it is rooted in still exists.
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    std::filesystem::create_directories((dir / name).parent_path());
    Corvel::Test::WriteDisk(dir / name, std::string(bytes.begin(), bytes.end()));
  }
  static std::pair<uint32_t, uint32_t> Hotspot(const char* pImage)
  {
    // 99 lies outside the small images used here, so an expected (0, 0) shows that the call wrote
    // both values, even when it found no file.
    uint32_t x = 99, y = 99;
    GetCursorHotspot(pImage, x, y);
    return {x, y};
  }
};

TEST(CursorNames, SideFileReplacesOnlyLowerCaseTgaAndDds)
{
  // The extension is matched with its dot and its case: "tga" alone and ".TGA" come back
  // unchanged, as does an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"Common/ui/cursor.tga", "Common/ui/cursor.hotspot"},
      {"ui/hand.dds", "ui/hand.hotspot"},
      {"cursor.TGA", "cursor.TGA"},
      {"ui/arrow.png", "ui/arrow.png"},
      {"tga", "tga"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetHotspotFileName(c.first), c.second) << c.first;
}

TEST_F(CursorFiles, HotspotIsTheAverageOfTheColouredPixels)
{
  struct Case
  {
    Pixels white;
    std::pair<uint32_t, uint32_t> expected;
  };
  // The average is taken per axis and rounded down. For the third case x is (7 + 0 + 4) / 3 =
  // 3.67, giving 3, and y is (0 + 5 + 2) / 3 = 2.33, giving 2. With no coloured pixel the result
  // is (0, 0).
  const Case cases[] = {
      {{{5, 3}}, {5, 3}},
      {{{0, 0}, {3, 3}}, {1, 1}},
      {{{7, 0}, {0, 5}, {4, 2}}, {3, 2}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) {
    // The cases overwrite one file, so GetCursorHotspot has to read it again on each call;
    // remembering the result by name would fail the second case.
    Write("ui/cursor.hotspot", SideImage(c.white));
    EXPECT_EQ(Hotspot("ui/cursor.tga"), c.expected) << c.white.size() << " pixels";
  }
}

TEST_F(CursorFiles, HotspotEdgeFiles)
{
  EXPECT_EQ(Hotspot("ui/none.tga"), std::make_pair(0u, 0u)) << "missing side file";
  Write("ui/bad.hotspot", {1, 2, 3, 4, 5});
  EXPECT_EQ(Hotspot("ui/bad.dds"), std::make_pair(0u, 0u)) << "unreadable side file";
  // Upper-case extension: the image is its own side file; alpha does not count.
  Write("ui/cursor.TGA", TestImages::MakeTga(8, 8, 32, [](uint32_t x, uint32_t y) -> uint32_t {
          // The single green pixel has alpha 0 while the black ones are opaque, so a search by
          // alpha would not find (6, 2).
          return x == 6 && y == 2 ? 0x0000FF00u : 0xFF000000u;
        }));
  EXPECT_EQ(Hotspot("ui/cursor.TGA"), std::make_pair(6u, 2u));
}

TEST(CursorMask, TransparentBitsAndSizeLimit)
{
  std::vector<uint32_t> pixels(32 * 32, 0xFF000000u);
  pixels[0] = 0x7FFFFFFFu;       // (0, 0) alpha 127: clear
  pixels[1] = 0x80FFFFFFu;       // (1, 0) alpha 128: opaque
  // A row of 32 pixels takes 4 bytes, with the leftmost pixel in the highest bit. Pixel (9, 2) is
  // therefore in byte 2 * 4 + 9 / 8 = 9, at bit 7 - 1 = 6, which is 0x40.
  pixels[2 * 32 + 9] = 0x00000000u; // (9, 2)
  std::vector<uint8_t> mask;
  ASSERT_TRUE(CreateAlphaMask(pixels.data(), 32, 32, mask));
  ASSERT_EQ(mask.size(), 128u);
  EXPECT_EQ(mask[0], 0x80);
  EXPECT_EQ(mask[2 * 4 + 1], 0x40);
  // Counting the set bits proves that no other pixel is marked, in particular not (1, 0), whose
  // alpha of 128 is just enough to be opaque.
  size_t uSet = 0;
  for (uint8_t b : mask)
    uSet += size_t(__builtin_popcount(b));
  EXPECT_EQ(uSet, 2u);

  // One buffer, large enough for the widest call, serves the three sizes. Its pixels are all
  // transparent, so 256 x 32 gives 8192 bits, or 1024 bytes.
  std::vector<uint32_t> wide(272 * 32, 0);
  EXPECT_TRUE(CreateAlphaMask(wide.data(), 256, 32, mask));
  EXPECT_EQ(mask.size(), 1024u);
  EXPECT_FALSE(CreateAlphaMask(wide.data(), 272, 32, mask));
  // Rows pad to 16 bits: 17 pixels take 4 bytes, the padding left clear.
  ASSERT_TRUE(CreateAlphaMask(wide.data(), 17, 2, mask));
  // Two rows of 4 bytes. The 17th pixel is the top bit of the third byte, and the 15 bits after it
  // are padding.
  ASSERT_EQ(mask.size(), 8u);
  EXPECT_EQ(mask[2], 0x80);
  EXPECT_EQ(mask[3], 0x00);
}

TEST(CursorMask, PackKeepsBlueGreenRed)
{
  // Alpha, the highest byte, is dropped and the rest is written from the lowest byte up:
  // 0x11223344 becomes 44 33 22.
  const uint32_t pixels[2] = {0x11223344u, 0xAABBCCDDu};
  EXPECT_EQ(PackRGB24(pixels, 2, 1), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0xDD, 0xCC, 0xBB}));
}

TEST_F(CursorFiles, FailedSystemBuildsAreNotCached)
{
  WINCursor cursor;
  cursor.SetImage("ui/missing.tga");
  cursor.Update();
  EXPECT_EQ(cursor.GetCurrent(), nullptr);
  cursor.SetImage("ui/missing.tga");
  cursor.Update();
  // Setting the same missing name again starts a second build, so an image that turns up later can
  // still be loaded.
  EXPECT_EQ(cursor.GetBuildCount(), 2u);
  EXPECT_EQ(cursor.GetCacheSize(), 0u);
  cursor.Update(); // nothing pending: no build
  EXPECT_EQ(cursor.GetBuildCount(), 2u);
  cursor.Free();
}

struct RendererCursor : CursorFiles
{
  // Declared before the cursor so that it is destroyed after it: the cursor is given a pointer to
  // this manager.
  TestImages::ManagerFixture textures;
  DXCursor cursor;
  void SetUp() override
  {
    CursorFiles::SetUp();
    g_bActive = true;
    SetCursorActivityTest(&ActiveForTest);
    cursor.SetTextureManager(&textures.manager);
  }
  void TearDown() override
  {
    // The activity test is global state and would otherwise stay in force for later tests.
    SetCursorActivityTest(nullptr);
    CursorFiles::TearDown();
  }
};

TEST_F(RendererCursor, QuadPutsTheHotspotPixelOnTheMouse)
{
  Write("ui/cursor.hotspot", SideImage({{5, 3}}));
  cursor.SetImage("ui/cursor.tga");
  cursor.Update();
  ASSERT_EQ(cursor.GetHotspotX(), 5u);
  CursorVertex quad[6];
  // With the hotspot at (5, 3), the left edge is 100 - 5 = 95 and the top is 50 - 3 = 47. Adding
  // the size of 16 x 8 gives the bottom-right corner, (111, 55).
  cursor.BuildQuad(100, 50, 16, 8, quad);
  EXPECT_FLOAT_EQ(quad[5].x, 95.0f); // top-left, texture (0, 0)
  EXPECT_FLOAT_EQ(quad[5].y, 47.0f);
  EXPECT_FLOAT_EQ(quad[5].u, 0.0f);
  EXPECT_FLOAT_EQ(quad[2].x, 111.0f); // bottom-right, texture (1, 1)
  EXPECT_FLOAT_EQ(quad[2].y, 55.0f);
  EXPECT_FLOAT_EQ(quad[2].v, 1.0f);
  for (const CursorVertex& v : quad)
    EXPECT_EQ(v.rhw, 1.0f);
}

TEST_F(RendererCursor, SameImageKeepsItsHotspot)
{
  Write("ui/cursor.hotspot", SideImage({{5, 3}}));
  cursor.SetImage("ui/cursor.tga");
  cursor.Update();
  cursor.SetImage("ui/cursor.tga");
  cursor.Update();
  EXPECT_EQ(cursor.GetHotspotReads(), 1u);
  cursor.SetImage("ui/other.tga");
  cursor.Update();
  EXPECT_EQ(cursor.GetHotspotReads(), 2u);
  // The 5 from the first image must not survive: an image without a side file resets the hotspot
  // to zero.
  EXPECT_EQ(cursor.GetHotspotX(), 0u) << "no side file";
}

TEST_F(RendererCursor, NotDrawnWhileInactiveAndThePendingImageWaits)
{
  // The cursor is active here, so the missing image is the only reason for not drawing.
  cursor.Update();
  EXPECT_EQ(cursor.GetDrawCount(), 0u) << "no image yet";
  g_bActive = false;
  cursor.SetImage("ui/cursor.tga");
  cursor.Update();
  EXPECT_EQ(cursor.GetDrawCount(), 0u);
  EXPECT_EQ(cursor.GetTexture(), -1) << "taken only when drawn";
  g_bActive = true;
  // SetImage is not called again, so this draw proves that the name set while inactive was kept.
  cursor.Update();
  EXPECT_EQ(cursor.GetDrawCount(), 1u);
  EXPECT_GE(cursor.GetTexture(), 0);
}

// On a real display (ctest runs this under xvfb-run when it exists): the
// image becomes an SDL colour cursor with its hotspot, built once and then
// taken from the cache; the masked path makes a cursor as well.
TEST_F(CursorFiles, SystemColourCursorUnderADisplay)
{
  if (!Corvel::OS::Cursor::HasSystemCursors())
    GTEST_SKIP() << "no display with system cursors (the xvfb-run test covers it)";
  Write("ui/cursor.tga", TestImages::MakeTga(32, 32, 32, [](uint32_t x, uint32_t y) -> uint32_t {
          // Only the top-left quarter is opaque, so the image has both visible and transparent
          // parts.
          return x < 16 && y < 16 ? 0xFFFFFFFFu : 0x00000000u;
        }));
  Write("ui/cursor.hotspot", SideImage({{5, 3}}));
  WINCursor cursor;
  cursor.SetImage("ui/cursor.tga");
  cursor.Update();
  EXPECT_NE(cursor.GetCurrent(), nullptr);
  void* pFirst = cursor.GetCurrent();
  cursor.SetImage("ui/cursor.tga");
  cursor.Update();
  EXPECT_EQ(cursor.GetCurrent(), pFirst);
  EXPECT_EQ(cursor.GetBuildCount(), 1u) << "the second time from the cache";
  EXPECT_EQ(cursor.GetCacheSize(), 1u);
  cursor.Free();
  // At one bit per pixel a row of 32 takes 4 bytes, so both planes hold 128 bytes.
  std::vector<uint8_t> data(4 * 32, 0), mask(4 * 32, 0xFF);
  void* pMasked = Corvel::OS::Cursor::CreateMonochrome(data.data(), mask.data(), 32, 32, 5, 3);
  EXPECT_NE(pMasked, nullptr);
  // This cursor was made directly, outside the cache of WINCursor, so the test has to free it
  // itself.
  Corvel::OS::Cursor::Free(pMasked);
}
