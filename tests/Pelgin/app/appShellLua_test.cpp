// Registry values, the clipboard, the file dialogs and addresses for scripts.
#include "Pelgin/app/appScriptApi.h"

#include <gtest/gtest.h>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/os/osFileDialog.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "common/testAppSandbox.h"
#include "common/testScriptEval.h"

namespace {

// Each test runs scripts inside its own application sandbox. TearDown undoes SetUp in reverse, so
// the script fixture ends while the sandbox still exists.
class ShellFunctions : public EngineScriptTest
{
protected:
  void SetUp() override
  {
    m_pBox = std::make_unique<Corvel::Test::AppSandbox>("shell");
    Corvel::SetAppKeyName("VerdanoShellTest");
    EngineScriptTest::SetUp();
  }
  void TearDown() override
  {
    // The handler is set outside the fixture object, so it has to be cleared here or FakeDialog
    // would stay installed after the test that set it.
    Corvel::OS::SetFileDialogHandler(nullptr);
    EngineScriptTest::TearDown();
    m_pBox.reset();
  }

  std::unique_ptr<Corvel::Test::AppSandbox> m_pBox;
};

TEST_F(ShellFunctions, RegistryValuesOfTheGameKey)
{
  EXPECT_EQ(Eval("RegistryRead('never written')"), "");
  Run("RegistryWrite('Level', 'Desert 3')");
  // Value names are case-sensitive: 'level' reads as an empty string, which leaves the result
  // ending right after the separator.
  EXPECT_EQ(Eval("RegistryRead('Level'), RegistryRead('level')"), "Desert 3, ");
  Pelgin::Var::config::WriteToRegistry.Set(0);
  // While the variable is 0, a write changes nothing and even the malformed RegistryWrite(1) goes
  // unreported, as the empty console below confirms. The variable must return to 1 before the
  // malformed calls further down, which are expected to report.
  Run("RegistryWrite('Level', 'Swamp') RegistryWrite(1)");
  Pelgin::Var::config::WriteToRegistry.Set(1);
  EXPECT_EQ(Eval("RegistryRead('Level')"), "Desert 3");
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(Eval("RegistryWrite('Level'), RegistryRead()"), "nil, nil");
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_RegistryWrite: "), std::string::npos);
  EXPECT_NE(console.find("Pelgin::l_RegistryRead: "), std::string::npos);
}

TEST_F(ShellFunctions, ClipboardTextRoundTrips)
{
  // Lua escapes are decimal, so \195\169 gives the bytes C3 A9, the UTF-8 form of one accented
  // letter.
  Run("CopyToClipboard('caf\\195\\169 ol\\195\\169')");
  EXPECT_EQ(Eval("GetFromClipboard()"), "caf\xC3\xA9 ol\xC3\xA9");
  EXPECT_EQ(Eval("CopyToClipboard(5)"), "nil");
}

// FakeDialog records the request here and answers with s_Answer. The fixture resets neither, so a
// test must set s_Answer before it opens a dialog.
Corvel::OS::FileDialogRequest s_LastRequest;
std::vector<std::string> s_Answer;

bool FakeDialog(const Corvel::OS::FileDialogRequest& request, std::vector<std::string>& chosen)
{
  s_LastRequest = request;
  chosen = s_Answer;
  // An empty list makes the handler return false, which plays the part of a dialog closed without
  // a choice.
  return !chosen.empty();
}

TEST_F(ShellFunctions, OpenDialogAnswersPathsOrNothing)
{
  Corvel::OS::SetFileDialogHandler(&FakeDialog);
  m_pBox->Write("maps/.keep", "");
  s_Answer = {"/home/u/maps/one.map"};
  // The filter text holds label and pattern pieces, each ended by a zero byte, so four pieces make
  // two filters.
  EXPECT_EQ(Eval("OpenBrowseDialog('maps', 'Maps\\0*.map;*.lua\\0All\\0*.*\\0')"), "/home/u/maps/one.map");
  EXPECT_EQ(s_LastRequest.folder.substr(s_LastRequest.folder.size() - 4), "maps");
  ASSERT_EQ(s_LastRequest.filters.size(), 2u);
  EXPECT_EQ(s_LastRequest.filters[0], std::make_pair(std::string("Maps"), std::string("*.map;*.lua")));
  EXPECT_TRUE(s_LastRequest.bMustExist);
  EXPECT_FALSE(s_LastRequest.bSave);

  // With the fourth argument true the answer is a table even for a single path, hence the length
  // of 1 and the index.
  EXPECT_EQ(Eval("#OpenBrowseDialog('', '*.map', false, true), OpenBrowseDialog('', '', false, true)[1]"),
            "1, /home/u/maps/one.map");
  EXPECT_FALSE(s_LastRequest.bMustExist);
  EXPECT_TRUE(s_LastRequest.bMultiple);
  s_Answer = {"/a/x.map", "/a/y.map"};
  EXPECT_EQ(Eval("table.concat(OpenBrowseDialog('', '', true, true), ' ')"), "/a/x.map /a/y.map");
  s_Answer.clear();
  // Without a choice the function returns no values at all, not a nil, and select('#') can tell
  // the two apart.
  EXPECT_EQ(Eval("select('#', OpenBrowseDialog('', ''))"), "0");

  // A refused folder yields nil, a message and the number 1. Only both ends are compared, so the
  // wording of the message may change.
  std::string refused = Eval("OpenBrowseDialog('bad|folder', '')");
  EXPECT_EQ(refused.substr(0, 5), "nil, ");
  EXPECT_EQ(refused.substr(refused.size() - 3), ", 1");
  EXPECT_EQ(Eval("OpenBrowseDialog('x')"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_OpenBrowseDialog: "), std::string::npos);
}

TEST_F(ShellFunctions, SaveDialogTakesTwoOrThreeStrings)
{
  Corvel::OS::SetFileDialogHandler(&FakeDialog);
  s_Answer = {"/home/u/save.txt"};
  EXPECT_EQ(Eval("SaveBrowseDialog('', 'Text\\0*.txt\\0', 'notes.txt')"), "/home/u/save.txt");
  EXPECT_TRUE(s_LastRequest.bSave);
  EXPECT_EQ(s_LastRequest.fileName, "notes.txt");
  EXPECT_EQ(s_LastRequest.filters.size(), 1u);
  // A single string still opens the dialog without a report, but its text reaches neither the
  // folder, the file name nor the filters.
  EXPECT_EQ(Eval("SaveBrowseDialog('only one')"), "/home/u/save.txt");
  EXPECT_EQ(s_LastRequest.folder, "");
  EXPECT_EQ(s_LastRequest.fileName, "");
  EXPECT_TRUE(s_LastRequest.filters.empty());
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(Eval("SaveBrowseDialog('', 5)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SaveBrowseDialog: "), std::string::npos);
}

TEST_F(ShellFunctions, OpenAddressRefusesWhatIsNoWebOrMailAddress)
{
  // A refused address returns no values and prints nothing, whereas a missing argument returns nil
  // and is reported.
  EXPECT_EQ(Eval("select('#', OpenAddress('file:///etc/passwd')), select('#', OpenAddress('-x'))"), "0, 0");
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(Eval("OpenAddress()"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_OpenAddress: "), std::string::npos);
}

} // namespace
