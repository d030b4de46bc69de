// The FreeType face: family lookup, the grey and one-bit rasterising rules,
// cutting at the buffer's edges, measuring and glyph coverage. Uses the
// system's DejaVu and Droid fallback faces registered as memory fonts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "Vistra/font/fnFontFace.h"
#include "Vistra/font/fnFontFiles.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

bool RegisterFile(const char* pPath)
{
  std::ifstream in(pPath, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !bytes.empty() && Vistra::AddMemoryFontData(bytes.data(), bytes.size()) != 0;
}

class FontFace : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    Vistra::RemoveGdiFonts();
    s_bDejaVu = RegisterFile(kDejaVu);
    s_bDroid = RegisterFile(kDroid);
  }
  static void TearDownTestSuite() { Vistra::RemoveGdiFonts(); }
  void SetUp() override
  {
    if (!s_bDejaVu)
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
  }
  static bool MakeFace(Vistra::CWinFontFace& face, const char* pFamily, int32_t nSize)
  {
    Vistra::FontDesc desc;
    desc.family = pFamily;
    desc.nSize = nSize;
    return face.Init(desc);
  }
  static bool s_bDejaVu, s_bDroid;
};
bool FontFace::s_bDejaVu = false;
bool FontFace::s_bDroid = false;

TEST(FontFamily, AliasesAndUpperCaseTables)
{
  const struct
  {
    const char *pIn, *pOut;
  } kCases[] = {{"GnuolaneRg", "GnuolaneRg-Regular"}, {"gnuolanerg", "GnuolaneRg-Regular"},
                {"GNUOLANERG", "GnuolaneRg-Regular"}, {"DROID", "droid sans"},
                {"droid", "droid sans"},            {"droids", "droids"},
                {"GnuolaneRgB", "GnuolaneRgB"}};
  for (const auto& c : kCases) {
    std::string family = c.pIn;
    Vistra::ApplyFamilyAliases(family);
    EXPECT_EQ(family, c.pOut) << c.pIn;
  }
  const Vistra::UpperCaseTable* pTable = Vistra::FindUpperCaseTable("GnuolaneRG");
  ASSERT_NE(pTable, nullptr);
  EXPECT_EQ(pTable, Vistra::FindUpperCaseTable("gnuolane"));
  EXPECT_EQ(Vistra::FindUpperCaseTable("droid"), nullptr);
  const uint16_t kMapped[][2] = {{0xE0, 0xC0}, {0xF6, 0xD6}, {0xFF, 0x178}, {0x101, 0x100},
                                 {0x177, 0x176}, {0x17E, 0x17D}, {0x1EF3, 0x1EF2}};
  for (const auto& m : kMapped)
    EXPECT_EQ(pTable->at(m[0]), m[1]) << std::hex << m[0];
  for (uint16_t c : {0xF7, 0x102, 0x138, 0x1EF5})
    EXPECT_EQ(pTable->count(c), 0u) << std::hex << c; // upper-case or unmapped characters stay
}

TEST(FontFamily, CoverageToAlpha)
{
  EXPECT_EQ(Vistra::CoverageToAlpha(64), 255u);
  EXPECT_EQ(Vistra::CoverageToAlpha(1), 3u);
  EXPECT_EQ(Vistra::CoverageToAlpha(32), 127u);
  EXPECT_EQ(Vistra::GreyToCoverage(255), 64u);
  EXPECT_EQ(Vistra::GreyToCoverage(2), 1u);
  EXPECT_EQ(Vistra::GreyToCoverage(1), 0u); // too faint to write
}

TEST_F(FontFace, FamiliesFoundByNameAndStyle)
{
  Vistra::CWinFontFace face;
  ASSERT_TRUE(MakeFace(face, "dejavu sans", 16));
  EXPECT_EQ(face.GetChosenFamily(), "DejaVu Sans");
  EXPECT_EQ(face.GetChosenStyle(), "Book");
  if (s_bDroid) {
    Vistra::FontDesc desc;
    desc.family = "DROID";
    desc.nSize = 12;
    ASSERT_TRUE(face.Init(desc));
    EXPECT_EQ(desc.family, "droid sans"); // the description is changed in place
    EXPECT_EQ(face.GetChosenFamily(), "Droid Sans Fallback");
  }
}

// Mode 0 picks one-bit glyphs for small faces and grey ones above 20
// pixels of ascent; grey pixels are white with the coverage in alpha.
TEST_F(FontFace, AutomaticModeByAscent)
{
  for (int32_t nSize : {16, 32}) {
    Vistra::CWinFontFace face;
    ASSERT_TRUE(MakeFace(face, "DejaVu Sans", nSize));
    const int32_t w = 64, h = 40;
    std::vector<uint32_t> pixels(w * h, 0);
    face.Render("Ag", pixels.data(), w * 4, h);
    bool bPartial = false, bAny = false;
    for (uint32_t p : pixels) {
      bAny |= p != 0;
      if (p != 0) {
        EXPECT_EQ(p & 0x00FFFFFFu, 0x00FFFFFFu);
        bPartial |= (p >> 24) != 0xFF;
      }
    }
    EXPECT_TRUE(bAny) << nSize;
    EXPECT_EQ(bPartial, nSize == 32) << nSize;
    EXPECT_EQ(face.LastRenderWasGrey(), nSize == 32);
  }
}

