// Registry key holder, the registry store's file and the registry record.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Corvel/core/crRegKey.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/os/osRegistry.h"

namespace {

using namespace Corvel;

// Points the store at a fresh file of its own and back afterwards.
class RegistryTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process ID keeps test programs that run side by side out of each other's folders.
    m_Folder = std::filesystem::temp_directory_path() / ("corvel-reg-" + std::to_string(getpid()));
    // An earlier process with the same ID may have left its folder behind.
    std::filesystem::remove_all(m_Folder);
    m_OldPath = OS::Registry::GetStorePath();
    // "sub" does not exist yet, so the store has to make the folder itself when it first writes.
    OS::Registry::SetStorePath((m_Folder / "sub" / "registry.txt").string());
  }
  void TearDown() override
  {
    // Path and app key name outlive the fixture, so both are put back before the folder goes;
    // otherwise later tests would work on this test's store.
    OS::Registry::SetStorePath(m_OldPath);
    SetAppKeyName("");
    std::filesystem::remove_all(m_Folder);
  }

  // Writes the values into Software\Quillford Games\<app>.
  void WriteRecord(const char* pApp, std::initializer_list<std::pair<const char*, const char*>> values)
  {
    CRegKey key;
    // A failed ASSERT returns from this helper alone; the calling test goes on and fails at its
    // own checks.
    ASSERT_EQ(key.Open(GetCurrentUserKey(), (std::string("Software\\Quillford Games\\") + pApp).c_str(),
                       CRegKey::FlagRead | CRegKey::FlagWrite),
              nullptr);
    for (const auto& [name, value] : values)
      key.SetValue(name, value);
  }

  std::filesystem::path m_Folder;
  std::string m_OldPath;
};

TEST(RegistryStore, LivesInTheConfigFolderUnderVerdano)
{
  std::string old = OS::Registry::GetStorePath();
  OS::Registry::SetStorePath("");
  // The variable must be set where the tests run, as a std::string cannot be made from a null
  // pointer.
  std::string config = getenv("XDG_CONFIG_HOME");
  EXPECT_EQ(OS::Registry::GetStorePath(), config + "/verdano/registry.txt");
  // Put back by hand, because this test does without the fixture and its TearDown.
  OS::Registry::SetStorePath(old);
}

TEST_F(RegistryTest, LinesEndingInCarriageReturnReadTheSame)
{
  std::filesystem::create_directories(m_Folder / "sub");
  // The file's form is a bracketed key path followed by name=value lines. Binary mode keeps the
  // carriage returns as written.
  std::ofstream(m_Folder / "sub" / "registry.txt", std::ios::binary)
      << "[HKEY_CURRENT_USER\\Software\\App]\r\nName=Value\r\nEmpty=\r\n";
  // The same path as in SetUp; setting it again makes the store read the file written just now.
  OS::Registry::SetStorePath((m_Folder / "sub" / "registry.txt").string());
  CRegKey key;
  ASSERT_EQ(key.Open(GetCurrentUserKey(), "Software\\App", CRegKey::FlagRead), nullptr);
  // A carriage return left on the line would show here as "Value\r", and below as a value that is
  // not empty.
  EXPECT_EQ(key.GetValue("Name"), "Value");
  EXPECT_EQ(key.GetValue("Empty"), "");
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing)
{
  // Four processes write values of their own into one key at the same time.
  const int kProcesses = 4, kValues = 40;
  // A copy left by a process that died while it wrote is written again.
  std::filesystem::create_directories(m_Folder / "sub");
  std::ofstream(m_Folder / "sub" / "registry.txt.new") << "[half a store";
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t nPid = fork();
    if (nPid == 0) {
      // Setting the path in the child drops what it inherited from the parent, so it starts from
      // the file.
      OS::Registry::SetStorePath((m_Folder / "sub" / "registry.txt").string());
      CRegKey key;
      // Open returns nullptr on success, hence the negation.
      bool bOk = !key.Open(GetCurrentUserKey(), "Software\\Shared", CRegKey::FlagRead | CRegKey::FlagWrite);
      // Names such as "p2v5" (value 10) belong to one process, so no write replaces another's. A
      // value goes missing only if a process saves a store that lacks what the others wrote.
      for (int i = 0; bOk && i < kValues; ++i)
        key.SetValue(("p" + std::to_string(p) + "v" + std::to_string(i)).c_str(), std::to_string(i * p).c_str());
      // The exit code tells whether the key opened; lost values show up in the reads further down.
      _exit(bOk ? 0 : 1);
    }
    children.push_back(nPid);
  }
  // The children must have ended before the file is read, or values still to be written would
  // count as lost.
  for (pid_t nPid : children) {
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
  }
  OS::Registry::SetStorePath((m_Folder / "sub" / "registry.txt").string());  // read the file anew
  CRegKey key;
  ASSERT_EQ(key.Open(GetCurrentUserKey(), "Software\\Shared", CRegKey::FlagRead), nullptr);
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(key.GetValue(("p" + std::to_string(p) + "v" + std::to_string(i)).c_str()), std::to_string(i * p));
  // The ".new" copy must be gone, both the planted one and those of the children; the store and
  // its lock file may stay.
  for (const auto& entry : std::filesystem::directory_iterator(m_Folder / "sub"))
    EXPECT_TRUE(entry.path().filename() == "registry.txt" || entry.path().filename() == "registry.txt.lock")
        << entry.path();
}

