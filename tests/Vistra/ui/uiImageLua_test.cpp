// The image functions of "UIL" as scripts see them: fixed answers, argument
// errors and the boxes they return.
#include <gtest/gtest.h>

#include "tests/Vistra/ui/uiTestLayer.h"

using UIImageLua = Vistra::Test::UILScriptFixture;

TEST_F(UIImageLua, AnswersAndErrors)
{
  // Run joins several results with a bar. Hue, saturation and value use a scale up to 255, so pure
  // red is 0|255|255. A call with too few arguments still returns a plain value, 0 or nil, and
  // reports the error on the console.
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } kCases[] = {
      {"local b = UIL.MeasureImage('') return b == box(0, 0, 1, 1)", "true"},
      {"local b = UIL.MeasureImage('ui/missing.tga') return b == box(0, 0, 1, 1)", "true"},
      {"return UIL.IsImageReady('anything')", "true"},
      {"return UIL.HasWaitingItems()", "false"},
      {"return UIL.GetTextCacheUsage()", "0"},
      {"return UIL.GetImageCacheUsage()", "0"},
      {"return UIL.RGBtoHSV(255, 0, 0)", "0|255|255"},
      {"return UIL.HSVtoRGB(0, 255, 255)", "255|0|0"},
      {"return UIL.HSVtoRGB(255, 255, 255)", "0|0|0"},
      {"return UIL.RGBtoHSV(1, 2)", "0"},
      {"return UIL.RefetchImage('ui/a.tga', 'ui/b.tga')", "false"},
      {"return UIL.GetSafeArea() == box(0, 0, 1280, 720)", "true"},
      {"return UIL.DrawImage('', box(0, 0, 1, 1), box(0, 0, 1, 1), 0, 0, 0, {})", ""},
      {"return UIL.DrawFrame('ui/a.tga', box(0, 0, 1, 1))", "nil"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Run(c.pChunk), c.pResult) << c.pChunk;
  // A nil animation table, unlike a missing argument, raises a script error, and Run returns its
  // message.
  EXPECT_NE(Run("UIL.DrawImage('ui/a.tga', box(0, 0, 1, 1), box(0, 0, 1, 1), 0, 0, 0, nil)")
                .find("table with animation parameters expected."),
            std::string::npos);
  // Reading the console also empties it, which is why the last check can expect no text after
  // these two reports.
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_uilRGB2HSV: "), std::string::npos) << console;
  EXPECT_NE(console.find("Pelgin::l_uilDrawFrame: "), std::string::npos) << console;
  // An empty name draws nothing and reports nothing.
  Run("UIL.DrawImage('', box(0, 0, 4, 4)) UIL.DrawFrame('', box(0, 0, 4, 4), box(0, 0, 0, 0), false, false, point(1, 1))");
  // The list covers the whole test, so the failed calls above must not have queued anything
  // either.
  EXPECT_TRUE(Vistra::UIL::GetCommands().empty());
  EXPECT_EQ(ConsoleText(), "");
}
