// Text helpers: encodings, base64, the name hash, names, wildcards,
// file-and-line references and colours.
#include "Corvel/core/crText.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Corvel {
namespace {

// Checks the text helpers one group at a time: UTF-8 and UTF-16 conversion, formatting, base64,
// hashing, path pieces, wildcards, script references and packed colours. The converters return
// null on success and an error text otherwise, so a null result is the good case there, while for
// the path and reference helpers null means that nothing was found. Many cases sit right at a
// buffer's end or at a cut-off input.
TEST(Utf8, LengthAndStepping)
{
  // The literal is split because b is a hex digit and would otherwise become part of the escape.
  const char text[] = "a\xC3\xB1" "b";
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length(text), 3u);
  const char short_[] = "a\xC3\xB1";
  // Stepping back from the end passes over the continuation byte and lands on the lead byte at
  // offset 1.
  EXPECT_EQ(Utf8Advance(short_ + 3, -1), short_ + 1);
  EXPECT_EQ(Utf8Advance(short_ + 1, 1), short_ + 3);
  EXPECT_EQ(Utf8Advance(short_, 2), short_ + 3);
  EXPECT_EQ(Utf8Advance(short_ + 1, 0), short_ + 1);
}

TEST(Utf8, ToUtf16)
{
  uint16_t out[8] = {};
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xB1", out, out + 8, -1), nullptr);
  EXPECT_EQ(out[0], 0x61);
  EXPECT_EQ(out[1], 0xF1);
  EXPECT_EQ(out[2], 0);

  uint16_t two[2] = {};
  // Both characters fit but the terminator does not; what was converted stays in the buffer.
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xB1", two, two + 2, -1), Err::Utf8BufferOverflow);
  EXPECT_EQ(two[1], 0xF1);

  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80", out, out + 8, -1), nullptr);
  // Code points above 0xFFFF are cut to their low 16 bits, U+1F600 to 0xF600, with no surrogate
  // pair.
  EXPECT_EQ(out[0], 0xF600);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(Utf8ToUtf16("xyz", out, out, 0), nullptr);

  // A cut sequence stops at the terminator instead of reading past it, and
  // at the next character instead of swallowing it.
  const char cut[] = {'\xE2', '\x82', '\0', 'Z', 'Z', '\0'};
  EXPECT_EQ(Utf8ToUtf16(cut, out, out + 8, -1), nullptr);
  // The two bytes present give their payload bits, 0x2 and 0x02, which combine to 0x82.
  EXPECT_EQ(out[0], (0x2u << 6) | 0x02);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(Utf8ToUtf16("\xE2" "A", out, out + 8, -1), nullptr);
  EXPECT_EQ(out[1], 'A');
}

