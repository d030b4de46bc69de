// The stb_truetype face: metrics, font choice (the "droid sans" fallback
// first), measuring with a left overhang, coverage against stb_truetype's own
// glyph bitmaps, cutting at the buffer's edge and glyph coverage. Uses the
// system's DejaVu Sans files.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "Corvel/os/osFile.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/font/fnStbFontFace.h"
#include "Vistra/font/fnTrueTypeFonts.h"

using namespace Vistra;

namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::vector<uint8_t> ReadFile(const char* pPath)
{
  std::ifstream in(pPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t Be(const std::vector<uint8_t>& b, size_t at, int n)
{
  uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | b[at + size_t(i)];
  return v;
}

// Renames the Macintosh full name record (id 4) in place; the new name must
// not be longer than the old one.
bool PatchMacFullName(std::vector<uint8_t>& b, const std::string& name)
{
  uint32_t nTables = Be(b, 4, 2);
  for (uint32_t t = 0; t < nTables; ++t) {
    size_t rec = 12 + 16 * t;
    if (Be(b, rec, 4) != 0x6E616D65u) // 'name'
      continue;
    size_t table = Be(b, rec + 8, 4);
    uint32_t nCount = Be(b, table + 2, 2), nStrings = Be(b, table + 4, 2);
    for (uint32_t i = 0; i < nCount; ++i) {
      size_t r = table + 6 + 12 * i;
      if (Be(b, r, 2) != 1 || Be(b, r + 2, 2) != 0 || Be(b, r + 4, 2) != 0 || Be(b, r + 6, 2) != 4)
        continue;
      if (Be(b, r + 8, 2) < name.size())
        return false;
      b[r + 8] = uint8_t(name.size() >> 8);
      b[r + 9] = uint8_t(name.size());
      std::copy(name.begin(), name.end(), b.begin() + long(table + nStrings + Be(b, r + 10, 2)));
      return true;
    }
  }
  return false;
}

class StbFontFace : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ClearTrueTypeFonts();
    if (ReadFile(kRegular).empty() || ReadFile(kBold).empty())
      GTEST_SKIP() << "DejaVu Sans is not installed";
    ASSERT_EQ(AddTrueTypeFontFile(ReadFile(kRegular)), 1);
    ASSERT_EQ(AddTrueTypeFontFile(ReadFile(kBold)), 1);
  }
  void TearDown() override
  {
    ClearTrueTypeFonts();
    Pelgin::Var::vistra::STBTTSubpixel.Set(1);
  }
  static CStbFontFace Make(const char* pFamily, int32_t nSize, bool bBold = false)
  {
    FontDesc desc;
    desc.family = pFamily;
    desc.nSize = nSize;
    desc.bBold = bBold;
    CStbFontFace face;
    EXPECT_TRUE(face.Init(desc));
    return face;
  }
};

} // namespace

TEST_F(StbFontFace, MetricsInWholePixels)
{
  for (int32_t nSize : {16, 0, 128}) {
    CStbFontFace face = Make("dejavu sans", nSize);
    EXPECT_EQ(face.GetUnitsPerPixel(), 118) << nSize;
    EXPECT_EQ(face.GetHalfUnit(), 59) << nSize;
    EXPECT_EQ(face.GetBaseline(), 17) << nSize;
    EXPECT_EQ(face.GetLineHeight(), 22) << nSize;
    EXPECT_EQ(face.Measure("Hello").max.y, 22) << nSize;
  }
  EXPECT_EQ(Make("dejavu sans", 16).Measure("").max.x, 0);
}

TEST_F(StbFontFace, ChoosesByNameAndStyle)
{
  const auto& fonts = GetTrueTypeFonts();
  EXPECT_EQ(Make("dejavu sans", 16).GetFont(), fonts[0].get());
  EXPECT_EQ(Make("DejaVu Sans", 16, true).GetFont(), fonts[1].get());
  EXPECT_EQ(Make("no such font", 16).GetFont(), fonts[0].get()) << "the first record is the fallback";
  FontDesc desc;
  desc.family = "dejavu sans";
  desc.nSize = 16;
  ClearTrueTypeFonts();
  CStbFontFace none;
  EXPECT_FALSE(none.Init(desc)) << "no TrueType font at all";
}

