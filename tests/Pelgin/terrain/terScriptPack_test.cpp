// The script pack slot: compressed and plain packs, one at a time, and the
// two script functions.
#include "Pelgin/terrain/terScriptPack.h"

#include <string>

#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPool.h"
#include "../luaLib/luaIoTestState.h"

namespace {

using Corvel::ErrorCategory;
using Corvel::RCPtr;

// Exercises the one mount slot for pack files: a pack is opened under a folder name, files in it
// are reached through ordinary paths, and unmounting writes it back to disk. WriteText and
// ReadText go through the mounted file system, while ReadDisk and WriteDisk see the raw file, so a
// test can compare both views. The slot outlives a single test, so TearDown empties it. The later
// tests repeat the round trip from Lua and check that a process killed with its pack open leaves
// the earlier pack intact.
class ScriptPack : public IoLibTest
{
protected:
  void SetUp() override
  {
    IoLibTest::SetUp();
    Corvel::RegisterPageDecoders();
    // The tests create pack files here but never the folder itself, so it has to exist first.
    std::filesystem::create_directories(m_Dir / "packs");
  }
  void TearDown() override
  {
    // Unmounting an empty slot also returns null, so this holds for tests that have already
    // unmounted. It runs before the base teardown so that no pack is still mounted by then.
    EXPECT_EQ(Pelgin::UnmountPackFile(), nullptr);
    IoLibTest::TearDown();
  }
  // Returns null on success, otherwise the first error met; nothing is written once the open or
  // the resize has failed.
  static ErrorCategory WriteText(const char* pPath, const std::string& text)
  {
    RCPtr<Corvel::IBlock> block;
    ErrorCategory err = Corvel::FS::Open(block, pPath, 0x0E);
    // The size is set to the text's length first, so a shorter text does not keep the tail of a
    // longer one.
    if (!err)
      err = block->SetSize(uint32_t(text.size()));
    return err ? err : block->Write(0, text.data(), uint32_t(text.size()));
  }
  // The marker text tells a file that cannot be opened from an empty one, which reads as "".
  static std::string ReadText(const char* pPath)
  {
    RCPtr<Corvel::IBlock> block;
    if (Corvel::FS::Open(block, pPath, 0x11))
      return "<missing>";
    std::string text(block->GetSize(), '\0');
    block->Read(0, text.data(), uint32_t(text.size()));
    return text;
  }
  // A pack written straight into a file, without the zlib layer.
  static void MakePlainPack(const char* pPath, const char* pFile, const std::string& text)
  {
    RCPtr<Corvel::IBlock> file, entry;
    RCPtr<Corvel::IPool> pool;
    // A failed ASSERT leaves only this helper; the calling test carries on and fails later, when
    // it opens the pack.
    ASSERT_EQ(Corvel::FS::Open(file, pPath, 0x3F), nullptr);
    ASSERT_EQ(Corvel::CreateBlockPool(pool, file), nullptr);
    RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
    ASSERT_EQ(pack->Open(entry, pFile, 0x0E), nullptr);
    entry->SetSize(uint32_t(text.size()));
    entry->Write(0, text.data(), uint32_t(text.size()));
    // The entry is released before the flush, so the pack is written with no file still open in
    // it.
    entry.Reset();
    ASSERT_EQ(pack->Flush(), nullptr);
  }
};

} // namespace

TEST_F(ScriptPack, CreatedPackIsCompressedAndReopens)
{
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/notes.qpk", "AppData/notes/", true), nullptr);
  ASSERT_EQ(WriteText("AppData/notes/note.txt", "written by a script"), nullptr);
  ASSERT_EQ(Pelgin::UnmountPackFile(), nullptr);
  // The same path must stop resolving once the pack is gone, which shows the text was not written
  // to a plain folder.
  EXPECT_EQ(ReadText("AppData/notes/note.txt"), "<missing>");
  EXPECT_EQ(ReadDisk("packs/notes.qpk").substr(0, 4), "ZLIB");

  // The mount name had a trailing slash the first time and has none here; both forms must lead to
  // the same paths.
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/notes.qpk", "AppData/notes", false), nullptr);
  EXPECT_EQ(ReadText("AppData/notes/note.txt"), "written by a script");
}

TEST_F(ScriptPack, PlainPackOpensAndASecondOpenUnmountsTheFirst)
{
  MakePlainPack("t/packs/plain.qpk", "a.txt", "plain");
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/first.qpk", "one", true), nullptr);
  ASSERT_EQ(WriteText("one/b.txt", "first"), nullptr);
  // There is no unmount before this call: opening a second pack has to close the first by itself.
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/plain.qpk", "two", false), nullptr);
  EXPECT_EQ(ReadText("one/b.txt"), "<missing>");
  EXPECT_EQ(ReadText("two/a.txt"), "plain");
  // The first pack was written out when it was closed.
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/first.qpk", "one", false), nullptr);
  EXPECT_EQ(ReadText("one/b.txt"), "first");
}