TEST(Utf8, FromUtf16)
{
  const uint16_t euro[] = {0x20AC, 0};
  char out[16];
  EXPECT_EQ(Utf16ToUtf8Buffer(euro, out, out + sizeof(out)), nullptr);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  const uint16_t pair[] = {0xD83D, 0xDE00, 0};
  // Each surrogate is encoded on its own as three bytes; the pair is not joined into one four-byte
  // sequence.
  EXPECT_EQ(Utf16ToUtf8(pair), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(Utf16ToUtf8Buffer(euro, out, out + 4), nullptr);  // fills exactly
  EXPECT_EQ(Utf16ToUtf8Buffer(euro, out, out + 3), Err::Utf8BufferOverflow);
  // A destination of no size counts as success, although there is text to convert.
  EXPECT_EQ(Utf16ToUtf8Buffer(euro, 0xFFFFFFFFu, out, out), nullptr);
  const uint16_t mixed[] = {'a', 0xF1, 0x20AC, 0};
  EXPECT_EQ(Utf16ToUtf8(mixed), "a\xC3\xB1\xE2\x82\xAC");
}

TEST(Text, FormatAndCase)
{
  std::string big(20000, 'x');
  // The result is limited to 16384 bytes including the terminator.
  EXPECT_EQ(Format("%s", big.c_str()).size(), 16383u);
  EXPECT_EQ(Format("%d-%s", 7, "a"), "7-a");
  char buffer[128];
  StrFormat128(buffer, "%s", big.c_str());
  EXPECT_EQ(std::string(buffer).size(), 127u);
  // Only ASCII letters are lowered; the bytes of the accented capital stay as they are.
  EXPECT_EQ(ToLower("MiXeD 123 \xC3\x89"), "mixed 123 \xC3\x89");
}

// Lengths leave out the line feed but include a backslash before it. A final line feed adds no
// empty line.
std::vector<size_t> LineLengths(const std::string& text)
{
  std::vector<size_t> lengths;
  size_t uStart = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n')
    {
      lengths.push_back(i - uStart);
      uStart = i + 1;
    }
  if (uStart < text.size())
    lengths.push_back(text.size() - uStart);
  return lengths;
}

TEST(Base64, Encode)
{
  EXPECT_EQ(Base64Encode("abc", 3, false), "YWJj");
  EXPECT_EQ(Base64Encode("ab", 2, false), "YWI=");
  EXPECT_EQ(Base64Encode("a", 1, false), "YQ==");
  EXPECT_EQ(Base64Encode("", 0, false), "");

  std::string data(114, '\x5A');
  std::string e57 = Base64Encode(data.data(), 57, false);
  // 57 bytes make 76 characters, a full line, and the break is written even though nothing
  // follows.
  EXPECT_EQ(e57.size(), 77u);
  EXPECT_EQ(e57.back(), '\n');
  std::string e57b = Base64Encode(data.data(), 57, true);
  EXPECT_EQ(e57b.substr(76), "\\\n");
  std::string e56 = Base64Encode(data.data(), 56, false);
  EXPECT_EQ(e56.size(), 77u);
  EXPECT_EQ(e56.substr(75), "=\n");
  // 114 bytes make 152 characters. The first line takes 76 and the next only 75, which leaves 1.
  EXPECT_EQ(LineLengths(Base64Encode(data.data(), 114, false)), (std::vector<size_t>{76, 75, 1}));
  // With backslashes the lines are 76 + 1, 74 + 1 and 2, again 152 characters of data.
  EXPECT_EQ(LineLengths(Base64Encode(data.data(), 114, true)), (std::vector<size_t>{77, 75, 2}));
}

TEST(Base64, Decode)
{
  uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE};
  // One byte is decoded and counted; the padding positions are written as zeros where there is
  // room.
  EXPECT_EQ(Base64Decode("YQ==", out, 3), 1u);
  EXPECT_EQ(out[0], 0x61);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  uint8_t one[2] = {0, 0xEE};
  EXPECT_EQ(Base64Decode("YQ==", one, 1), 1u);
  // With room for one byte, the padding zeros must not spill past it.
  EXPECT_EQ(one[1], 0xEE);
  // The size is returned even without a destination, so a caller can measure first.
  EXPECT_EQ(Base64Decode("YQ==", nullptr, 0), 1u);
  EXPECT_EQ(Base64Decode("", out, 8), 0u);
  EXPECT_EQ(Base64Decode("====", out, 8), 0u);

  std::string data = "The quick brown fox jumps over the lazy dog, then naps for a while longer.";
  // The text is longer than 57 bytes, so the encoding contains a backslash and a line break that
  // the decoder must skip.
  std::string encoded = Base64Encode(data.data(), uint32_t(data.size()), true);
  std::vector<char> back(encoded.size());
  uint32_t uSize = Base64Decode(encoded.c_str(), back.data(), uint32_t(back.size()));
  EXPECT_EQ(std::string(back.data(), uSize), data);
}

TEST(SuperFastHash, Values)
{
  EXPECT_EQ(SuperFastHash(nullptr, 5), 0u);
  EXPECT_EQ(SuperFastHash("", 0), 0u);
  EXPECT_EQ(SuperFastHash("abc", 3), 0x1D272C17u);
  // Two names of the name-table test share a hash.
  EXPECT_EQ(SuperFastHash("mat2012", 7), SuperFastHash("mat3000", 7));
  EXPECT_NE(SuperFastHash("ab", 2), SuperFastHash("a", 1));
}

TEST(Text, PathPieces)
{
  EXPECT_STREQ(GetFileNamePart("a/b\\c.txt"), "c.txt");
  EXPECT_STREQ(GetFileNamePart("name"), "name");
  EXPECT_STREQ(GetFileNamePart("dir/"), "");
  EXPECT_EQ(GetFileNamePart(""), nullptr);
  // The search for a dot does not stop at a folder separator.
  EXPECT_STREQ(GetFileExtension("dir.old/file"), "old/file");
  // No dot gives null, whereas a dot at the very end gives an empty text.
  EXPECT_EQ(GetFileExtension("file"), nullptr);
  EXPECT_STREQ(GetFileExtension("file."), "");

  struct { const char *pFolder, *pName, *pJoined; } joins[] = {
    {"data", "x.ini", "data/x.ini"}, {"data\\", "x.ini", "data\\x.ini"}, {"", "x.ini", "x.ini"},
    {nullptr, "x.ini", "x.ini"},     {"data/", "x.ini", "data/x.ini"},
  };
  for (auto& j : joins)
  {
    std::string out;
    PathJoin(out, j.pFolder, j.pName);
    EXPECT_EQ(out, j.pJoined);
  }
  std::string self = "dir";
  // The folder points into the output string itself, so it must be used before the output is
  // overwritten.
  PathJoin(self, self.c_str(), "f");
  EXPECT_EQ(self, "dir/f");
}

