// The tables of known sound lengths: names, durations, size lists, and
// damaged tables that must end the scan cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Corvel/snd/sndLengths.h"

using namespace Corvel;

namespace {

void AddRecord(std::vector<uint8_t>& out, const std::string& name, int32_t nLength)
{
  // A record is the name, a zero byte and the length as four little-endian bytes. The cast to
  // unsigned keeps the shifts well defined for -1.
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(uint32_t(nLength) >> (8 * i)));
}

} // namespace

TEST(SoundLengths, NormalisedNames)
{
  // The last four characters go whatever they are, but only from names longer than four: "ABCD"
  // stays whole while "a.ogg" leaves "a".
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
  bytes.erase(bytes.end() - 2, bytes.end()); // the last record cut short
  SoundLengthMap lengths;
  // Records with a length of zero or more are counted, so both spellings of music/b count while
  // the map holds three names. The language is matched as a bare prefix, ignoring case, which is
  // why "englishman" is changed too.
  EXPECT_EQ(ParseSoundDurations(bytes.data(), bytes.size(), "english", lengths), 4u);
  SoundLengthMap expected = {{"currentlanguage/voice/a", 1500}, {"music/b", 250}, {"currentlanguageman/x", 7}};
  EXPECT_EQ(lengths, expected);
}

TEST(SoundLengths, SizeLists)
{
  std::string text = "Music/A.ogg=1200\nno equals here\nmusic/b.ogg=-35x\nmusic/c.ogg=\nmusic/d.ogg=99999999999\n"
                     "\nmusic/after.ogg=5\n";
  SoundLengthMap sizes;
  // Names keep their extension here. Text after a number is ignored, a missing number is 0, one
  // too large is held at the 32-bit maximum, and the blank line ends the list before after.ogg.
  EXPECT_EQ(ParseSoundSizes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sizes), 4u);
  SoundLengthMap expected = {{"music/a.ogg", 1200}, {"music/b.ogg", -35}, {"music/c.ogg", 0}, {"music/d.ogg", 0x7FFFFFFF}};
  EXPECT_EQ(sizes, expected);
  std::string last = "x.ogg=12"; // no line feed at the end of the buffer
  SoundLengthMap one;
  ParseSoundSizes(reinterpret_cast<const uint8_t*>(last.data()), last.size(), one);
  EXPECT_EQ(one["x.ogg"], 12);
}

namespace {

// Plain scans of the two formats, written the long way round.
size_t CountDurationRecords(const std::vector<uint8_t>& b)
{
  size_t n = 0, at = 0;
  for (;;) {
    size_t z = at;
    while (z < b.size() && b[z] != 0)
      ++z;
    // Without a terminator z equals the size, so one test covers both cases. An empty name with
    // its length just fits in five bytes: 0 + 5 is not above 5.
    if (z + 5 > b.size())
      return n; // no terminator, or fewer than four length bytes after it
    uint32_t u = uint32_t(b[z + 1]) | uint32_t(b[z + 2]) << 8 | uint32_t(b[z + 3]) << 16 | uint32_t(b[z + 4]) << 24;
    n += int32_t(u) >= 0 ? 1 : 0;
    at = z + 5;
  }
}

size_t CountSizeLines(const std::vector<uint8_t>& b)
{
  std::string text(b.begin(), b.end());
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    // A lone carriage return is a blank line too, and ends the list.
    if (line.empty() || line == "\r")
      break;
    n += line.find('=') != std::string::npos ? 1 : 0;
    at = end + 1;
  }
  return n;
}

} // namespace

TEST(SoundLengths, RandomBytesEndTheScanCleanly)
{
  std::mt19937 random(99);
  const uint8_t special[] = {0, '\n', '=', '\r', 0xFF};
  for (int n = 0; n < 500; ++n) {
    std::vector<uint8_t> bytes(random() % 200);
    // About a third of the bytes come from the special values; purely random short buffers would
    // seldom form records or lines.
    for (uint8_t& b : bytes)
      b = random() % 3 == 0 ? special[random() % 5] : uint8_t(random());
    SoundLengthMap lengths;
    size_t uDurations = ParseSoundDurations(bytes.data(), bytes.size(), "English", lengths);
    EXPECT_EQ(uDurations, CountDurationRecords(bytes)) << "buffer " << n;
    // Repeated names share one map entry, so the map may be smaller than the count.
    EXPECT_LE(lengths.size(), uDurations);
    for (const auto& [name, nLength] : lengths)
      EXPECT_GE(nLength, 0) << name;
    SoundLengthMap sizes;
    size_t uSizes = ParseSoundSizes(bytes.data(), bytes.size(), sizes);
    EXPECT_EQ(uSizes, CountSizeLines(bytes)) << "buffer " << n;
    EXPECT_LE(sizes.size(), uSizes);
  }
}
