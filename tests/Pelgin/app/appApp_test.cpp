// The application object's services: safe mode with the run marker, the
// fatal-error texts and exit, the cursor choice, the folder translations and
// the registry record.
#include "Pelgin/app/appApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Corvel/core/crRegKey.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osFolder.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appFolders.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "common/testAppSandbox.h"

namespace fs = std::filesystem;

namespace {

// Drives the application's start-up and shutdown services inside a sandbox and checks their effect
// on real files, settings and texts. The SafeMode fixture mounts the boot packs, maps the user
// folders and fills a shader cache, and each test then sets up its trigger before it calls
// CheckSafeMode. Flags, mounts and the command line are shared by the whole process, so TearDown
// resets them. The remaining tests cover the registry record, the fatal-error texts and exit, and
// the choice of cursor.
class SafeMode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Corvel::SetAppKeyName("Verdano");
    Pelgin::InstallMirrorFlags();
    ASSERT_EQ(Pelgin::MountBootPacks(), nullptr);
    ASSERT_TRUE(Pelgin::SetupDirectories(false));
    m_AppData = m_Box.Root() / "data" / "Verdano";
    fs::create_directories(m_AppData / "ShaderCache");
    // Two packs with extensions in different case and one other file show that the clean-up
    // matches packs in either case and spares the rest.
    for (const char* pName : {"a.qpk", "b.QPK", "notes.txt"})
      std::ofstream(m_AppData / "ShaderCache" / pName) << "cache";
    Corvel::OS::WaitForOutsideChanges();  // the files were made past the engine
  }
  // The folder translations go first, while the file systems they were added to still exist. Flags
  // left set would change the outcome of the next test.
  void TearDown() override
  {
    Pelgin::UnmapFolderTranslations();
    Pelgin::DoneFileSystems();
    Pelgin::Var::config::IsSafeMode.Set(false);
    Pelgin::Var::config::Developer.Set(false);
    Corvel::SetCommandLine("");
    Corvel::SplitCommandLine();
  }
  // Asks the disk directly, so the answer does not depend on the engine's mounts.
  bool CacheLeft(const char* pName) { return fs::exists(m_AppData / "ShaderCache" / pName); }

  // Lives from before SetUp until after TearDown, so the sandbox folders outlast the mounts that
  // point into them.
  Corvel::Test::AppSandbox m_Box{"safemode"};
  fs::path m_AppData;
};

TEST_F(SafeMode, AStaleRunMarkerDeletesTheShaderCache)
{
  // A marker present at start stands for a run that never deleted it. One byte is enough, as its
  // presence counts and not its content.
  std::ofstream(m_AppData / "cvdata._cl") << "x";
  Corvel::OS::WaitForOutsideChanges();
  Pelgin::CGameApp::CheckSafeMode();
  EXPECT_TRUE(Pelgin::Var::config::IsSafeMode);
  EXPECT_FALSE(CacheLeft("a.qpk"));
  EXPECT_FALSE(CacheLeft("b.QPK"));
  EXPECT_TRUE(CacheLeft("notes.txt"));
  // The new marker is 1024 bytes long, so its size tells it from the one-byte stale marker.
  EXPECT_EQ(fs::file_size(m_AppData / "cvdata._cl"), 1024u);
  Pelgin::DeleteRunMarker();
  EXPECT_FALSE(fs::exists(m_AppData / "cvdata._cl"));
}

TEST_F(SafeMode, ACleanStartOnlyWritesTheMarker)
{
  Pelgin::CGameApp::CheckSafeMode();
  EXPECT_FALSE(Pelgin::Var::config::IsSafeMode);
  EXPECT_TRUE(CacheLeft("a.qpk"));
  EXPECT_EQ(fs::file_size(m_AppData / "cvdata._cl"), 1024u);
}

TEST_F(SafeMode, TheSafeArgumentInAnyCase)
{
  // There is no marker in this test, so the argument alone must turn safe mode on.
  Corvel::SetCommandLine("-window -SaFe");
  Corvel::SplitCommandLine();
  Pelgin::CGameApp::CheckSafeMode();
  EXPECT_TRUE(Pelgin::Var::config::IsSafeMode);
  EXPECT_FALSE(CacheLeft("a.qpk"));
}

TEST_F(SafeMode, DeveloperModeTouchesNothing)
{
  Pelgin::Var::config::Developer.Set(true);
  EXPECT_TRUE(Pelgin::IsDeveloperMode());
  // Both triggers are present, the stale marker and the argument, and developer mode must override
  // them.
  std::ofstream(m_AppData / "cvdata._cl") << "x";
  Corvel::OS::WaitForOutsideChanges();
  Corvel::SetCommandLine("-safe");
  Corvel::SplitCommandLine();
  Pelgin::CGameApp::CheckSafeMode();
  EXPECT_FALSE(Pelgin::Var::config::IsSafeMode);
  EXPECT_TRUE(CacheLeft("a.qpk"));
  // Still one byte: the marker was not even rewritten.
  EXPECT_EQ(fs::file_size(m_AppData / "cvdata._cl"), 1u);
}

TEST_F(SafeMode, TranslationsPointAtTheUserFolders)
{
  // The application data path carries the write/ prefix, while the documents path is a plain disk
  // path.
  EXPECT_EQ(Pelgin::g_strAppDataPath, "write/" + (m_Box.Root() / "data" / "Verdano").string() + "/");
  EXPECT_EQ(Pelgin::g_strMyDocumentsPath, (m_Box.Root() / "docs" / "Pictures" / "Verdano").string() + "/");
  // Written through the engine's AppData prefix and then looked up on the disk, which proves where
  // the translation leads.
  ASSERT_EQ(Corvel::FS::WriteFile("AppData/probe.txt", "probe"), nullptr);
  EXPECT_TRUE(fs::exists(m_AppData / "probe.txt"));
  EXPECT_TRUE(fs::is_directory(m_Box.Root() / "docs" / "Pictures" / "Verdano"));
}

