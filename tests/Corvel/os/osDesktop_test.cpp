// The desktop services of the OS layer: which addresses may be opened, the
// dialog program's arguments and the locale's letters.
#include "Corvel/os/osFileDialog.h"
#include "Corvel/os/osLocale.h"
#include "Corvel/os/osShell.h"

#include <gtest/gtest.h>

namespace {

// Checks which addresses may be opened, how a file request becomes the argument list for zenity,
// and which characters count as letters. The tests look at answers and arguments only; no dialog
// appears.
TEST(OsShell, OnlyWebAndMailAddressesOpen)
{
  const std::pair<const char*, bool> cases[] = {
      {"http://example.com", true},     {"HTTPS://example.com/a?b=c", true},
      {"mailto:someone@example.com", true}, {"http://", false},
      {"file:///etc/passwd", false},    {"/usr/bin/xterm", false},
      {"--help", false},                {"javascript:alert(1)", false},
      {"http://a\nb", false},           {"", false},
  };
  // The scheme is matched in either case, something must follow it, and a line break inside
  // refuses the address.
  for (const auto& [pAddress, bOpenable] : cases)
    EXPECT_EQ(Corvel::OS::IsOpenableAddress(pAddress), bOpenable) << pAddress;
  EXPECT_FALSE(Corvel::OS::IsOpenableAddress(nullptr));
}

TEST(OsFileDialog, ArgumentsOfTheDialogProgram)
{
  Corvel::OS::FileDialogRequest open;
  open.folder = "/home/u/maps";
  open.filters = {{"Maps", "*.map;*.lua"}, {"None", ""}};
  open.bMultiple = true;
  // The folder gains a closing slash, semicolons between patterns become spaces, and the filter
  // without patterns yields no argument.
  std::vector<std::string> expected = {"zenity", "--file-selection", "--multiple", "--separator=\n",
                                       "--filename=/home/u/maps/", "--file-filter=Maps | *.map *.lua"};
  EXPECT_EQ(Corvel::OS::BuildFileDialogArgs(open), expected);

  Corvel::OS::FileDialogRequest save;
  save.fileName = "notes.txt";
  save.bSave = true;
  expected = {"zenity", "--file-selection", "--save", "--filename=notes.txt"};
  EXPECT_EQ(Corvel::OS::BuildFileDialogArgs(save), expected);

  // Under tests no dialog is shown: the answer is a cancel.
  std::vector<std::string> chosen = {"stale"};
  EXPECT_FALSE(Corvel::OS::ShowFileDialog(save, chosen));
  EXPECT_TRUE(chosen.empty());
}

TEST(OsLocale, LettersOfAnyScript)
{
  // Values above ASCII appear with both answers, so a plain range check would fail.
  const std::pair<uint32_t, bool> cases[] = {{'a', true}, {'Z', true}, {'1', false}, {' ', false},
                                             {0xE9, true}, {0x416, true}, {0x3B1, true}, {0x2013, false}};
  for (const auto& [uChar, bLetter] : cases)
    EXPECT_EQ(Corvel::OS::IsLetter(uChar), bLetter) << uChar;
}

} // namespace