TEST_F(StbFontFace, RegularDroidSansLeadsTheList)
{
  std::vector<uint8_t> bytes = ReadFile(kRegular);
  ASSERT_TRUE(PatchMacFullName(bytes, "Droid Sans"));
  ASSERT_EQ(AddTrueTypeFontFile(bytes), 1);
  const auto& fonts = GetTrueTypeFonts();
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0]->record.m_strFullName, "droid sans");
  EXPECT_EQ(fonts[1]->record.m_strFullName, "dejavu sans bold");
  EXPECT_EQ(fonts[2]->record.m_strFullName, "dejavu sans") << "the former first moved to the end";
  EXPECT_EQ(fonts[1]->record.m_strShortName, "dejavu");
  EXPECT_EQ(fonts[1]->record.m_nStyle, 1);
  EXPECT_EQ(Make("droid", 16).GetFont(), fonts[0].get());
}

TEST_F(StbFontFace, NegativeFirstBearingMovesTheLineRight)
{
  CStbFontFace face = Make("dejavu sans", 100);
  int32_t nLeft = 0, nRight = 0;
  Corvel::Box box = face.Measure("j", &nLeft, &nRight);
  EXPECT_LT(nLeft, 0);
  std::vector<uint32_t> pixels(size_t(box.max.x) * size_t(box.max.y), 0);
  face.Render("j", pixels.data(), box.max.x * 4, box.max.y);
  bool bInkAtZero = false;
  for (int32_t y = 0; y < box.max.y; ++y)
    bInkAtZero |= (pixels[size_t(y * box.max.x)] >> 24) != 0;
  EXPECT_TRUE(bInkAtZero) << "the hook starts at column 0, not left of it";
}

TEST_F(StbFontFace, CoverageMatchesTheRasteriserOnWholePixels)
{
  Pelgin::Var::vistra::STBTTSubpixel.Set(0);
  CStbFontFace face = Make("dejavu sans", 16);
  const stbtt_fontinfo& info = face.GetFont()->info;
  float fScale = 1.0f / float(face.GetUnitsPerPixel());
  for (int nCode : {'A', 'g', 'W'}) {
    int w = 0, h = 0, xo = 0, yo = 0;
    unsigned char* pRef = stbtt_GetCodepointBitmap(&info, fScale, fScale, nCode, &w, &h, &xo, &yo);
    int nAdvance = 0, nLsb = 0;
    stbtt_GetCodepointHMetrics(&info, nCode, &nAdvance, &nLsb);
    int32_t nColumn = std::max(0, nLsb) / face.GetUnitsPerPixel();
    std::vector<uint32_t> pixels(64 * 32, 0);
    char text[2] = {char(nCode), 0};
    face.Render(text, pixels.data(), 64 * 4, 32);
    int nWorst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int32_t py = face.GetBaseline() + yo + y, px = nColumn + x;
        int nGot = int(pixels[size_t(py * 64 + px)] >> 24);
        nWorst = std::max(nWorst, std::abs(nGot - int(pRef[y * w + x])));
      }
    EXPECT_LE(nWorst, 1) << char(nCode);
    stbtt_FreeBitmap(pRef, nullptr);
  }
}

TEST_F(StbFontFace, NarrowBufferCutsAtItsEdge)
{
  CStbFontFace face = Make("dejavu sans", 16);
  ASSERT_GT(face.Measure("Hello world").max.x, 10);
  // Exactly 10 x 12: ASan sees any write past a row or below the last one.
  std::vector<uint32_t> pixels(10 * 12, 0);
  face.Render("Hello world", pixels.data(), 10 * 4, 12);
  bool bInkAtEdge = false;
  for (int y = 0; y < 12; ++y)
    bInkAtEdge |= (pixels[size_t(y * 10 + 9)] >> 24) != 0;
  EXPECT_TRUE(bInkAtEdge);
}

