// The sound-lengths file: collected from the sound folders through the
// sound system, in byte order of the names, with exclusions; and the
// registration of one script sound description.
#include <gtest/gtest.h>

#include <string>

#include "Corvel/fs/fsUtil.h"
#include "Pelgin/app/appSoundLua.h"
#include "luaSoundTestState.h"

namespace {

// Checks the file of sound lengths from collection to replacement on disk, and the registration of
// a single sound. The setup writes small dummy files and gives the recording library a length for
// each sound, so no audio is decoded. Expected contents are built with Record and compared byte
// for byte with ReadBack.
class SoundLengthsTest : public SoundScriptTest
{
protected:
  void SetUp() override
  {
    SoundScriptTest::SetUp();
    lua_register(L, "CollectSoundLenghts", &Pelgin::l_CollectSoundLenghts);
    lua_register(L, "RegisterSound", &Pelgin::l_RegisterSound);
    lua_register(L, "LoadSoundSizes", &Pelgin::l_LoadSoundSizes);
    Corvel::Test::RecordingSoundLib* pLib = Start(kSharedDescription);
    pLib->lengths["music/a.ogg"] = 1500;
    pLib->lengths["music/B.wav"] = 200;
    // A length of -1 is still written out as a record and not skipped.
    pLib->lengths["sounds/x/c.wav"] = -1;
    // readme.txt lies in a sound folder but is no sound, so it must not appear among the records.
    for (const char* pFile : {"music/a.ogg", "music/B.wav", "sounds/x/c.wav", "sounds/readme.txt"})
      WriteDisk(pFile, "x");
  }

  std::string ReadBack(const char* pPath)
  {
    std::string bytes;
    Corvel::RCPtr<Corvel::IBlock> block;
    EXPECT_EQ(Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ), nullptr);
    if (block) {
      EXPECT_EQ(Corvel::FS::ReadBlockToString(block.Get(), bytes), nullptr);
    }
    return bytes;
  }
};

// One record is the name, a zero byte and the length in four bytes, low byte first: 200 gives C8
// 00 00 00 and -1 gives four FF bytes.
std::string Record(const std::string& name, int32_t nLength)
{
  std::string bytes = name;
  bytes.push_back('\0');
  for (int i = 0; i < 4; ++i)
    bytes.push_back(char(uint8_t(uint32_t(nLength) >> (8 * i))));
  return bytes;
}

TEST_F(SoundLengthsTest, RecordsInByteOrderOfTheNames)
{
  Run("CollectSoundLenghts('lengths.bin')");
  // 'B' is byte 66 and 'a' is 97, so B.wav comes first; an order that ignores case would swap
  // them.
  EXPECT_EQ(ReadBack("lengths.bin"),
            Record("music/B.wav", 200) + Record("music/a.ogg", 1500) + Record("sounds/x/c.wav", -1));
  // The 7 is not a string and excludes nothing, while the entry under key x counts like the one in
  // the list part.
  Run("CollectSoundLenghts('lengths.bin', { 'MUSIC/A.OGG', x = 'sounds/x/c.wav', 7 })");
  EXPECT_EQ(ReadBack("lengths.bin"), Record("music/B.wav", 200)) << "exclusions ignore case and keys";
  Run("CollectSoundLenghts(5)");
  EXPECT_EQ(ReadBack("lengths.bin"), Record("music/B.wav", 200)) << "no string, nothing written";
  Run("LoadSoundSizes('lengths.bin', '')");
  EXPECT_EQ(Results("return LoadSoundSizes('lengths.bin')"), "nil");
}

TEST_F(SoundLengthsTest, TheFileIsReplacedWholeOrNotAtAll)
{
  // The old content is longer than some writes would cover, so leftovers of it would show in the
  // comparison.
  WriteDisk("out/lengths.bin", "an older and longer file");
  std::map<std::string, int32_t> lengths{{"music/a.ogg", 1}};
  EXPECT_TRUE(Pelgin::WriteSoundLengths("out/lengths.bin", lengths));
  EXPECT_EQ(ReadBack("out/lengths.bin"), Record("music/a.ogg", 1));
  // music/a.ogg is a file from the setup, so no folder can be made under that name; the write must
  // fail and leave the file as it was.
  EXPECT_FALSE(Pelgin::WriteSoundLengths("music/a.ogg/lengths.bin", lengths)) << "below a file";
  EXPECT_EQ(ReadBack("music/a.ogg"), "x");
}

TEST_F(SoundLengthsTest, RegisterSoundReadsOneEntry)
{
  // The new entry becomes number 4 of the list, which is the index registered next; -1, no index
  // and 99 name no entry.
  Run("table.insert(DataInstances.Sound, { name = 'Bell', type = 'Ui', { file = 'Sounds/bell.wav' } })");
  EXPECT_EQ(Results("return RegisterSound(4), RegisterSound(-1), RegisterSound(), RegisterSound(99)"),
            "true|false|false|false");
  EXPECT_TRUE(Corvel::IsSoundValid(Corvel::StrID("Bell")));
}

} // namespace
