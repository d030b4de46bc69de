// The demo's shot check: it finds the UI panel's marks in a picture of them,
// not in a world picture, and judges a run by the shots its log names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tools/shotcheck/scPanels.h"

namespace fs = std::filesystem;
using Vistra::vd3d::ImageRGBA;

namespace {

// A sky-blue frame just large enough for the panel (540 x 300 at 560, 320
// from the lower right).
ImageRGBA Frame()
{
  ImageRGBA image;
  image.uWidth = 576;
  image.uHeight = 336;
  image.pixels.resize(size_t(image.uWidth) * image.uHeight * 4);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 0x60;
    image.pixels[i + 1] = 0x90;
    image.pixels[i + 2] = 0xD0;
    image.pixels[i + 3] = 0xFF;
  }
  return image;
}

void Fill(ImageRGBA& image, int x0, int y0, int x1, int y1, uint32_t rgb)
{
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * image.uWidth + size_t(x)) * 4];
      p[0] = uint8_t(rgb >> 16);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb);
    }
}

// The panel's diamond and triangles where ui.lua draws them (as squares: the
// check samples their insides).
void DrawPanel(ImageRGBA& image, bool bDiamond, int nTriangles)
{
  int x0 = int(image.uWidth) - 560, y0 = int(image.uHeight) - 320;
  if (bDiamond)
    Fill(image, x0 + 380, y0 + 180, x0 + 460, y0 + 260, 0xE0C040);
  for (int i = 0; i < nTriangles; ++i)
    Fill(image, x0 + 30 + 60 * i, y0 + 90, x0 + 60 + 60 * i, y0 + 120, 0x30A0F0 + uint32_t(i) * 0x200000);
}

void Save(const ImageRGBA& image, const fs::path& path)
{
  std::string why;
  ASSERT_TRUE(Vistra::vd3d::SaveImage(image, Vistra::vd3d::ImageFileFormat::Png, path.string(), &why)) << why;
}

} // namespace

TEST(ShotCheck, FindsThePanelsMarks)
{
  struct Case
  {
    bool bDiamond;
    int nTriangles;
    const char* pMarks;
  } cases[] = {
      {false, 0, ""},
      {true, 0, "the yellow diamond"},
      {false, 2, ""}, // two blue patches may be sky
      {false, 3, "3 blue triangles"},
      {true, 5, "the yellow diamond, 5 blue triangles"},
  };
  for (const Case& c : cases) {
    ImageRGBA image = Frame();
    DrawPanel(image, c.bDiamond, c.nTriangles);
    EXPECT_EQ(ShotCheck::PanelMarks(image), c.pMarks) << c.bDiamond << " " << c.nTriangles;
  }
  // A frame smaller than the panel shows none of it and reads nothing outside.
  ImageRGBA small = Frame();
  small.uWidth = small.uHeight = 16;
  small.pixels.resize(16 * 16 * 4);
  EXPECT_EQ(ShotCheck::PanelMarks(small), "");
}

TEST(ShotCheck, JudgesTheShotsWrittenAfterThePanelsLeft)
{
  fs::path dir = fs::temp_directory_path() /
                 ("shotcheck-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  ImageRGBA panel = Frame(), world = Frame();
  DrawPanel(panel, true, 5);
  // early.png, named before the panels left, is not read: it need not exist.
  Save(panel, dir / "ui_shapes.png");
  Save(world, dir / "world.png");
  Save(panel, dir / "late.png");
  const std::string before = "written AppData/shots/ui_shapes.png (1 bytes, MD5 x)\n"
                             "written AppData/shots/early.png (1 bytes, MD5 x)\n";
  const std::string off = std::string("[Console] ") + ShotCheck::kPanelsOff + "\n";
  std::string report;
  EXPECT_TRUE(ShotCheck::CheckRun(before + off + "written AppData/shots/world.png (1 bytes, MD5 x)\n", dir.string(),
                                  report))
      << report;
  EXPECT_NE(report.find("1 shots written after the UI panels left, 0 showing them"), std::string::npos) << report;

  report.clear();
  EXPECT_FALSE(ShotCheck::CheckRun(before + off + "written AppData/shots/world.png (1 bytes)\n"
                                                  "written AppData/shots/late.png (1 bytes)\n",
                                   dir.string(), report));
  EXPECT_NE(report.find("late.png shows the UI test panel (the yellow diamond, 5 blue triangles)"), std::string::npos)
      << report;

  // A blind check fails: no panels-off line, or a control shot without the panel.
  report.clear();
  EXPECT_FALSE(ShotCheck::CheckRun(before, dir.string(), report));
  Save(world, dir / "ui_shapes.png");
  report.clear();
  EXPECT_FALSE(ShotCheck::CheckRun(off, dir.string(), report));
  EXPECT_NE(report.find("ui_shapes.png does not show the panel"), std::string::npos) << report;
  fs::remove_all(dir);
}