TEST_F(StbFontFace, SubpixelOffWidensNoGlyph)
{
  CStbFontFace face = Make("dejavu sans", 16);
  Pelgin::Var::vistra::STBTTSubpixel.Set(0);
  int32_t nWhole = face.Measure("ll").max.x;
  Pelgin::Var::vistra::STBTTSubpixel.Set(1);
  int32_t nSub = face.Measure("ll").max.x;
  EXPECT_LE(nWhole, nSub);
  // On whole pixels both l's have the same ink, column for column.
  Pelgin::Var::vistra::STBTTSubpixel.Set(0);
  std::vector<uint32_t> one(32 * 22, 0), two(32 * 22, 0);
  face.Render("l", one.data(), 32 * 4, 22);
  face.Render("ll", two.data(), 32 * 4, 22);
  int nAdvance = 0, nLsb = 0;
  stbtt_GetCodepointHMetrics(&face.GetFont()->info, 'l', &nAdvance, &nLsb);
  int32_t nStep = (nAdvance + nLsb) / face.GetUnitsPerPixel() - nLsb / face.GetUnitsPerPixel();
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x + nStep < 32; ++x)
      if ((one[size_t(y * 32 + x)] >> 24) != 0) {
        EXPECT_EQ(two[size_t(y * 32 + x + nStep)] >> 24, one[size_t(y * 32 + x)] >> 24) << x << "," << y;
      }
}

TEST_F(StbFontFace, GlyphCoverage)
{
  CStbFontFace face = Make("dejavu sans", 16);
  EXPECT_TRUE(face.HasGlyphs(""));
  EXPECT_TRUE(face.HasGlyphs("Hello, world!"));
  EXPECT_FALSE(face.HasGlyphs("a\xE3\x81\x82")); // あ
}