TEST(Text, WildcardMatch)
{
  // Letters match regardless of case. "*ab?" needs a retry on "abcabd": the first ab leaves text
  // over, so the star has to stretch to the second.
  struct { const char *pName, *pPattern; bool bMatch; } cases[] = {
    {"Readme.TXT", "*.txt", true}, {"a", "a*?", true},   {"a", "*?a", false}, {"ba", "*?a", true},
    {"", "*", true},               {"", "", true},       {"", "?", false},    {"abc", "", false},
    {"aab", "*b", true},           {"aab", "*a", false}, {"abc", "a?c", true}, {"abc", "a?d", false},
    {"abcabd", "*ab?", true},      {"x.lua", "*.*", true}, {"ab", "*??*", true}, {"a", "*??", true},  // a closing star run takes anything
    {"a.b.c", "*.c", true},        {"a-b", "A-B", true}, {"a_b", "a-b", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pName, c.pPattern), c.bMatch) << c.pName << " / " << c.pPattern;
}

TEST(Text, ParseFileLine)
{
  struct Case { const char* pText; const char* pFile; int32_t nLine; const char* pRest; };
  // The last reference in the text wins, blanks may stand around the number, and 11 digits are
  // clamped to INT32_MAX.
  Case found[] = {
    {"error in scripts/main.lua:42: attempt to call", "scripts/main.lua", 42, ": attempt to call"},
    {"D:\\Game\\Main.lua (12 ) failed", "D:\\Game\\Main.lua", 12, " failed"},
    {"a.lua:1: in b.lua:2:", "b.lua", 2, ":"},
    {"x.lua:99999999999", "x.lua", INT32_MAX, ""},
  };
  for (auto& c : found)
  {
    // A file name cannot be longer than the text it comes from, so this size is enough.
    std::vector<char> file(strlen(c.pText) + 1);
    int32_t nLine = 0;
    const char* pRest = nullptr;
    const char* pAt = ParseFileLine(c.pText, file.data(), &nLine, &pRest);
    ASSERT_NE(pAt, nullptr) << c.pText;
    EXPECT_STREQ(file.data(), c.pFile);
    EXPECT_EQ(strncmp(pAt, c.pFile, strlen(c.pFile)), 0);
    EXPECT_EQ(nLine, c.nLine);
    EXPECT_STREQ(pRest, c.pRest);
  }
  // Refused are texts with no script name, a 12-digit number, an upper-case extension and a
  // bracket closed by the wrong sign.
  for (const char* pText : {"line 7: bad", "x.lua:123456789012", "", "12", "main.LUA:3", "x.lua(4 ] y"})
  {
    char file[64];
    int32_t nLine = -1;
    const char* pRest = "unset";
    EXPECT_EQ(ParseFileLine(pText, file, &nLine, &pRest), nullptr) << pText;
    // The rest pointer is cleared on failure too, so no stale value survives.
    EXPECT_EQ(pRest, nullptr);
  }
  EXPECT_TRUE(EndsWithLua("x.lua", "x.lua" + 4));
  // The second argument points at the last character; trailing blanks before it are skipped.
  EXPECT_TRUE(EndsWithLua("x.lua  ", "x.lua  " + 6));
  EXPECT_FALSE(EndsWithLua("ua", "ua" + 1));
}

TEST(Colour, Conversions)
{
  // Hue sits above bit 20, saturation above bit 10 and value at the bottom, with 1020 = 255 * 4 as
  // full scale.
  uint32_t uRedHSV = 0u << 20 | 1020u << 10 | 1020u;
  EXPECT_EQ(HSVToRGB(uRedHSV), 0x00FF0000u);
  EXPECT_EQ(RGBToHSV(0x00FF0000), uRedHSV);
  uint32_t uGrey = RGBToHSV(0x00808080);
  // Grey has no hue, which is marked by 4095; the value is 128 * 4 = 512.
  EXPECT_EQ(uGrey, 4095u << 20 | 0u << 10 | 512u);
  EXPECT_EQ(HSVToRGB(uGrey), 0x00808080u);
  // Green lies a third of the way round: 1020 / 3 = 340.
  EXPECT_EQ(RGBToHSV(0xFF00FF00) >> 20, 340u);  // the top byte is ignored
  EXPECT_EQ(HSVToRGB(RGBToHSV(0x000000FF)), 0x000000FFu);
  EXPECT_EQ(HSVToRGB(1020u << 20 | 1020u << 10 | 1020u), 0x00FF0000u);  // hue 1020 reads as 0

  // 255 * 0.5 = 127.5 is cut to 0x7F.
  EXPECT_EQ(InterpolateRGB(0xFF000000, 0xFF0000FF, 0.5f), 0xFF00007Fu);
  // Factors above 1 extrapolate: 16 * 2 = 0x20.
  EXPECT_EQ(InterpolateRGB(0x00000000, 0x00000010, 2.0f), 0x00000020u);
}

} // namespace
} // namespace Corvel
