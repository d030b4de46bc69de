// The streaming slots' overlay a script asks for through "UIL": UI commands
// appended to the draw list (the background, each slot's format band and
// square, its two texts in the overlay font), nothing while streaming is off.
#include <fstream>
#include <iterator>

#include "common/testTextureStore.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "Vistra/texture/txTextureManager.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;

namespace {

// A script calls the overlay function, and the test counts the commands that appear in the UI
// layer's list. Setup needs the script state first, then an empty font registry so that the
// overlay's face gets id 0, and last the texture manager whose slots are drawn. Without the font
// file the test is skipped, but teardown still runs; it takes the manager away from the layer
// before the fixture destroys it.
struct SlotOverlayLua : Vistra::Test::UILScriptFixture
{
  TestImages::ManagerFixture textures;

  void SetUp() override
  {
    UILScriptFixture::SetUp();
    ClearFontFaces();
    ClearTrueTypeFonts();
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The order matters: the bytes are tested before they are moved away, and the face can be
    // asked for once the font is added.
    if (bytes.empty() || AddTrueTypeFontFile(std::move(bytes)) <= 0 || GetFontFace("dejavu sans,16") != 0)
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
    UIL::SetTextureManager(&textures.manager);
  }
  void TearDown() override
  {
    UIL::SetTextureManager(nullptr);
    UILScriptFixture::TearDown();
    ClearFontFaces();
  }
  static size_t CountOf(int32_t nKind)
  {
    size_t n = 0;
    for (const UIL::Command& c : UIL::GetCommands())
      n += c.m_nKind == nKind;
    return n;
  }
};

TEST_F(SlotOverlayLua, TheOverlayIsAppendedAsUICommands)
{
  // Without the size argument the call returns nil and writes a console line instead of raising.
  // Reading the console also empties it for the later check.
  EXPECT_EQ(Run("return UIL.l_dbgDrawSlots(box(0, 0, 400, 120))"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_dbgDrawSlots: "), std::string::npos);
  Run("UIL.l_dbgDrawSlots(box(0, 0, 400, 120), 512)");
  EXPECT_TRUE(UIL::GetCommands().empty()) << "streaming is off: no overlay";

  textures.manager.SetStreamingSettingsFromVariables(false);
  textures.manager.SetMode(true);
  // Set after the settings have been read from the variables and before Update, which puts them to
  // use.
  textures.manager.StreamingSettings().nVideoMemory = 2;
  textures.manager.StreamingSettings().nMaxSlotSize = 512;
  textures.manager.Update();
  size_t uSlots = 0;
  // The expected numbers follow from the slots that have the requested size, not from a fixed
  // count. With 3 such slots there would be 1 + 2 * 3 = 7 rectangles and 6 texts.
  for (const DtmSlot& slot : textures.manager.Streaming()->Slots())
    uSlots += slot.uEdge == 512;
  // With no slot of this size the counts below would hold without a single band or text drawn.
  ASSERT_GT(uSlots, 0u);
  Run("UIL.l_dbgDrawSlots(box(0, 0, 400, 120), 512)");
  EXPECT_EQ(ConsoleText(), "");
  const std::vector<UIL::Command> commands = UIL::GetCommands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0].m_nKind, UIL::kSolidRect);
  EXPECT_EQ(commands[0].m_uColor, 0xBF000000u) << "the half-transparent background first";
  EXPECT_EQ(CountOf(UIL::kSolidRect), 1 + 2 * uSlots) << "a band and a square per slot";
  EXPECT_EQ(CountOf(UIL::kText), 2 * uSlots) << "a priority and a texture index per slot";
  EXPECT_EQ(commands.back().m_nKind, UIL::kText) << "the texts over the squares";
}

} // namespace