namespace {

void PutBe(std::vector<uint8_t>& b, size_t at, uint32_t v, int n)
{
  for (int i = 0; i < n; ++i)
    b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

// A minimal font stb_truetype accepts, named "Tiny Font"; head comes last so
// that cutting the file cuts it.
struct TinyFont
{
  std::vector<uint8_t> bytes;
  std::vector<size_t> records; // directory record of each table, in the order below

  TinyFont()
  {
    std::vector<uint8_t> cmap(12, 0), name(6 + 12 + 9, 0), maxp(6, 0), hhea(36, 0), hmtx(4, 0), loca(4, 0),
        head(54, 0);
    PutBe(cmap, 2, 1, 2); // one encoding record: Unicode, at offset 12
    PutBe(cmap, 4 + 2, 3, 2);
    PutBe(cmap, 4 + 4, 12, 4);
    PutBe(name, 2, 1, 2);  // one record: Macintosh, Roman, English full name
    PutBe(name, 4, 18, 2); // its strings start after the record
    PutBe(name, 6 + 0, 1, 2);
    PutBe(name, 6 + 6, 4, 2);
    PutBe(name, 6 + 8, 9, 2);
    std::memcpy(name.data() + 18, "Tiny Font", 9);
    PutBe(maxp, 4, 1, 2);
    PutBe(hhea, 34, 1, 2);
    const std::pair<const char*, std::vector<uint8_t>*> tables[] = {
        {"cmap", &cmap}, {"name", &name}, {"maxp", &maxp}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"glyf", &loca}, {"head", &head}};
    bytes.assign(12 + 16 * std::size(tables), 0);
    PutBe(bytes, 0, 0x00010000u, 4);
    PutBe(bytes, 4, uint32_t(std::size(tables)), 2);
    size_t rec = 12;
    for (const auto& [tag, data] : tables) {
      std::memcpy(bytes.data() + rec, tag, 4);
      PutBe(bytes, rec + 8, uint32_t(bytes.size()), 4);
      PutBe(bytes, rec + 12, uint32_t(data->size()), 4);
      records.push_back(rec);
      bytes.insert(bytes.end(), data->begin(), data->end());
      rec += 16;
    }
  }
  // Points table t's directory record somewhere else.
  TinyFont& Move(size_t t, uint32_t uOffset)
  {
    PutBe(bytes, records[t] + 8, uOffset, 4);
    return *this;
  }
};

// A vector exactly as long as its bytes, so reading past them is caught.
std::vector<uint8_t> Exact(const std::vector<uint8_t>& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

} // namespace

// Damaged font files are skipped; none of them may lead the reader past the file.
TEST(TrueTypeFontFile, DamagedFilesAreSkippedWithoutReadingPastThem)
{
  ClearTrueTypeFonts();
  ASSERT_EQ(AddTrueTypeFontFile(TinyFont().bytes), 1);
  EXPECT_EQ(GetTrueTypeFonts().front()->record.m_strFullName, "tiny font");
  ClearTrueTypeFonts();

  std::vector<uint8_t> collection(12, 0); // "ttcf" claiming three fonts, without their offsets
  std::memcpy(collection.data(), "ttcf", 4);
  PutBe(collection, 4, 0x00010000u, 4);
  PutBe(collection, 8, 3, 4);
  std::vector<uint8_t> directory(12, 0); // 40 tables listed, none there
  PutBe(directory, 0, 0x00010000u, 4);
  PutBe(directory, 4, 40, 2);
  const size_t uSize = TinyFont().bytes.size();
  std::vector<uint8_t> cutHead = TinyFont().bytes;
  cutHead.resize(uSize - 10);
  std::vector<uint8_t> nameOut = TinyFont().bytes; // the full name's string runs off the end
  PutBe(nameOut, Be(nameOut, TinyFont().records[1] + 8, 4) + 6 + 10, 0xFFF0, 2);
  const struct { const char* pWhat; std::vector<uint8_t> bytes; } kCases[] = {
      {"collection offsets", collection},
      {"table directory", directory},
      {"cmap past the end", TinyFont().Move(0, uint32_t(uSize)).bytes},
      {"hhea past the end", TinyFont().Move(3, uint32_t(uSize)).bytes},
      {"head cut short", cutHead},
      {"name string past the end", nameOut},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AddTrueTypeFontFile(Exact(c.bytes)), 0) << c.pWhat;
    ClearTrueTypeFonts();
  }
}

// Glyph-time structures reached through 32-bit offsets: a loca entry past the
// end, and a compound glyph naming itself (the reader would recurse without
// end), are refused when the font registers.
TEST(TrueTypeFontFile, GlyphDataIsCheckedAtRegistration)
{
  ClearTrueTypeFonts();
  TinyFont tiny;
  std::vector<uint8_t> locaOut = tiny.bytes;
  PutBe(locaOut, Be(locaOut, tiny.records[5] + 8, 4) + 2, 0xFFFF, 2); // glyph 0 ends 128 KB on
  EXPECT_EQ(AddTrueTypeFontFile(Exact(locaOut)), 0);
  // Found by the font fuzzer: a simple glyph of thousands of contours read
  // from the table directory, its last contour one off-curve point; drawing
  // it read past the reader's outline array.
  const std::string lone = std::string(VERDANO_SOURCE_DIR) + "/tests/Vistra/font/fixtures/lone-off-curve-point.ttf";
  EXPECT_EQ(AddTrueTypeFontFile(ReadFile(lone.c_str())), 0);
  // Also found by it: a cmap subtable offset that wraps the reader's sum
  // below zero, which the check then read from before the file.
  const std::string wraps = std::string(VERDANO_SOURCE_DIR) + "/tests/Vistra/font/fixtures/cmap-offset-wraps.ttf";
  EXPECT_EQ(AddTrueTypeFontFile(ReadFile(wraps.c_str())), 0);

  std::vector<uint8_t> dejavu = ReadFile(kRegular);
  if (dejavu.empty())
    GTEST_SKIP() << "DejaVu Sans is not installed";
  EXPECT_EQ(AddTrueTypeFontFile(dejavu), 1);
  ClearTrueTypeFonts();
  stbtt_fontinfo info{};
  ASSERT_TRUE(stbtt_InitFont(&info, dejavu.data(), 0));
  const int nGlyph = stbtt_FindGlyphIndex(&info, 0x1E09); // c with cedilla and acute: a compound glyph
  const int nEntry = info.indexToLocFormat ? 4 : 2;
  const size_t uLoca = size_t(info.loca) + size_t(nGlyph) * size_t(nEntry);
  const size_t uGlyph = size_t(info.glyf) + Be(dejavu, uLoca, nEntry) * (nEntry == 2 ? 2u : 1u);
  ASSERT_LT(int16_t(Be(dejavu, uGlyph, 2)), 0);
  PutBe(dejavu, uGlyph + 12, uint32_t(nGlyph), 2); // its first component is itself
  EXPECT_EQ(AddTrueTypeFontFile(dejavu), 0);
  ClearTrueTypeFonts();
}

