// The tables of known sound lengths: names, durations, size lists, and
// damaged tables that must end the scan cleanly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Corvel/snd/sndLengths.h"

using namespace Corvel;

namespace {

void AddRecord(std::vector<uint8_t>& out, const std::string& name, int32_t nLength)
{
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(uint32_t(nLength) >> (8 * i)));
}

} // namespace

TEST(SoundLengths, NormalisedNames)
{
  struct Case
  {
    const char* pName;
    const char* pExpected;
  } cases[] = {
      {"Sounds/Foo.OGG", "sounds/foo"}, {"ABCDEFGH", "abcd"}, {"a.ogg", "a"}, {"ABCD", "abcd"}, {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormaliseSoundName(c.pName), c.pExpected) << c.pName;
}

TEST(SoundLengths, DurationsWithTheLanguageAndWithout)
{
  std::vector<uint8_t> bytes;
  AddRecord(bytes, "English/voice/a.ogg", 1500);
  AddRecord(bytes, "music/B.wav", 200);
  AddRecord(bytes, "music/gone.wav", -1);
  AddRecord(bytes, "music/b.ogg", 250); // same normalised name: the later wins
  AddRecord(bytes, "englishman/x.wav", 7);
  AddRecord(bytes, "music/cut.wav", 99);
  bytes.resize(bytes.size() - 2); // the last record cut short
  SoundLengthMap lengths;
  EXPECT_EQ(ParseSoundDurations(bytes.data(), bytes.size(), "english", lengths), 4u);
  SoundLengthMap expected = {{"currentlanguage/voice/a", 1500}, {"music/b", 250}, {"currentlanguageman/x", 7}};
  EXPECT_EQ(lengths, expected);
}

TEST(SoundLengths, SizeLists)
{
  std::string text = "Music/A.ogg=1200\nno equals here\nmusic/b.ogg=-35x\nmusic/c.ogg=\nmusic/d.ogg=99999999999\n"
                     "\nmusic/after.ogg=5\n";
  SoundLengthMap sizes;
  EXPECT_EQ(ParseSoundSizes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sizes), 4u);
  SoundLengthMap expected = {{"music/a.ogg", 1200}, {"music/b.ogg", -35}, {"music/c.ogg", 0}, {"music/d.ogg", 0x7FFFFFFF}};
  EXPECT_EQ(sizes, expected);
  std::string last = "x.ogg=12"; // no line feed at the end of the buffer
  SoundLengthMap one;
  ParseSoundSizes(reinterpret_cast<const uint8_t*>(last.data()), last.size(), one);
  EXPECT_EQ(one["x.ogg"], 12);
}

TEST(SoundLengths, RandomBytesEndTheScanCleanly)
{
  std::mt19937 random(99);
  for (int n = 0; n < 500; ++n) {
    std::vector<uint8_t> bytes(random() % 200);
    for (uint8_t& b : bytes)
      b = uint8_t(random() % 4 == 0 ? 0 : random());
    SoundLengthMap lengths;
    ParseSoundDurations(bytes.data(), bytes.size(), "English", lengths);
    ParseSoundSizes(bytes.data(), bytes.size(), lengths);
  }
}