// Boot mounts "AppData" before the scripts run; their SetupDirectories, or
// any translation made again, must take over the prefix rather than queue
// behind the first folder.
TEST_F(SafeMode, ATranslationMadeAgainReplacesTheFirst)
{
  // With the fixture's own set-up, the prefix is mapped four times in all. The write must land in
  // the last folder, and the map must hold a single entry for AppData.
  ASSERT_TRUE(Pelgin::MountAppDataFolder(false));
  std::string one = "write/" + (m_Box.Root() / "one").string() + "/";
  std::string two = "write/" + (m_Box.Root() / "two").string() + "/";
  ASSERT_TRUE(Pelgin::AddFolderTranslation(one.c_str(), "AppData"));
  ASSERT_TRUE(Pelgin::AddFolderTranslation(two.c_str(), "AppData"));
  ASSERT_EQ(Corvel::FS::WriteFile("AppData/probe.txt", "probe"), nullptr);
  EXPECT_TRUE(fs::exists(m_Box.Root() / "two" / "probe.txt"));
  EXPECT_FALSE(fs::exists(m_Box.Root() / "one" / "probe.txt"));
  EXPECT_FALSE(fs::exists(m_AppData / "probe.txt"));
  EXPECT_EQ(std::count_if(Pelgin::g_FolderMap.begin(), Pelgin::g_FolderMap.end(),
                          [](const auto& entry) { return entry.second == "AppData"; }),
            1);
}

TEST(RegistryRecord, WritesVersionAndPaths)
{
  Corvel::Test::AppSandbox box("registry");
  Pelgin::WriteRegistryRecord("Verdano", "1.05.339");
  std::string exe = Corvel::OS::GetExecutablePath();
  // Keeps the trailing slash: /opt/game/run gives /opt/game/.
  std::string folder = exe.substr(0, exe.rfind('/') + 1);
  Corvel::CRegKey app, maker;
  // Version and path belong to the game's own key, while the last run is recorded one level up, in
  // the key that encloses it.
  ASSERT_EQ(app.Open(Corvel::GetCurrentUserKey(), "SOFTWARE\\Quillford Games\\Verdano", Corvel::CRegKey::FlagRead),
            nullptr);
  EXPECT_EQ(app.GetValue("Version"), "1.05.339");
  EXPECT_EQ(app.GetValue("Path"), folder);
  ASSERT_EQ(maker.Open(Corvel::GetCurrentUserKey(), "SOFTWARE\\Quillford Games", Corvel::CRegKey::FlagRead), nullptr);
  EXPECT_EQ(maker.GetValue("LastRun"), exe);
  EXPECT_EQ(maker.GetValue("LastRunPath"), folder);
}

TEST(FatalError, PlainMessagesShowACodeOfFileAndLine)
{
  std::string body, caption;
  Pelgin::BuildFatalErrorTexts("disk on fire", "../Pelgin/App/appBoot.cpp", 300, body, caption);
  EXPECT_NE(body.find(":012C]"), std::string::npos) << body;
  EXPECT_NE(body.find("The game will now close."), std::string::npos) << body;
  // The code hashes the lower-cased file name from its last separator on.
  std::string other;
  Pelgin::BuildFatalErrorTexts("x", "C:\\Build\\APPBOOT.CPP", 300, other, caption);
  // Another folder, separator and letter case with the same file name and line must give the same
  // text from the code onwards.
  EXPECT_EQ(body.substr(body.find("[[EMPTY]")), other.substr(other.find("[[EMPTY]")));
  // A message that already has the bracketed form keeps its own code, so no [[EMPTY] is put around
  // it.
  Pelgin::BuildFatalErrorTexts("[[NO_DISK][The disk is gone.][Error Message]]", "f.cpp", 1, body, caption);
  EXPECT_EQ(body.find("[[EMPTY]"), std::string::npos) << body;
  EXPECT_NE(caption.find("Critical Error"), std::string::npos) << caption;
}

TEST(FatalError, EndsTheProcessWithMinusOne)
{
  // This style runs the test program afresh for the child process, which avoids forking while
  // other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit code of -1 reaches the parent as 255, because only its low eight bits are kept.
  EXPECT_EXIT(Pelgin::ShowFatalError("stop", "../Pelgin/app/appBoot.cpp", 300), ::testing::ExitedWithCode(255),
              ":012C");
}

// The wait cursor wins over the UI cursor, and the UI cursor over the default. An empty UI name
// counts as none, which brings the default back.
TEST(Cursor, WaitThenUIThenApplication)
{
  Pelgin::CGameApp app;
  EXPECT_EQ(app.GetCursorFile(), "Common/UI/cursor.tga");
  app.SetUICursorFile("ui.tga");
  EXPECT_EQ(app.GetCursorFile(), "ui.tga");
  app.SetWaitCursor(true);
  EXPECT_EQ(app.GetCursorFile(), "Common/UI/waitcursor.tga");
  app.SetWaitCursor(false);
  app.SetUICursorFile("");
  EXPECT_EQ(app.GetCursorFile(), "Common/UI/cursor.tga");
}

} // namespace
