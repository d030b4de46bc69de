// Text drawing objects: font descriptions, the text buffer's growth, UI
// invalidation, the shown set (once per rebuild, once-objects deleted,
// deleted objects never drawn) and the lines' placement with their shadow.
#include <fstream>
#include <iterator>

#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Vistra/ui/uiDrawText.h"
#include "Vistra/ui/uiLayerData.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;

namespace {

// Reports false when the font file is missing or cannot be used, which lets the fixture skip its
// tests instead of failing them.
bool LoadDejaVu()
{
  ClearFontFaces();
  ClearTrueTypeFonts();
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both registries were just emptied, so the first face requested must get index 0. A different
  // index would mean that the lookup failed or that older faces were still there.
  return !bytes.empty() && AddTrueTypeFontFile(std::move(bytes)) > 0 && GetFontFace("dejavu sans,16") == 0;
}

struct DrawTextTest : Vistra::Test::UILayerFixture
{
  void SetUp() override
  {
    UILayerFixture::SetUp();
    // A skip in SetUp keeps the test body from running, but TearDown still runs and cleans up.
    if (!LoadDejaVu())
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
  }
  void TearDown() override
  {
    UILayerFixture::TearDown();
    ClearFontFaces();
  }
  // Runs one rebuild and returns the white (text) commands it appended.
  static std::vector<UIL::Command> Rebuild()
  {
    // Update alone may find nothing to do; invalidating first forces the rebuild that draws and
    // then empties the shown set.
    UIL::Invalidate();
    UIL::Update();
    std::vector<UIL::Command> white;
    // A line of text appends a white command and a black shadow. Filtering by colour counts a line
    // once.
    for (const UIL::Command& c : UIL::GetCommands())
      if (c.m_nKind == UIL::kText && c.m_uColor == 0xFFFFFFFFu)
        white.push_back(c);
    return white;
  }
  // Reads the commands left by the latest rebuild, so Rebuild has to come first.
  static size_t ShadowCount()
  {
    size_t n = 0;
    for (const UIL::Command& c : UIL::GetCommands())
      n += c.m_nKind == UIL::kText && c.m_uColor == 0xFF000000u;
    return n;
  }
};

TEST_F(DrawTextTest, DescriptionPositionAndRenderer)
{
  EXPECT_FALSE(HasTextDrawRenderer());
  // The first text object brings the renderer into being. The caller owns the object unless it is
  // handed over with ShowOnce.
  std::unique_ptr<CDrawText> p(CreateDrawText("dejavu sans", 16, true));
  EXPECT_TRUE(HasTextDrawRenderer());
  EXPECT_EQ(GetFontDescription(p->GetFont()), "dejavu sans,16,bold");
  EXPECT_FLOAT_EQ(p->GetX(), 5.0f);
  EXPECT_FLOAT_EQ(p->GetY(), 1.0f);
  EXPECT_EQ(p->GetText(), "");
  EXPECT_EQ(p->GetWidth(), 0);
  CDrawText plain("dejavu sans", 18, false);
  EXPECT_EQ(GetFontDescription(plain.GetFont()), "dejavu sans,18");
}

TEST_F(DrawTextTest, BufferGrowsByAHundredAndIsReused)
{
  CDrawText t("dejavu sans", 16, false);
  t.SetText("0123456789");
  // The capacity is the text length plus 100, here 10 + 100. The 50 characters that follow fit and
  // keep it; 110 characters do not fit in 110, so it becomes 110 + 100 = 210.
  EXPECT_EQ(t.GetCapacity(), 110);
  t.SetText(std::string(50, 'x').c_str());
  EXPECT_EQ(t.GetCapacity(), 110);
  EXPECT_EQ(t.GetText(), std::string(50, 'x'));
  t.SetText(std::string(110, 'y').c_str());
  EXPECT_EQ(t.GetCapacity(), 210);
}

TEST_F(DrawTextTest, EmptyTextInvalidatesOnlyWhenSomethingWasShown)
{
  CDrawText t("dejavu sans", 16, false);
  // Clears the invalid state left by the setup, so that the checks below see only what SetText
  // does.
  UIL::Update();
  ASSERT_FALSE(UIL::IsInvalidated());
  t.SetText("");
  EXPECT_FALSE(UIL::IsInvalidated()) << "no text yet: nothing changes";
  t.SetText("abc");
  EXPECT_TRUE(UIL::IsInvalidated());
  UIL::Update();
  t.SetText("");
  EXPECT_TRUE(UIL::IsInvalidated());
  EXPECT_EQ(t.GetText(), "");
  UIL::Update();
  // A null pointer counts as empty text.
  t.SetText(nullptr);
  EXPECT_FALSE(UIL::IsInvalidated()) << "already empty";
}

TEST_F(DrawTextTest, LinesDrawALineHeightApartWithTheirShadow)
{
  CDrawText t("dejavu sans", 16, false);
  // Fractions are cut off, not rounded: 10.7 places both lines at x = 10.
  t.SetPosition(10.7f, 20.2f);
  t.SetText("ab\ncd");
  t.Show();
  const std::vector<UIL::Command> white = Rebuild();
  ASSERT_EQ(white.size(), 2u);
  EXPECT_EQ(white[0].m_dest.min.x, 10);
  EXPECT_EQ(white[1].m_dest.min.x, 10);
  EXPECT_EQ(white[1].m_dest.min.y - white[0].m_dest.min.y, t.GetLineHeight());
  EXPECT_GT(t.GetLineHeight(), 0);
  EXPECT_EQ(ShadowCount(), 2u);
  // Drawing the text must leave the clip rectangle at the full layer width, or later drawing would
  // be cut.
  EXPECT_EQ(UIL::GetClipRect().max.x, 1280);
  EXPECT_GT(t.GetWidth(), 0);
}

TEST_F(DrawTextTest, ShownTwiceDrawsOnceAndOnlyUntilTheRebuild)
{
  CDrawText t("dejavu sans", 16, false);
  t.SetText("x");
  t.Show();
  t.Show();
  EXPECT_EQ(GetShownTextDrawCount(), 1u);
  EXPECT_EQ(Rebuild().size(), 1u);
  // The rebuild empties the set, so an object that should stay visible has to be shown again for
  // the next one.
  EXPECT_EQ(GetShownTextDrawCount(), 0u);
  EXPECT_TRUE(Rebuild().empty()) << "not shown again";
}

TEST_F(DrawTextTest, ShowOnceIsDeletedByTheRebuild)
{
  // ASan reports the leak if the rebuild does not delete it.
  CDrawText* p = CreateDrawText("dejavu sans", 16, false);
  p->SetText("once");
  // Ownership passes to the layer here; p must not be used once the rebuild has run.
  p->ShowOnce();
  EXPECT_EQ(Rebuild().size(), 1u);
  EXPECT_EQ(GetShownTextDrawCount(), 0u);
  EXPECT_TRUE(Rebuild().empty());
}

TEST_F(DrawTextTest, DeletedWhileShownIsNotDrawn)
{
  auto* p = new CDrawText("dejavu sans", 16, false);
  p->SetText("gone");
  p->Show();
  // The destructor takes the object out of the shown set, so the rebuild never meets a dangling
  // pointer.
  delete p;
  EXPECT_EQ(GetShownTextDrawCount(), 0u);
  EXPECT_TRUE(Rebuild().empty());
}

TEST_F(DrawTextTest, RendererGoesWithTheLayerAndComesBack)
{
  CDrawText t("dejavu sans", 16, false);
  t.SetText("x");
  t.Show();
  // This also drops the queued t. The single command at the end is therefore the line of u, drawn
  // by the renderer that its constructor brought back.
  UIL::Done();
  EXPECT_FALSE(HasTextDrawRenderer());
  t.Show(); // no renderer: nothing queued
  CDrawText u("dejavu sans", 16, false);
  EXPECT_TRUE(HasTextDrawRenderer());
  u.SetText("y");
  u.Show();
  EXPECT_EQ(Rebuild().size(), 1u);
}

} // namespace
