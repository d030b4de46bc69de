// Font ids: description parsing, the id cache, failures answering 0, ids kept
// across a rasterizer switch (placeholders included), the Japanese rule and
// upper-casing. Fonts come from a "Fonts" folder mounted over a temporary
// directory holding the system's DejaVu (and Droid fallback) files.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/testDisk.h"
#include "common/testLogCapture.h"

#include "Corvel/core/crRegKey.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/font/fnFontFiles.h"
#include "Vistra/font/fnStbFontFace.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osRegistry.h"

using namespace Vistra;

namespace {

TEST(FontDescription, ParsesNameSizeAndFlags)
{
  const struct
  {
    const char* pText;
    bool bOk;
    const char* pName;
    int32_t nSize;
    const char* pKey;
  } kCases[] = {
      {"droid, 16", true, "droid", 16, "droid"},
      {"droid,16", true, "droid", 16, "droid"},
      {"Droid, 10, bold, aa", true, "Droid", 10, "droidab"},
      {"x, 12, NOAA", true, "x", 12, "xn"},
      {"x, 12, bolditalic,noaa", true, "x", 12, "xnbi"},
      {"x,  9px, underline strikeout", true, "x", 9, "xus"},
      {"droid 16", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const auto& c : kCases) {
    FontDesc d;
    EXPECT_EQ(ParseFontDescription(c.pText, d), c.bOk) << c.pText;
    if (!c.bOk)
      continue;
    EXPECT_EQ(d.family, c.pName) << c.pText;
    EXPECT_EQ(d.nSize, c.nSize) << c.pText;
    EXPECT_EQ(d.key, c.pKey) << c.pText;
  }
  FontDesc d;
  ASSERT_TRUE(ParseFontDescription("x, 12, noaa", d));
  EXPECT_TRUE(d.bNoAA);
  EXPECT_FALSE(d.bAA); // "noaa" holds "aa" but only sets its own flag
}

class FaceRegistryTest : public ::testing::Test
{
protected:
  std::filesystem::path m_dir;
  std::string m_OldStore;
  // The language as the user's settings keep it, in a settings store of the test's own.
  void StoreLanguage(const char* pName, const char* pLanguage)
  {
    Corvel::CRegKey key;
    ASSERT_EQ(key.Open(Corvel::GetCurrentUserKey(), "Software\\Quillford Games\\FontTest",
                       Corvel::CRegKey::FlagRead | Corvel::CRegKey::FlagWrite),
              nullptr);
    key.SetValue(pName, pLanguage);
  }
  void SetUp() override
  {
    // One folder per test: the test runner may run them side by side.
    m_dir = std::filesystem::current_path() /
            (std::string("FaceRegistry.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "Fonts");
    std::filesystem::create_directories(m_dir / "Common/Fonts");
    std::error_code err;
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                               m_dir / "Common/Fonts/DejaVuSans-Bold.ttf", err);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_dir / "Fonts/DejaVuSans.ttf",
                               err);
    if (err)
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
    std::filesystem::copy_file("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                               m_dir / "Fonts/DroidSans.ttf", err);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::Init(Corvel::CreateTransFS((m_dir.string() + "/").c_str(), disk));
    m_OldStore = Corvel::OS::Registry::GetStorePath();
    Corvel::OS::Registry::SetStorePath((m_dir / "registry.txt").string());
    Corvel::SetAppKeyName("FontTest");
    SetFontRasterizer("stb");
  }
  void TearDown() override
  {
    ClearFontFaces();
    Corvel::OS::Registry::SetStorePath((m_dir / "registry.txt").string());
    Corvel::SetAppKeyName("");
    SetFontRasterizer("stb");
    ClearFontFaces();
    Corvel::OS::Registry::SetStorePath(m_OldStore);
    RemoveGdiFonts();
    if (!m_dir.empty() && std::filesystem::exists(m_dir)) {
      Corvel::FS::Done();
      std::filesystem::remove_all(m_dir);
    }
  }
};

// Id 0 is the first face; "verdana" has no TrueType record and falls back to
// the first one, the regular DejaVu face, though the bold file came first in
// neither folder order. ("droid" would find the system's Droid font.)
TEST_F(FaceRegistryTest, IdsFromDescriptionsAndFailuresAnswerZero)
{
  EXPECT_EQ(GetFontFace("verdana, 16"), 0);
  EXPECT_EQ(GetFontFace("verdana,16"), 1); // another text, another id
  EXPECT_EQ(GetFontFace("verdana, 16"), 0);
  EXPECT_EQ(GetFontFace("no comma"), 0);
  EXPECT_EQ(GetFontFace("no comma"), 0); // tried again, still nothing cached
  EXPECT_EQ(GetFontFaceCount(), 2u);
  auto* pFace = dynamic_cast<CStbFontFace*>(GetFontFaceByID(0));
  ASSERT_NE(pFace, nullptr);
  EXPECT_EQ(pFace->GetFont()->record.m_nStyle, 0);
  EXPECT_EQ(pFace->GetUnitsPerPixel(), 118);
  EXPECT_EQ(GetFontDescription(1), "verdana,16");
  EXPECT_EQ(GetFontDescription(2), "");
  EXPECT_EQ(GetFontDescription(-1), "");
  EXPECT_EQ(GetFontFaceByID(7), nullptr);
  EXPECT_TRUE(AreGlyphsValid(0, ""));
  EXPECT_TRUE(AreGlyphsValid(0, "Latin"));
  EXPECT_FALSE(AreGlyphsValid(0, "\xE3\x81\x82")); // あ
  EXPECT_FALSE(AreGlyphsValid(9, "a"));
}

// A font file whose bytes give no font, or that cannot be read, is named
// in the log by its file with the cause; the good files still load.
TEST_F(FaceRegistryTest, ADamagedFontFileIsNamedByItsFile)
{
  std::string whole = Corvel::Test::ReadDisk(m_dir / "Fonts/DejaVuSans.ttf");
  Corvel::Test::WriteDisk(m_dir / "Fonts/Cut.ttf", whole.substr(0, 3000));
  Corvel::Test::WriteDisk(m_dir / "Common/Fonts/Noise.otf", std::string(700, '\x5a'));
  Corvel::Test::ScopedLogCapture log;
  LoadFontsForLanguage();
  EXPECT_EQ(log.Count("Failed to load font from\n Fonts/Cut.ttf (no font in it could be read)"), 1u) << log.Text();
  EXPECT_EQ(log.Count("Common/Fonts/Noise.otf (no font in it could be read)"), 1u) << log.Text();
  EXPECT_EQ(log.Count("DejaVuSans"), 0u) << "the whole files load";
  EXPECT_GE(GetFontFace("dejavu sans, 20"), 0);
}

TEST_F(FaceRegistryTest, SwitchKeepsIdsAndJapaneseStaysOnTheFreeTypeFace)
{
  ASSERT_EQ(GetFontFace("droid, 16"), 0);
  ASSERT_EQ(GetFontFace("dejavu sans, 20, bold"), 1);
  IFontFace* pBefore = GetFontFaceByID(1);
  SetFontRasterizer("STB");
  EXPECT_EQ(GetFontFaceCount(), 2u);
  EXPECT_NE(GetFontFaceByID(1), nullptr);
  EXPECT_EQ(GetFontFace("dejavu sans, 20, bold"), 1);
  (void)pBefore;
  SetFontRasterizer("windows");
  EXPECT_EQ(GetFontRasterizer(), 1);
  EXPECT_NE(dynamic_cast<CWinFontFace*>(GetFontFaceByID(1)), nullptr);
  EXPECT_EQ(GetFontDescription(1), "dejavu sans, 20, bold");
  SetFontRasterizer("gdi"); // unknown: nothing changes
  EXPECT_EQ(GetFontRasterizer(), 1);
  // The language comes from the user's stored settings (value names in
  // either case), and "English" without one.
  StoreLanguage("language", "Japanese");
  SetFontRasterizer("stb");
  EXPECT_EQ(GetFontRasterizer(), 1);
  SetFontRasterizer(nullptr);
  EXPECT_EQ(GetFontRasterizer(), 1);
  StoreLanguage("Language", "English");
  SetFontRasterizer("stb");
  EXPECT_EQ(GetFontRasterizer(), 0);
  StoreLanguage("Language", "");
  SetFontRasterizer("stb");
  EXPECT_EQ(GetFontRasterizer(), 0) << "an empty value reads as English";
  EXPECT_NE(dynamic_cast<CStbFontFace*>(GetFontFaceByID(0)), nullptr);
}

// A face that can't be made after a switch keeps its id as a placeholder
// answering like id 0, so later ids don't move.
TEST_F(FaceRegistryTest, UnmakeableFaceAfterSwitchKeepsItsId)
{
  ASSERT_EQ(GetFontFace("droid, 16"), 0);
  ASSERT_EQ(GetFontFace("dejavu sans, 12"), 1);
  ASSERT_EQ(GetFontFace("dejavu sans, 14"), 2);
  std::filesystem::remove_all(m_dir / "Fonts");
  std::filesystem::remove_all(m_dir / "Common/Fonts");
  // No game font left: only the system's Droid font, where it is installed,
  // can still make a face.
  SetFontRasterizer("stb");
  EXPECT_EQ(GetFontFaceCount(), 3u);
  EXPECT_EQ(GetFontDescription(2), "dejavu sans, 14");
  if (Corvel::OS::FindSystemFallbackFonts().empty())
    EXPECT_EQ(GetFontFaceByID(1), GetFontFaceByID(0));
  else
    EXPECT_NE(dynamic_cast<CStbFontFace*>(GetFontFaceByID(1)), nullptr);
}

TEST(FontUpperCase, TableOrUnchanged)
{
  EXPECT_EQ(Utf8ToUpper("dejavu sans", "abc \xC3\xA9"), "abc \xC3\xA9");
  EXPECT_EQ(Utf8ToUpper("GnuolaneRg", "abc \xC3\xA9\xC3\xB7"), "ABC \xC3\x89\xC3\xB7");
}

} // namespace