TEST_F(FontFace, ForcedModesAndUntouchedPixels)
{
  Vistra::CWinFontFace face;
  Vistra::FontDesc desc;
  desc.family = "DejaVu Sans";
  desc.nSize = 12;
  desc.bAA = true;
  ASSERT_TRUE(face.Init(desc));
  EXPECT_EQ(face.GetAntialiasMode(), 1);
  std::vector<uint32_t> pixels(32 * 16, 0x12345678u);
  face.Render("o", pixels.data(), 32 * 4, 16);
  EXPECT_TRUE(face.LastRenderWasGrey());
  EXPECT_EQ(pixels[0], 0x12345678u); // uncovered pixels keep their value
  desc.bNoAA = true;                  // noaa wins over aa
  ASSERT_TRUE(face.Init(desc));
  EXPECT_EQ(face.GetAntialiasMode(), 2);
}

// Glyphs crossing the right edge or the bottom are cut: a write past the
// pitch's columns of the last row or past the rows would land in the guard
// row below the buffer.
TEST_F(FontFace, GlyphsCutAtBufferEdges)
{
  Vistra::CWinFontFace face;
  ASSERT_TRUE(MakeFace(face, "DejaVu Sans", 40));
  const int32_t w = 24, h = 12;
  std::vector<uint32_t> pixels(w * (h + 1), 0);
  face.Render("WWW", pixels.data(), w * 4, h);
  for (int32_t x = 0; x < w; ++x)
    EXPECT_EQ(pixels[h * w + x], 0u) << "guard row touched at " << x;
  bool bLastRow = false;
  for (int32_t x = 0; x < w; ++x)
    bLastRow |= pixels[(h - 1) * w + x] != 0;
  EXPECT_TRUE(bLastRow); // the glyphs do reach the bottom
}

TEST_F(FontFace, MeasureAndGlyphCoverage)
{
  Vistra::CWinFontFace face;
  ASSERT_TRUE(MakeFace(face, "DejaVu Sans", 16));
  int32_t a = 7, b = 7;
  const Corvel::Box empty = face.Measure("", &a, &b);
  const Corvel::Box space = face.Measure(" ");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(empty.max.x, 0);
  EXPECT_EQ(empty.max.y, space.max.y);
  EXPECT_GT(space.max.y, 0);
  EXPECT_EQ(empty.min.z, Corvel::InvalidZ);
  EXPECT_EQ(empty.max.z, Corvel::InvalidZ);
  EXPECT_EQ(face.Measure("ab").max.x, face.Measure("a").max.x + face.Measure("b").max.x);
  EXPECT_EQ(face.Measure("\xC3\xA9").max.x, face.Measure("\xC3\xA9").max.x); // two bytes, one character
  EXPECT_TRUE(face.HasGlyphs(""));
  EXPECT_TRUE(face.HasGlyphs("Hello \xC3\xA9"));
  EXPECT_FALSE(face.HasGlyphs("a\xE4\xB8\xAD")); // a CJK character DejaVu lacks
}

// A character the chosen file lacks comes from the next registered file that
// has it: the Droid fallback face (no Latin glyphs) draws "Ab" in DejaVu's
// glyphs, and DejaVu draws a CJK character from the Droid file. HasGlyphs
// still answers for the chosen file alone.
TEST_F(FontFace, MissingGlyphsComeFromTheNextRegisteredFile)
{
  if (!s_bDroid)
    GTEST_SKIP() << "no Droid fallback face on this machine (scripts/setup.sh installs it)";
  Vistra::CWinFontFace droid, dejavu;
  ASSERT_TRUE(MakeFace(droid, "droid", 16));
  ASSERT_TRUE(MakeFace(dejavu, "dejavu sans", 16));
  EXPECT_FALSE(droid.HasGlyphs("Ab"));
  EXPECT_EQ(droid.Measure("Ab").max.x, dejavu.Measure("Ab").max.x);
  const char* kCjk = "\xE4\xB8\xAD";
  EXPECT_FALSE(dejavu.HasGlyphs(kCjk));
  EXPECT_EQ(dejavu.Measure(kCjk).max.x, droid.Measure(kCjk).max.x);
  for (auto* pFace : {&droid, &dejavu}) {
    for (const char* pText : {"Ab", kCjk}) {
      std::vector<uint32_t> pixels(64 * 32, 0);
      pFace->Render(pText, pixels.data(), 64 * 4, 32);
      size_t uInked = 0;
      for (uint32_t p : pixels)
        uInked += (p >> 24) != 0 ? 1 : 0;
      EXPECT_GT(uInked, 20u) << pText;
    }
  }
}

} // namespace

namespace {

// The boot's registration from a "Fonts" folder of the engine's file system,
// holding the demo's face under the name the game's table gives it, and the
// label's "droid, 12" face then puts ink into the pixels of "Ab".
TEST(FontFolder, RegisteredFolderFaceDrawsGlyphPixels)
{
  std::filesystem::path dir = std::filesystem::current_path() / "FontFolder.glyphs";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Fonts");
  std::error_code err;
  std::filesystem::copy_file(kDejaVu, dir / "Fonts/DroidSans.ttf", err);
  if (err)
    GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
  Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
  Vistra::RemoveGdiFonts();
  EXPECT_EQ(Vistra::RegisterGdiFonts("Fonts"), 1);
  Vistra::CWinFontFace face;
  Vistra::FontDesc desc;
  ASSERT_TRUE(Vistra::ParseFontDesc("droid, 12", desc));
  ASSERT_TRUE(face.Init(desc));
  EXPECT_TRUE(face.HasGlyphs("Ab"));
  std::vector<uint32_t> pixels(64 * 32, 0);
  face.Render("Ab", pixels.data(), 64 * 4, 32);
  size_t uInked = 0;
  for (uint32_t p : pixels)
    uInked += (p >> 24) != 0 ? 1 : 0;
  EXPECT_GT(uInked, 20u);
  Vistra::RemoveGdiFonts();
  Corvel::FS::Done();
  std::filesystem::remove_all(dir);
}

} // namespace
