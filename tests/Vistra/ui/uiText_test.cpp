// UI text: raster records and their keys and sizes, word-by-word measuring,
// the text appenders with their shadow and outline commands, the baked
// effects' pixels, and the text and font functions of "UIL". DejaVu Sans at
// 16 pixels is font 0.
#include <fstream>
#include <iterator>

#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiText.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using Vistra::Test::Rect;

namespace {

// Lays out and draws words with a real font, then compares text records, draw commands and pixels
// with widths measured directly on the font face. Drawing a text makes or reuses a cached record
// for each piece and appends commands that point to records by index, so the tests go from a
// command to its record. Commands and records pile up within a test, which is why the expected
// counts and indexes grow from step to step. Font ids follow the order in which faces are first
// asked for, starting from an emptied registry.
std::vector<uint8_t> ReadFontFile(const char* pPath)
{
  std::ifstream in(pPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Font 0 is "dejavu sans, 16" on the TrueType face.
bool StartDejaVu()
{
  // Ids are given out from 0 again after this, which the comparison with 0 below relies on.
  ClearFontFaces();
  ClearTrueTypeFonts();
  std::vector<uint8_t> bytes = ReadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // Runs left to right and stops at the first failure: an unreadable file gives no bytes, and the
  // face is asked for after its font has been added.
  return !bytes.empty() && AddTrueTypeFontFile(std::move(bytes)) > 0 && GetFontFace("dejavu sans, 16") == 0;
}

struct UIText : Vistra::Test::UILScriptFixture
{
  void SetUp() override
  {
    UILScriptFixture::SetUp();
    if (!StartDejaVu())
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
    // Functions called without a font argument fall back on this one.
    UIL::State().nFont = 0;
  }
  void TearDown() override
  {
    // The layer goes first, while the faces that its records name by number still exist.
    UILScriptFixture::TearDown();
    ClearFontFaces();
  }
  // Returns a copy, which tests may change without touching the stored record. An index of -1
  // turns into a huge one and makes at() throw.
  static UIL::TextRecord Record(int32_t n) { return UIL::GetTextRecords().at(size_t(n)); }
  // Asks the face itself, so the expected widths do not come from the code under test.
  static int32_t Width(const char* p) { return GetFontFaceByID(0)->Measure(p).max.x; }
};

TEST_F(UIText, RecordKeysAndEffectGrowth)
{
  const int32_t nPlain = UIL::GetTextRecord("word", 0, UIL::kEffectNone, 0, 0);
  const int32_t nOutline = UIL::GetTextRecord("word", 0, UIL::kEffectOutline, 2, 2);
  const int32_t nShadow = UIL::GetTextRecord("word", 0, UIL::kEffectSoftShadow, 3, 0);
  ASSERT_GE(nPlain, 0);
  EXPECT_EQ(Record(nPlain).key, "word_0");
  // The key joins the text, the font, the growth in x and y, and the effect's number; a plain text
  // stops after the font.
  EXPECT_EQ(Record(nOutline).key, "word_0_2_2_1");
  EXPECT_EQ(Record(nShadow).key, "word_0_3_0_3");
  EXPECT_EQ(UIL::GetTextRecord("word", 0, UIL::kEffectNone, 0, 0), nPlain); // cached
  const UIL::TextRecord plain = Record(nPlain);
  // The outline grows by 2 on both sides, 4 in all. The shadow grows by 3 in width alone, since
  // its vertical growth is 0.
  EXPECT_EQ(Record(nOutline).nWidth, plain.nWidth + 4);
  EXPECT_EQ(Record(nOutline).nHeight, plain.nHeight + 4);
  EXPECT_EQ(Record(nShadow).nWidth, plain.nWidth + 3);
  EXPECT_EQ(Record(nShadow).nHeight, plain.nHeight);
  EXPECT_EQ(plain.nHeight, 22); // the face's line
  EXPECT_EQ(UIL::GetTextRecord("", 0, UIL::kEffectNone, 0, 0), -1);
  EXPECT_EQ(UIL::GetTextRecord("word", 5, UIL::kEffectNone, 0, 0), -1); // no face: refused
  const int32_t nSpace = UIL::GetTextRecord(" ", 0, UIL::kEffectNone, 0, 0);
  ASSERT_GE(nSpace, 0);
  const std::vector<uint32_t> blank = UIL::RenderTextPixels(Record(nSpace));
  // Checked on its own because an empty bitmap would also pass the count of zero pixels below.
  EXPECT_FALSE(blank.empty());
  EXPECT_EQ(std::count(blank.begin(), blank.end(), 0u), long(blank.size()));
}

TEST_F(UIText, MeasureAddsWordsAndSpaces)
{
  const Corvel::Box box = UIL::MeasureText(0, "a  b");
  // Both spaces count, so a run of spaces is not folded into one.
  EXPECT_EQ(box.max.x, Width("a") + 2 * Width(" ") + Width("b"));
  EXPECT_EQ(box.max.y, 22);
  EXPECT_EQ(box.min.z, Corvel::InvalidZ);
  // No face has id 9; measuring then gives a width of 0.
  EXPECT_EQ(UIL::MeasureText(9, "a").max.x, 0);
}

// The outline bitmap is the glyphs grown by t in every direction; the soft
// shadow the glyphs stepped 1..t along its direction, without the glyphs.
TEST_F(UIText, BakedEffectsFollowTheGlyphs)
{
  const int32_t nPlain = UIL::GetTextRecord("Hi", 0, UIL::kEffectNone, 0, 0);
  const UIL::TextRecord plain = Record(nPlain);
  const std::vector<uint32_t> glyphs = UIL::RenderTextPixels(plain);
  for (int32_t nEffect : {UIL::kEffectOutline, UIL::kEffectSoftShadow}) {
    const int32_t t = 2;
    UIL::TextRecord r = Record(UIL::GetTextRecord("Hi", 0, nEffect, t, nEffect == UIL::kEffectOutline ? t : 0));
    // Sets what the bitmap depends on in the copy: the effect, its size and a direction of one
    // step to the right.
    r.nEffect = nEffect;
    r.nEffectSize = t;
    r.effectDir = Corvel::Point(1, 0, Corvel::InvalidZ);
    const std::vector<uint32_t> out = UIL::RenderTextPixels(r);
    // The outline bitmap starts t pixels further left and up than the glyphs, so glyph pixel (0,
    // 0) sits at (2, 2). The shadow grows to the right alone and needs no shift.
    const int32_t ox = nEffect == UIL::kEffectOutline ? t : 0, oy = ox;
    for (int32_t y = 0; y < r.nHeight; ++y)
      for (int32_t x = 0; x < r.nWidth; ++x) {
        // The wanted pixel is the largest glyph pixel within reach, or 0 if there is none.
        uint32_t uWant = 0;
        for (int32_t dy = -t; dy <= t; ++dy)
          for (int32_t dx = -t; dx <= t; ++dx) {
            // The outline reaches the whole 5 x 5 square around a pixel. The shadow looks 1 and 2
            // pixels to the left; leaving out dx = 0 is what keeps the glyphs themselves out of
            // it.
            const bool bReach = nEffect == UIL::kEffectOutline ? true : (dy == 0 && dx <= -1);
            const int32_t gx = x - ox + dx, gy = y - oy + dy;
            // Positions outside the plain bitmap count as empty; without this test the index would
            // leave the array.
            if (bReach && gx >= 0 && gy >= 0 && gx < plain.nWidth && gy < plain.nHeight)
              uWant = std::max(uWant, glyphs[size_t(gy) * size_t(plain.nWidth) + size_t(gx)]);
          }
        ASSERT_EQ(out[size_t(y) * size_t(r.nWidth) + size_t(x)], uWant) << nEffect << " at " << x << "," << y;
      }
  }
}

TEST_F(UIText, WordsSpacesAndTurnedTexts)
{
  // A box without size places the text at its corner in its natural size.
  UIL::StretchText("ab cd", Rect(10, 20, 10, 20), 0, 0xFFFFFFFFu, 0, 0.0f, nullptr, 0, nullptr);
  EXPECT_EQ(UIL::GetTextRecords().size(), 3u); // "ab", " ", "cd"
  std::vector<UIL::Command> cmds = UIL::GetCommands();
  ASSERT_EQ(cmds.size(), 3u);
  // The third word starts after the widths of the pieces before it, plus the left offset stored in
  // its own record.
  EXPECT_EQ(cmds[2].m_dest.min.x, 10 + Width("ab") + Width(" ") + Record(cmds[2].m_nIndex).nLeft);
  EXPECT_EQ(cmds[0].m_dest.max.y, 20 + 22);
  // Turned text is not cut into words: it adds one record and one command to the three of each
  // already there.
  UIL::StretchText("ab cd", Rect(10, 20, 10, 20), 0, 0xFFFFFFFFu, 0, 90.0f, nullptr, 0, nullptr);
  EXPECT_EQ(UIL::GetTextRecords().size(), 4u); // the whole text once more
  EXPECT_EQ(UIL::GetCommands().size(), 4u);
  // Twice the measured width: every piece twice as wide.
  const int32_t w = UIL::MeasureText(0, "ab cd").max.x;
  UIL::StretchText("ab cd", Rect(0, 0, 2 * w, 30), 0, 0xFFFFFFFFu, 0, 0.0f, nullptr, 0, nullptr);
  cmds = UIL::GetCommands();
  // Commands 4 to 6 belong to this call. Their records already exist, so just the destinations are
  // stretched: double width, and a height of 30 instead of 22.
  EXPECT_EQ(cmds[4].m_dest.max.x - cmds[4].m_dest.min.x, 2 * Width("ab"));
  EXPECT_EQ(cmds[6].m_dest.max.y, 30);
}

TEST_F(UIText, ShadowAndOutlineCommands)
{
  const Corvel::Box at = Rect(100, 50, 100, 50);
  UIL::StretchTextEffect("go", at, 0, 0xFFFFFFFFu, UIL::kEffectHardShadow, 0xFF000000u, 2, Corvel::Point(-1, 0), 0,
                         0.0f, nullptr);
  std::vector<UIL::Command> cmds = UIL::GetCommands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].m_uColor, 0xFF000000u);
  // The shadow comes first, so the text is drawn over it. Direction -1 times size 2 puts it 2
  // pixels to the left.
  EXPECT_EQ(cmds[0].m_dest.min.x, cmds[1].m_dest.min.x - 2);
  EXPECT_EQ(cmds[0].m_dest.min.y, cmds[1].m_dest.min.y);
  UIL::StretchTextEffect("go", at, 0, 0xFFFFFFFFu, UIL::kEffectOutline, 0xFF0000FFu, 3, Corvel::Point(0, 0), 0, 0.0f,
                         nullptr);
  cmds = UIL::GetCommands();
  ASSERT_EQ(cmds.size(), 4u);
  const UIL::TextRecord outline = Record(cmds[2].m_nIndex);
  EXPECT_EQ(outline.nEffect, UIL::kEffectOutline);
  EXPECT_EQ(outline.nEffectSize, 3);
  // The outline's box sticks out by 3 to the left and top, and is 6 wider in all, so that the
  // glyphs line up with the text above it.
  EXPECT_EQ(cmds[2].m_dest.min.x, cmds[3].m_dest.min.x - 3);
  EXPECT_EQ(cmds[2].m_dest.min.y, 50 - 3);
  EXPECT_EQ(cmds[2].m_dest.max.x - cmds[2].m_dest.min.x, cmds[3].m_dest.max.x - cmds[3].m_dest.min.x + 6);
  // A direction beyond one step is taken as one step.
  UIL::StretchTextEffect("go", at, 0, 0xFFFFFFFFu, UIL::kEffectSoftShadow, 0xFF000000u, 2, Corvel::Point(5, 0), 0,
                         0.0f, nullptr);
  cmds = UIL::GetCommands();
  ASSERT_EQ(cmds.size(), 6u);
  EXPECT_EQ(Record(cmds[4].m_nIndex).key, "go_0_2_0_3");
  UIL::StretchTextEffect("go", at, 0, 0xFFFFFFFFu, 7, 0, 2, Corvel::Point(1, 0), 0, 0.0f, nullptr);
  // An effect number that is not known adds nothing, not even the plain text.
  EXPECT_EQ(UIL::GetCommands().size(), 6u);
}

TEST_F(UIText, FontFunctions)
{
  const struct
  {
    const char *pChunk, *pResult;
  } kCases[] = {
      {"return UIL.GetFontID('dejavu sans, 16')", "0"},
      {"return UIL.GetFontID('dejavu sans, 20, bold')", "1"},
      {"return UIL.GetFontID(7)", "7"},
      {"return UIL.GetFontDescription(1)", "dejavu sans, 20, bold"},
      {"return UIL.GetFontDescription(9)", ""},
      {"UIL.SetFont('dejavu sans, 20, bold') return UIL.GetFont()", "dejavu sans, 20, bold"},
      {"UIL.SetFont(9) return UIL.GetFont()", "dejavu sans, 20, bold"}, // no face: refused
      {"UIL.SetFont(0) return UIL.GetFont()", "dejavu sans, 16"},
      {"return UIL.AreGlyphsValid(0, 'abc')", "true"},
      {"return UIL.AreGlyphsValid(0, '\xE3\x81\x82')", "false"},
      {"return UIL.AreGlyphsValid(0, '')", "true"},
      {"return UIL.UTF8ToUpper('abc', 'dejavu sans')", "abc"},
      {"return UIL.GetFontID()", "nil"},
  };
  // The rows depend on their order: the second one makes face 1, which the description and SetFont
  // rows use. A number passed to GetFontID comes back as it is, even 7, for which no face exists.
  for (const auto& c : kCases)
    EXPECT_EQ(Run(c.pChunk), c.pResult) << c.pChunk;
  // Left by the last row: a call without arguments gives nil and a console line, not a raised
  // error.
  EXPECT_NE(ConsoleText().find("Pelgin::l_uilGetFontID: "), std::string::npos);
  const int32_t w = Width("a") + 2 * Width(" ") + Width("b");
  EXPECT_EQ(Run("return UIL.MeasureText('a  b') == box(0, 0, " + std::to_string(w) + ", 22)"), "true");
}

TEST_F(UIText, DrawingFunctionsReadTheirForms)
{
  // Makes faces 1 to 3 up front, so that the font number in the first call names a real face.
  ASSERT_EQ(GetFontFace("dejavu sans, 12"), 1);
  ASSERT_EQ(GetFontFace("dejavu sans, 14"), 2);
  ASSERT_EQ(GetFontFace("dejavu sans, 20"), 3);
  Run("UIL.DrawText('x', point(5, 6), 3)");
  std::vector<UIL::TextRecord> texts = UIL::GetTextRecords();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].nFont, 3);
  Run("UIL.DrawText('y', point(5, 6))");
  EXPECT_EQ(UIL::GetTextRecords().back().nFont, 0);
  Run("UIL.SetColor(0xFF112233) UIL.StretchTextShadow('z', box(0, 0, 0, 0), 0xFF000000, 2, point(1, 1))");
  std::vector<UIL::Command> cmds = UIL::GetCommands();
  ASSERT_EQ(cmds.size(), 4u);
  // Commands 0 and 1 are the two texts above. The short form takes the text's colour from SetColor
  // and adds the shadow's command before the text's.
  EXPECT_EQ(cmds[2].m_uColor, 0xFF000000u);
  EXPECT_EQ(cmds[3].m_uColor, 0xFF112233u);
  EXPECT_EQ(cmds[2].m_dest.min.x, cmds[3].m_dest.min.x + 2);
  Run("UIL.StretchTextShadow('z', box(0, 0, 0, 0), 0, 0xFF112233, 0xFF000000, 2, point(1, 1), 0, true, 0, {})");
  // The long form gives the font and both colours itself. Effect number 3 at the key's end shows a
  // soft shadow, with a growth of 2 in x and y.
  EXPECT_EQ(UIL::GetTextRecords().back().key, "z_0_2_2_3");
  Run("UIL.StretchTextOutline('w', box(0, 0, 0, 0), 0xFF000000, 1)");
  EXPECT_EQ(UIL::GetCommands().size(), 8u);
  // The outline's command comes just before its text, so of the 8 commands it is number 6.
  EXPECT_EQ(UIL::GetTextRecords().at(size_t(UIL::GetCommands()[6].m_nIndex)).key, "w_0_1_1_1");
  // The missing point is reported on the console as argument 2, and nothing is drawn.
  Run("UIL.DrawText('q')");
  // Replaces the script's print to catch the message. The count of 1 shows that 'diagonal' is
  // complained about and 'vertical' is accepted.
  EXPECT_EQ(Run("printed = {} function print(s) printed[#printed + 1] = s end "
                "UIL.DrawHRect(box(0, 0, 1, 1), 'diagonal') UIL.DrawHRect(box(0, 0, 1, 1), 'vertical') "
                "return #printed .. ' ' .. printed[1]"),
            "1 bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"");
  EXPECT_EQ(UIL::GetCommands().size(), 8u);
  const std::string console = ConsoleText();
  EXPECT_NE(console.find("arg 2"), std::string::npos) << console;
  // A nil given in the animation's place raises, unlike leaving the argument out, and it does so
  // before a command is added.
  EXPECT_NE(Run("UIL.DrawText('q', point(0, 0), 0, 0, 0, 0, nil)").find("table with animation parameters expected."),
            std::string::npos);
  EXPECT_EQ(UIL::GetCommands().size(), 8u);
}