TEST_F(RegistryTest, AccessMasksFollowTheFlags)
{
  EXPECT_EQ(CRegKey::AccessMaskFromFlags(0), 0u);
  EXPECT_EQ(CRegKey::AccessMaskFromFlags(1), 0x20019u);
  EXPECT_EQ(CRegKey::AccessMaskFromFlags(2), 0x20006u);
  // Flags combine by OR: 0x20019 | 0x20006 = 0x2001F, and flag 4 adds 0x100, which gives 0x2011F
  // for 7.
  EXPECT_EQ(CRegKey::AccessMaskFromFlags(3), 0x2001Fu);
  EXPECT_EQ(CRegKey::AccessMaskFromFlags(4), 0x100u);
  EXPECT_EQ(CRegKey::AccessMaskFromFlags(7), 0x2011Fu);
}

TEST_F(RegistryTest, ValuesAreFoundByExactNameAndSurviveReloading)
{
  // Name and value hold line breaks, "=", brackets and a backslash, characters the file's own line
  // format uses, so they come back intact only if they are escaped.
  WriteRecord("Game", {{"AppName", "Verdano"}, {"Multi\nLine=[x]\\", "a\tb=c\r\n"}});
  OS::Registry::SetStorePath((m_Folder / "sub" / "registry.txt").string());  // reload from the file
  CRegKey key;
  // Key paths match in any case, while value names must match exactly, as the next reads show.
  ASSERT_EQ(key.Open(GetCurrentUserKey(), "software\\QUILLFORD GAMES\\game", CRegKey::FlagRead), nullptr);
  EXPECT_EQ(key.GetValue("AppName"), "Verdano");
  EXPECT_EQ(key.GetValue("appname"), "");
  EXPECT_EQ(key.GetValue("Multi\nLine=[x]\\"), "a\tb=c\r\n");
  // A long value hides nothing after it.
  CRegKey writer;
  ASSERT_EQ(writer.Open(GetCurrentUserKey(), "Software\\Long", CRegKey::FlagWrite | CRegKey::FlagRead), nullptr);
  writer.SetValue("Big", std::string(5000, 'x').c_str());
  writer.SetValue("After", "found");
  EXPECT_EQ(writer.GetValue("After"), "found");
  EXPECT_EQ(writer.GetValue("Big").size(), 5000u);
}

