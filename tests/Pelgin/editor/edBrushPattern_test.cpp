// Brush patterns: the folder's order, grey reduction of TGA and DDS files,
// tiled sampling and the script's turn and scale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pelgin/editor/edBrushPattern.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdImage.h"
#include "common/testFlatWorld.h"

namespace V = Pelgin::Var::EditorState;
namespace vd3d = Vistra::vd3d;

namespace {

// A w x h TGA whose pixel (x, y) is (r, g, b) = fn(x, y).
template <class Fn>
std::string Tga(uint32_t w, uint32_t h, Fn fn)
{
  // Four bytes a pixel, rows from y = 0 down, so pixel (x, y) starts at byte (y * w + x) * 4.
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t c = fn(x, y);
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      // The colour is unpacked red first and alpha is fixed at 255: 0x010102 becomes the bytes 1,
      // 1, 2, 255.
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
    }
  std::vector<uint8_t> bytes = vd3d::EncodeImage(vd3d::ImageFileFormat::Tga, w, h, 4, rgba.data());
  return std::string(bytes.begin(), bytes.end());
}

// An uncompressed A8R8G8B8 DDS filled with one colour.
std::string Dds(uint32_t w, uint32_t h, uint32_t uArgb)
{
  // The string starts as room for the head, which WriteDdsHead fills in place; the pixels are then
  // appended behind it.
  std::string bytes(vd3d::kDdsHeadBytes, '\0');
  EXPECT_TRUE(vd3d::WriteDdsHead(vd3d::D3DFMT_A8R8G8B8, w, h, 1, false, reinterpret_cast<uint8_t*>(bytes.data())));
  for (uint32_t i = 0; i < w * h; ++i)
    bytes.append(reinterpret_cast<const char*>(&uArgb), 4);
  return bytes;
}

// One value in all three channels, so the grey mean returns it unchanged. Neighbours differ by 3
// along x and by 7 along y, which lets a test tell a wrong pixel or swapped axes: (1, 3) is 24 and
// (5, 3) is 36.
uint32_t Grey(uint32_t x, uint32_t y) { return ((x * 3 + y * 7) & 255) * 0x010101u; }

class BrushPatternTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
  }
  void TearDown() override
  {
    // The script variable outlives the test, so the choice of pattern is taken back here.
    V::BrushPattern.Set(0);
    FlatWorldTest::TearDown();
  }
  static std::string Dir() { return std::string(EDIT::kBrushPatternFolder) + "/"; }
};

// By bytes alone "default.dds" would come last and "DEFAULT.DDS" between the other two, so first
// place shows that the name is matched in either case. "A.tga" precedes "b.tga" although it is
// written later, and the text file is left out.
TEST_F(BrushPatternTest, DefaultComesFirstThenByteOrder)
{
  struct Case { const char* pFolder; const char* pDefault; } const kCases[] = {
      {EDIT::kBrushPatternFolder, "default.dds"}, {"Patterns/Upper", "DEFAULT.DDS"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pDefault);
    std::string dir = std::string(c.pFolder) + "/";
    WriteDisk(dir + "b.tga", Tga(4, 4, Grey));
    WriteDisk(dir + "A.tga", Tga(4, 4, Grey));
    WriteDisk(dir + c.pDefault, Dds(4, 4, 0xFF102030));
    WriteDisk(dir + "notes.txt", "not a pattern");
    std::vector<std::string> paths = EDIT::ListBrushPatterns(c.pFolder);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], dir + c.pDefault);
    EXPECT_EQ(paths[1], dir + "A.tga");
    EXPECT_EQ(paths[2], dir + "b.tga");
    EDIT::BrushPatternList list;
    EDIT::LoadBrushPatterns(list, c.pFolder);
    ASSERT_EQ(list.size(), 3u);
    // (16 + 32 + 48) / 3 = 32 for each of the 4 x 4 pixels.
    EXPECT_EQ(list[0]->pixels, std::vector<uint8_t>(16, uint8_t((0x10 + 0x20 + 0x30) / 3)));
    EXPECT_EQ(list[1]->width, 4u);
  }
}

TEST_F(BrushPatternTest, GreyIsTheTruncatedMeanOfTheChannels)
{
  EDIT::BrushPattern p;
  // The sums are 4 and 764; a third of them is 1.33 and 254.67, so rounding to nearest would give
  // 255 for the second pixel.
  std::string tga = Tga(2, 1, [](uint32_t x, uint32_t) { return x ? 0xFFFFFEu : 0x010102u; });
  // Decode answers null on success and something else on failure.
  ASSERT_EQ(p.Decode(reinterpret_cast<const uint8_t*>(tga.data()), tga.size()), nullptr);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{1, 254}));
}