TEST_F(UIText, SecondTextureSetter)
{
  Run("UIL.SetSecondTexture('mask', box(0, 0, 8, 8), false, true, 450)");
  EXPECT_STREQ(UIL::State().secondName, "mask");
  const UIL::SecondState& second = UIL::Data().second;
  EXPECT_EQ(second.rect.max, Corvel::Point(8, 8));
  EXPECT_FALSE(second.bMapped);
  EXPECT_EQ(second.nMode, 1);
  // Angles are brought into one turn: 450 - 360 = 90.
  EXPECT_EQ(second.fAngle, 90.0f);
  // No animation table was given, so there is no animation index; the empty table in the next call
  // is enough to get one.
  EXPECT_EQ(second.nAnim, -1);
  Run("UIL.SetSecondTexture('ring', nil, nil, false, 0, {})");
  EXPECT_FALSE(UIL::Data().second.bMapped); // a nil flag is false; only a missing one is true
  EXPECT_EQ(UIL::Data().second.nMode, 0);
  EXPECT_GE(UIL::Data().second.nAnim, 0);
  // A call without arguments removes the second texture by emptying its name.
  Run("UIL.SetSecondTexture()");
  EXPECT_STREQ(UIL::State().secondName, "");
  const struct
  {
    const char *pChunk, *pError;
  } kRaised[] = {
      {"UIL.SetSecondTexture({})", "string expected, got table"},
      {"UIL.SetSecondTexture('m', 5)", "'box' expected"},
      {"UIL.SetSecondTexture('m', box(0, 0, 1, 1), true, true, 'x')", "number expected, got string"},
      {"UIL.SetSecondTexture('m', box(0, 0, 1, 1), true, true, 0, nil)", "table with animation parameters expected."},
  };
  // A wrong type raises here. The last row passes nil as the animation, which is refused although
  // the first call above could leave it out.
  for (const auto& c : kRaised)
    EXPECT_NE(Run(c.pChunk).find(c.pError), std::string::npos) << c.pChunk;
}

} // namespace