TEST_F(RegistryTest, AccessRightsAndClosedKeys)
{
  CRegKey key;
  EXPECT_EQ(key.GetValue("x"), "");
  key.SetValue("x", "y");  // no key: nothing happens
  ASSERT_EQ(key.Open(GetCurrentUserKey(), "Software\\Rights", 0), nullptr);
  key.SetValue("x", "y");  // no write access: unnoticed
  ASSERT_EQ(key.Open(GetCurrentUserKey(), "Software\\Rights", CRegKey::FlagRead | CRegKey::FlagWrite), nullptr);
  // Neither earlier write left anything: the one without a key and the one without write access.
  EXPECT_EQ(key.GetValue("x"), "");
  key.SetValue("X", "1");
  // Writing finds an existing value in any case and keeps its first spelling; reading wants the
  // exact name. So "X" now holds "2" and "x" finds nothing.
  key.SetValue("x", "2");  // the same value in another case
  EXPECT_EQ(key.GetValue("X"), "2");
  EXPECT_EQ(key.GetValue("x"), "");
  key.Close();
  EXPECT_FALSE(key.IsOpen());
  // Two backslashes in a row make an empty part in the key path, which is refused.
  EXPECT_EQ(key.Open(GetCurrentUserKey(), "Bad\\\\Name", CRegKey::FlagRead), Err::RegistryKey);
}

TEST_F(RegistryTest, UnwritableStoreFailsToCreateKeys)
{
  std::filesystem::create_directories(m_Folder);
  // A plain file stands where the store needs a folder, so the store can't be created there.
  std::ofstream(m_Folder / "blocker") << "file";
  OS::Registry::SetStorePath((m_Folder / "blocker" / "registry.txt").string());
  CRegKey key;
  // Read access alone fails too, because Open has to create the missing key and save it.
  EXPECT_EQ(key.Open(GetCurrentUserKey(), "Software\\New", CRegKey::FlagRead), Err::RegistryKey);
}

TEST_F(RegistryTest, DamagedStoreLinesAreSkipped)
{
  std::filesystem::create_directories(m_Folder / "sub");
  // "[broken" lacks its closing bracket and opens no new key, so the Language line after it still
  // belongs to App. The name before the first key has no key to go to.
  std::ofstream(m_Folder / "sub" / "registry.txt")
      << "garbage line\nname=before any key\n[HKEY_CURRENT_USER\\Software\\Quillford Games\\App]\n"
         "[broken\nLanguage=German\n\\x4=odd\n";
  OS::Registry::SetStorePath((m_Folder / "sub" / "registry.txt").string());
  SetAppKeyName("App");
  EXPECT_EQ(GetCurrentLanguage(), "German");
}

TEST_F(RegistryTest, RecordFallsBackToLowerCaseNamesAndDefaults)
{
  WriteRecord("Lower", {{"appname", "small"}, {"language", "French"}});
  // All capitals match neither the usual spelling "AppName" nor the lower-case fallback, so this
  // record counts as having no name.
  WriteRecord("Caps", {{"APPNAME", "caps"}});
  SetAppKeyName("Lower");
  EXPECT_EQ(GetCachedAppName(false), "small");
  EXPECT_EQ(GetCurrentLanguage(), "French");
  SetLanguageOverride("Polish");
  EXPECT_EQ(GetEffectiveLanguage(), "Polish");
  SetLanguageOverride("");
  EXPECT_EQ(GetEffectiveLanguage(), "French");

  SetAppKeyName("Caps");
  EXPECT_EQ(GetCachedAppName(true), "");
  EXPECT_EQ(GetCachedAppName(false), "Caps");  // the key name stands in
  // This record has no language value, so the default answers until a boot language is set.
  EXPECT_EQ(GetCurrentLanguage(), "English");
  SetLanguageFromBoot("Czech");
  EXPECT_EQ(GetCurrentLanguage(), "Czech");
}

} // namespace
