// Sound entities: what a description gives, the weighted picks and the
// length; registration through the system.
#include "sndTestFixture.h"

#include "Corvel/core/crRandom.h"
#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/snd/sndSound.h"

using namespace Corvel;
using namespace SndTest;

namespace {

// Checks how a sound entity turns its description into weighted picks, and how the running system
// answers questions about registered entities. The first tests build a `CSound` directly and need
// no library; those that call `Pick` many times seed the shared random generator first, so that
// their counts repeat from run to run. The remaining tests fill the fixture's script records,
// start a system over a recording library and then ask by name.
CSound MakeSound(std::vector<SoundFileDesc> files, int32_t nSilence = 0)
{
  return CSound(Entity("S", "Fx", std::move(files), nSilence));
}

} // namespace

TEST(SoundEntity, DescriptionKeepsUsableFilesAndWeights)
{
  // Four files go in and two come out: the empty name and the negative weight are dropped, while a
  // weight of 0 is kept. The total is 2 + 0 + 3 for the silence = 5, so the weight 5 of the
  // dropped file must not leak into it.
  SoundEntityDesc desc = Entity("S", "Fx", {{"a.wav", 2}, {"", 5}, {"b.wav", -1}, {"c.wav", 0}}, 3);
  // A minimum distance of 0 counts as unset and becomes 1000.
  desc.nMinDistance = 0;
  CSound sound(desc);
  EXPECT_EQ(sound.m_Files, (std::vector<std::string>{"a.wav", "c.wav"}));
  EXPECT_EQ(sound.m_Weights, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(sound.m_nTotalWeight, 5);
  EXPECT_EQ(sound.m_nMinDistance, 1000);
  EXPECT_EQ(sound.m_nVolume, 100);
  EXPECT_EQ(sound.m_Type, StrID("Fx"));
  // A negative silence weight counts as 0, which leaves only the file's 1.
  EXPECT_EQ(MakeSound({{"a.wav", 1}}, -4).m_nTotalWeight, 1);
}

// With three files of equal weight the last pick is left out of the next draw, so a name never
// comes twice running, yet each still gets about a third: some 3333 of 10000, checked with a
// margin down to 3000.
TEST(SoundEntity, ThreeEqualFilesNeverRepeat)
{
  RuntimeSRand(12345);
  CSound sound = MakeSound({{"a", 1}, {"b", 1}, {"c", 1}});
  std::string last;
  int counts[3] = {};
  for (int i = 0; i < 10000; ++i) {
    const char* pFile = sound.Pick();
    // Has to come before the comparison below, which would build on a null string.
    ASSERT_NE(pFile, nullptr);
    ASSERT_NE(last, pFile) << "pick " << i;
    last = pFile;
    // The one-letter names double as indexes: "a" counts in slot 0 and "c" in slot 2.
    ++counts[pFile[0] - 'a'];
  }
  for (int n : counts)
    EXPECT_GT(n, 3000);
}

TEST(SoundEntity, SilenceWeightGivesItsShareOfNothing)
{
  RuntimeSRand(777);
  // Silence weighs 2 against 1 + 1 for the files, so half of the 10000 picks should give null; the
  // tolerance of 200 is four standard deviations.
  CSound sound = MakeSound({{"a", 1}, {"b", 1}}, 2);
  int nSilent = 0, nRepeats = 0;
  std::string last;
  for (int i = 0; i < 10000; ++i) {
    const char* pFile = sound.Pick();
    if (!pFile) {
      ++nSilent;
      // Leaves `last` untouched, so the same file before and after a silence also counts as a
      // repeat.
      continue;
    }
    nRepeats += last == pFile;
    last = pFile;
  }
  EXPECT_NEAR(nSilent, 5000, 200);
  EXPECT_GT(nRepeats, 0); // two files: the last one is not left out
}

TEST(SoundEntity, PicksWithoutWeightLeftToExclude)
{
  RuntimeSRand(3);
  // Once "c" has been picked, leaving it out would leave a weight of 0 to draw from; it must come
  // again instead of null.
  CSound lastCarriesAll = MakeSound({{"a", 0}, {"b", 0}, {"c", 5}});
  for (int i = 0; i < 100; ++i)
    ASSERT_STREQ(lastCarriesAll.Pick(), "c");
  EXPECT_EQ(MakeSound({}).Pick(), nullptr);
  EXPECT_EQ(MakeSound({{"a", 0}, {"b", 0}}).Pick(), nullptr);
  CSound onlySilence = MakeSound({}, 4);
  EXPECT_EQ(onlySilence.Pick(), nullptr);
  // A silent pick is not remembered as a last file, so the index stays at -1.
  EXPECT_EQ(onlySilence.m_nLastPick, -1);
}

TEST_F(SoundSystemTest, LengthIsTheLongestFileMeasuredOnce)
{
  m_Script.types = {Type("Fx", 1)};
  m_Script.entities = {Entity("Steps", "Fx", {{"s1.wav", 1}, {"s2.wav", 1}, {"bad.wav", 1}})};
  Corvel::Test::RecordingSoundLib* pLib = Start();
  // The lengths are entered after the start, so they can only be found if the entity measures its
  // files on the first query and not at registration. The -1 of the unreadable file loses against
  // 450.
  pLib->lengths = {{"s1.wav", 300}, {"s2.wav", 450}, {"bad.wav", -1}};
  EXPECT_EQ(GetSoundLength(StrID("Steps")), 450);
  // The entity keeps its 450 from the first query, while a query by file name goes to the library
  // again and sees 9000.
  pLib->lengths["s1.wav"] = 9000;
  EXPECT_EQ(GetSoundLength(StrID("Steps")), 450);
  EXPECT_EQ(GetSoundFileLength("s1.wav"), 9000);
  EXPECT_EQ(GetSoundLength(StrID("Unknown")), 0);
  EXPECT_EQ(GetSoundLength(g_sid_silence), 0);
  // Both release calls hand back a length: the entity's stored one, and the library's -1 for a
  // single file.
  EXPECT_EQ(FreeSound(StrID("Steps")), 450);
  EXPECT_EQ(ReleaseSound("bad.wav"), -1);
}

// The script describes only "Loop", yet "silence" is valid too, because the system supplies it. It
// answers the other queries just like an unknown name, so only `IsSoundValid` tells the two apart.
TEST_F(SoundSystemTest, EntityQueriesAndSilence)
{
  SoundEntityDesc loop = Entity("Loop", "Fx", {{"l.wav", 1}});
  loop.bLooping = true;
  loop.nOffset = 250;
  loop.nMinDistance = 40;
  m_Script.types = {Type("Fx", 1)};
  m_Script.entities = {loop};
  Start();
  struct Case
  {
    const char* pName;
    bool bValid, bLooping;
    const char* pType;
    int32_t nOffset, nMinDistance;
  } cases[] = {
      {"Loop", true, true, "Fx", 250, 40},
      {"silence", true, false, "___null_string___", 0, 1},
      {"Unknown", false, false, "___null_string___", 0, 1},
  };
  for (const Case& c : cases) {
    StrID name(c.pName);
    EXPECT_EQ(IsSoundValid(name), c.bValid) << c.pName;
    EXPECT_EQ(IsSoundLooping(name), c.bLooping) << c.pName;
    EXPECT_STREQ(GetSoundType(name).c_str(), c.pType) << c.pName;
    EXPECT_EQ(GetSoundOffset(name), c.nOffset) << c.pName;
    EXPECT_EQ(GetSoundMinDistance(name), c.nMinDistance) << c.pName;
  }
  // Without a system the answers change once more: even silence is invalid, and the minimum
  // distance is 0 where a running system gives 1 for an unknown name.
  DoneSoundSystem();
  EXPECT_FALSE(IsSoundValid(g_sid_silence));
  EXPECT_TRUE(GetSoundType(StrID("Loop")).IsEmpty());
  EXPECT_EQ(GetSoundMinDistance(StrID("Loop")), 0);
}

TEST_F(SoundSystemTest, LaterDescriptionOfANameWinsWithAWarning)
{
  // Must exist before the start, since the warning is logged while the script is read.
  Corvel::Test::LogCapture log;
  SoundEntityDesc second = Entity("Dup", "Fx", {{"second.wav", 1}});
  second.bLooping = true;
  m_Script.types = {Type("Fx", 1)};
  m_Script.entities = {Entity("Dup", "Fx", {{"first.wav", 1}}), second, Entity("Other", "Fx", {})};
  Start();
  EXPECT_TRUE(IsSoundLooping(StrID("Dup")));
  EXPECT_EQ(log.Count("Warning: Sound already registered: Dup\n"), 1u);

  // A single entry registered again (the script function RegisterSound).
  m_Script.entities[2].bLooping = true;
  // Script indexes start at 1, so 3 means `entities[2]`. Null means success; an index outside the
  // list returns a message and registers nothing, which is why "Other" is warned about once only.
  EXPECT_EQ(RegisterLuaSound(3), nullptr);
  EXPECT_TRUE(IsSoundLooping(StrID("Other")));
  EXPECT_NE(RegisterLuaSound(9), nullptr);
  EXPECT_EQ(log.Count("Warning: Sound already registered: Other\n"), 1u);
}
