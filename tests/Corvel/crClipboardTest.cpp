// Clipboard text round trips (the off-screen window system keeps the
// clipboard inside the process).
#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crClipboard.h"
#include "Corvel/os/osWindow.h"

namespace {

TEST(Clipboard, TextRoundTripsAndEmptyTextEmptiesIt)
{
  if (!Corvel::OS::Window::InitVideo())
    GTEST_SKIP() << "no window system";
  const char* pText = "Stra\xC3\x9F" "e \xE2\x82\xAC 12\nline two";
  ASSERT_TRUE(Corvel::SetClipboardText(pText));
  const char* pRead = Corvel::GetClipboardText();
  ASSERT_NE(pRead, nullptr);
  EXPECT_STREQ(pRead, pText);
  EXPECT_TRUE(Corvel::SetClipboardText(""));
  EXPECT_EQ(Corvel::GetClipboardText(), nullptr);
}

} // namespace
