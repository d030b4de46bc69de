// The file-system tree of boot: which file a path reaches once the boot,
// map and language packs are mounted.
#include "Pelgin/app/appPacks.h"

#include <gtest/gtest.h>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "common/testAppSandbox.h"

namespace {

using Corvel::Test::WritePackFile;

std::string Read(const char* pPath)
{
  // The result of the read is ignored, so this starting text is what tells a failed read from an
  // empty file.
  std::string text = "(missing)";
  Corvel::FS::ReadFileToString(pPath, text);
  return text;
}

class BootPacks : public ::testing::Test
{
protected:
  void SetUp() override { Corvel::SetAppKeyName("Verdano"); }
  // Runs even when an ASSERT ends a test early, so mounted packs don't reach the next test. The
  // sandbox is a member and is destroyed after this, once the file systems are done.
  void TearDown() override { Pelgin::DoneFileSystems(); }
  Corvel::Test::AppSandbox m_Box{"bootpacks"};
};

TEST_F(BootPacks, LaterPacksWinAndLooseFilesWinOverAll)
{
  // "shared.txt" is in A and B, so the order of the packs decides it. "loose.txt" is in A, in the
  // preload pack and on disk, where the disk must win.
  WritePackFile(m_Box.Install() / "Packs/Boot/A.qpk", {{"shared.txt", "from A"}, {"loose.txt", "packed A"}});
  WritePackFile(m_Box.Install() / "Packs/Boot/B.qpk", {{"shared.txt", "from B"}, {"onlyB.txt", "B"}});
  WritePackFile(m_Box.Install() / "Packs/Boot/Preload/C.qpk", {{"loose.txt", "packed C"}});
  m_Box.Write("loose.txt", "from disk");
  ASSERT_EQ(Pelgin::MountBootPacks(), nullptr);
  EXPECT_EQ(Read("shared.txt"), "from B");
  EXPECT_EQ(Read("onlyB.txt"), "B");
  EXPECT_EQ(Read("loose.txt"), "from disk");
  // Packs mounted later (a pack folder job, a script) stay below the disk.
  WritePackFile(m_Box.Install() / "Packs/Late.qpk", {{"loose.txt", "late"}, {"shared.txt", "late"}});
  Pelgin::PackFolderJob(new Pelgin::PackFolderJobArg{"Packs", Pelgin::kPackFolderScan, 0});
  EXPECT_EQ(Read("loose.txt"), "from disk");
  EXPECT_EQ(Read("shared.txt"), "late");
  // The preload pack went into memory and is kept until the first hand-over.
  ASSERT_EQ(Pelgin::g_KeptPacks.size(), 1u);
  Pelgin::UnloadKeptPacks();
  EXPECT_TRUE(Pelgin::g_KeptPacks.empty());
}

TEST_F(BootPacks, MapPacksReadUnderTheirNameOnly)
{
  WritePackFile(m_Box.Install() / "Packs/Maps/Desert.qpk", {{"mapdata.lua", "desert"}});
  ASSERT_EQ(Pelgin::MountBootPacks(), nullptr);
  // The pack's file name becomes the folder: Desert.qpk is read below Maps/Desert, and its files
  // don't show at the root.
  EXPECT_EQ(Read("Maps/Desert/mapdata.lua"), "desert");
  EXPECT_FALSE(Corvel::FS::Exists("mapdata.lua"));
}

TEST_F(BootPacks, MissingLanguagePackFallsBackToEnglish)
{
  // No pack exists for this language, so both the text and the voice pack must come from English.
  Corvel::SetLanguageOverride("Klingon");
  WritePackFile(m_Box.Install() / "Local/English.qpk", {{"lang.txt", "english text"}});
  WritePackFile(m_Box.Install() / "Local/voice/English.qpk", {{"hello.wav", "voice"}});
  EXPECT_EQ(Pelgin::MountBootPacks(), nullptr);
  // The override is global, so it is cleared before the checks can fail; they look at what the
  // mount settled on.
  Corvel::SetLanguageOverride(nullptr);
  EXPECT_EQ(Corvel::GetCurrentLanguage(), "English");
  EXPECT_EQ(Read("lang.txt"), "english text");
  EXPECT_EQ(Read("CurrentLanguage/hello.wav"), "voice");
  EXPECT_STREQ(Pelgin::GetFontBackend(), "default");
}

TEST_F(BootPacks, JapaneseSelectsTheWindowsFontBackend)
{
  Corvel::SetLanguageOverride("Japanese");
  // There is no voice pack here, and the mount still succeeds.
  WritePackFile(m_Box.Install() / "Local/Japanese.qpk", {{"lang.txt", "japanese"}});
  EXPECT_EQ(Pelgin::MountBootPacks(), nullptr);
  Corvel::SetLanguageOverride(nullptr);
  EXPECT_EQ(Read("lang.txt"), "japanese");
  EXPECT_STREQ(Pelgin::GetFontBackend(), "windows");
}

TEST_F(BootPacks, BrokenPacksAreSkipped)
{
  m_Box.Write("Packs/Boot/Broken.qpk", "not a pack at all");
  WritePackFile(m_Box.Install() / "Packs/Boot/Good.qpk", {{"good.txt", "good"}});
  // The broken file doesn't make the mount report an error, nor does it keep Good.qpk from being
  // mounted.
  EXPECT_EQ(Pelgin::MountBootPacks(), nullptr);
  EXPECT_EQ(Read("good.txt"), "good");
}

} // namespace