TEST_F(ScriptPack, FailuresLeaveTheSlotEmpty)
{
  EXPECT_EQ(Pelgin::UnmountPackFile(), nullptr);
  EXPECT_EQ(Pelgin::UnmountPackFile(), nullptr);
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/kept.qpk", "kept", true), nullptr);
  // A failed open still gives up the pack that was mounted before it.
  EXPECT_NE(Pelgin::OpenAndMountPackFile("t/packs/missing.qpk", "gone", false), nullptr);
  EXPECT_EQ(ReadText("kept/x.txt"), "<missing>");
  // The read above would fail in a mounted pack too, since x.txt was never written. Only this
  // refused write shows that the mount is gone.
  EXPECT_NE(WriteText("kept/x.txt", "x"), nullptr);
  WriteDisk("packs/text.qpk", "not a pack at all");
  EXPECT_NE(Pelgin::OpenAndMountPackFile("t/packs/text.qpk", "gone", false), nullptr);
  EXPECT_EQ(Pelgin::UnmountPackFile(), nullptr);
}

TEST_F(ScriptPack, ScriptFunctions)
{
  Pelgin::RegisterScriptPackFunctions(L);
  EXPECT_EQ(Results("return OpenAndMountPackFile('t/packs/s.qpk', 'mine', true)"), "true|0");
  // The file is closed before the unmount, so its text is in the pack when the pack is written
  // out.
  EXPECT_EQ(Results("local f = io.open('mine/n.txt', 'w') f:write('hi') f:close() return UnmountPackFile()"),
            "true|0");
  EXPECT_EQ(Results("return OpenAndMountPackFile('t/packs/s.qpk', 'mine', false)"), "true|0");
  EXPECT_EQ(Results("return io.open('mine/n.txt'):read('*a')"), "hi");
  EXPECT_EQ(Results("return UnmountPackFile()"), "true|0");
  EXPECT_EQ(Results("return UnmountPackFile()"), "true|0");
  // On failure the second result is an error value that differs from 0; its exact text is left
  // open.
  std::string missing = Results("return OpenAndMountPackFile('t/packs/none.qpk', 'x', false)");
  EXPECT_EQ(missing.substr(0, 6), "false|");
  EXPECT_NE(missing, "false|0");
  Console();
  // Leaving out the third argument gives a single nil instead of the usual pair, and the console
  // names the function.
  EXPECT_EQ(Results("return OpenAndMountPackFile('t/packs/s.qpk', 'mine')"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_OpenAndMountPackFile"), std::string::npos);
}

// A process that dies while its pack is open for writing leaves the old pack
// as it was, whether the pack was opened anew or updated in place.
TEST_F(ScriptPack, AKillWhileOpenLeavesTheOldPack)
{
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/kept.qpk", "kept", true), nullptr);
  ASSERT_EQ(WriteText("kept/note.txt", "the note"), nullptr);
  ASSERT_EQ(Pelgin::UnmountPackFile(), nullptr);
  const std::string before = ReadDisk("packs/kept.qpk");
  // One megabyte of pseudo-random bytes compresses badly, so the zlib layer cannot shrink this
  // write to almost nothing. The fixed seed makes each run the same.
  std::string noise(1 << 20, '\0');
  uint32_t uState = 12345;
  for (char& c : noise)
    c = char((uState = uState * 1103515245u + 12345u) >> 24);
  // The fast style forks and runs the statement straight away in the child, which therefore starts
  // with the files and variables prepared above.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (bool bCreate : {true, false}) {
    // _exit skips destructors and exit handlers, so the child ends with its pack still mounted.
    // Code 3 marks a failed open or write, so that cannot pass for the intended kill. The parent's
    // own slot stays empty throughout.
    EXPECT_EXIT(
        {
          if (Pelgin::OpenAndMountPackFile("t/packs/kept.qpk", "kept", bCreate) ||
              WriteText("kept/big.bin", noise) || WriteText("kept/note.txt", "overwritten"))
            _exit(3);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "create " << bCreate;
    EXPECT_EQ(ReadDisk("packs/kept.qpk"), before) << "create " << bCreate;
    ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/kept.qpk", "kept", false), nullptr);
    EXPECT_EQ(ReadText("kept/note.txt"), "the note");
    EXPECT_EQ(ReadText("kept/big.bin"), "<missing>");
    ASSERT_EQ(Pelgin::UnmountPackFile(), nullptr);
  }
  // The copy a dead process left is replaced by the next open, then renamed.
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "packs/kept.qpk.new"));
}