// Found by the font fuzzer: a glyph box of thousands of pixels a side (the
// whole box was rasterized, taking seconds, and could ask for gigabytes) is
// left out of the drawing; the text's other glyphs still draw.
TEST(TrueTypeFontFile, AGlyphFarLargerThanAnySizeIsLeftOut)
{
  ClearTrueTypeFonts();
  const std::string path = std::string(VERDANO_SOURCE_DIR) + "/tests/Vistra/font/fixtures/huge-glyph.ttf";
  ASSERT_EQ(AddTrueTypeFontFile(ReadFile(path.c_str())), 1);
  CStbFontFace face;
  FontDesc desc;
  desc.family = GetTrueTypeFonts().front()->record.m_strFullName;
  desc.nSize = 9;
  ASSERT_TRUE(face.Init(desc));
  const stbtt_fontinfo& info = face.GetFont()->info;
  const float fScale = 1.0f / float(face.GetUnitsPerPixel());
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info, stbtt_FindGlyphIndex(&info, 'B'), fScale, fScale, &x0, &y0, &x1, &y1);
  ASSERT_GT(std::max(x1 - x0, y1 - y0), 1024) << "the fixture's glyph is huge";
  // The old drawing rasterized the whole box here, for about half a minute.
  std::vector<uint32_t> pixels(96 * 40, 0);
  face.Render("B", pixels.data(), 96 * 4, 40);
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));
  ClearTrueTypeFonts();
}


// The UI's "droid" face: a game without a Droid font of its own draws with
// the system's Droid fallback font; a game that has one keeps it alone.
TEST(TrueTypeFontFile, WithoutAGameDroidFontTheSystemFallbackServesDroid)
{
  if (Corvel::OS::FindSystemFallbackFonts().empty())
    GTEST_SKIP() << "the Droid fallback font (fonts-droid-fallback) is not installed";
  ClearTrueTypeFonts();
  // No game folder is mounted here: whatever loads comes from the system.
  EXPECT_GE(LoadTrueTypeFonts(), 1);
  FontDesc desc;
  desc.family = "droid";
  desc.nSize = 16;
  CStbFontFace face;
  ASSERT_TRUE(face.Init(desc));
  EXPECT_EQ(face.GetFont()->record.m_strShortName, "droid");

  ClearTrueTypeFonts();
  std::vector<uint8_t> own = ReadFile(kRegular);
  if (own.empty() || !PatchMacFullName(own, "Droid Sans"))
    GTEST_SKIP() << "DejaVu Sans is not installed";
  ASSERT_EQ(AddTrueTypeFontFile(own), 1);
  EXPECT_EQ(LoadTrueTypeFonts(), 0);
  EXPECT_EQ(GetTrueTypeFonts().size(), 1u);
  ClearTrueTypeFonts();
}