TEST_F(BrushPatternTest, SamplingTilesTurnsAndScales)
{
  EDIT::BrushPattern p;
  std::string tga = Tga(64, 64, Grey);
  ASSERT_EQ(p.Decode(reinterpret_cast<const uint8_t*>(tga.data()), tga.size()), nullptr);
  EXPECT_EQ(p.Sample(65, 3), int32_t(Grey(1, 3) & 255));
  // Negative positions wrap upwards: -63 + 64 = 1 and -61 + 64 = 3, the same pixel as above. A
  // plain % would keep the minus sign.
  EXPECT_EQ(p.Sample(-63, -61), int32_t(Grey(1, 3) & 255));
  p.scale = 2.0f;  // twice as large: (10, 6) reads pixel (5, 3)
  EXPECT_EQ(p.Sample(10, 6), int32_t(Grey(5, 3) & 255));
  p.scale = 1.0f;
  p.angle = 90.0f;  // u = y, v = -x
  // At (-3, 5) this gives u = 5, v = 3. The cosine of 90 degrees is not exactly 0 in floats, hence
  // the tolerance, which is still below the step of 3 to the next pixel.
  EXPECT_NEAR(p.Sample(-3, 5), int32_t(Grey(5, 3) & 255), 1);
}

TEST_F(BrushPatternTest, EmptyAndOddPatternsStaySafe)
{
  EDIT::BrushPattern failed;
  EXPECT_NE(failed.Load("Common/UI/Editor/TerrainBrushes/missing.tga"), nullptr);
  // Without pixels a sample is 255 at any of the positions tried, after a failed Load as after a
  // failed Decode.
  EXPECT_EQ(failed.Sample(5, 7), 255);
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_NE(failed.Decode(junk, sizeof junk), nullptr);
  EXPECT_EQ(failed.Sample(-9, 0), 255);
  // Three wide: tiling wraps by the size, not by a mask.
  EDIT::BrushPattern odd;
  // The pixels are 10, 110 and 210. Column 5 wraps to 5 - 3 = 2, where a mask of 3 - 1 would give
  // column 0 and the value 10.
  std::string tga = Tga(3, 1, [](uint32_t x, uint32_t) { return (10 + 100 * x) * 0x010101u; });
  ASSERT_EQ(odd.Decode(reinterpret_cast<const uint8_t*>(tga.data()), tga.size()), nullptr);
  EXPECT_EQ(odd.Sample(5, 0), 210);
  EXPECT_EQ(odd.Sample(-1, 4), 210);
  // A scale of 0 cannot be divided by; the result is the 255 of an empty pattern and not one of
  // the three pixels.
  odd.scale = 0.0f;
  EXPECT_EQ(odd.Sample(1, 1), 255);
}

TEST_F(BrushPatternTest, ScriptTurnAndScaleReachOnlyTheCurrentPattern)
{
  // Both files must exist before the editor is made, since its list is counted below without a
  // Reload.
  WriteDisk(Dir() + "default.dds", Dds(4, 4, 0xFFFFFFFF));
  WriteDisk(Dir() + "A.tga", Tga(4, 4, Grey));
  Corvel::RCPtr<EDIT::IEditor> pEditor = EDIT::CreateEditor();
  pEditor->Activate();
  EDIT::RegisterEditorLua(L);
  EDIT::Editor& ed = *EDIT::g_pEditor;
  ASSERT_EQ(ed.GetPatterns().size(), 2u);
  // The variable counts from 1, so 2 means GetPatterns()[1] and 0 means no pattern.
  V::BrushPattern.Set(2);
  // The scale is given in percent: 200 becomes the factor 2.0.
  EXPECT_EQ(Results("return editor.SetPatternsAngleScale(90, 200)"), "");
  EXPECT_EQ(ed.GetPatterns()[1]->angle, 90.0f);
  EXPECT_EQ(ed.GetPatterns()[1]->scale, 2.0f);
  EXPECT_EQ(ed.GetPatterns()[0]->scale, 1.0f);
  EXPECT_EQ(ed.GetPatternAngle(), 90);
  EXPECT_EQ(ed.GetPatternScale(), 200);
  // No pattern at 0: the editor keeps the values for the next Reload.
  V::BrushPattern.Set(0);
  EXPECT_EQ(Results("editor.SetPatternsAngleScale(45, 50)"), "");
  EXPECT_EQ(ed.GetPatterns()[0]->angle, 0.0f);
  V::BrushPattern.Set(1);
  // Reload hands the kept 45 degrees and 50 percent to the pattern that is now current.
  ed.Reload(false);
  EXPECT_EQ(ed.GetPatterns()[0]->angle, 45.0f);
  EXPECT_EQ(ed.GetPatterns()[0]->scale, 0.5f);
  pEditor->Deactivate();
}

} // namespace
