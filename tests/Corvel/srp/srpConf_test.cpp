// The group file: its number form, the choice of line, and the demo's file.
#include "Corvel/srp/srpConf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Corvel/srp/srpGroups.h"

namespace fs = std::filesystem;

namespace {

// Checks the reading of group files from the bottom up: single numbers, then lines, then whole
// files, and last the file that ships with the demo. `Decode` returns the number as big-endian
// bytes and marks a refused text with "<bad>", which keeps a failure apart from zero, whose result
// is empty.
std::string Decode(const std::string& text)
{
  std::string bytes;
  return Corvel::srp::DecodeConfNumber(text.data(), text.size(), bytes) ? bytes : "<bad>";
}

// Each character is a base-64 digit, the most significant first: "/" is 63, "10" is 1 x 64 + 0 =
// 64, and G is 16. Leading zeros vanish in both directions. Empty text and characters outside the
// alphabet, here a plus sign and a space, are refused.
TEST(SrpConf, NumberForm)
{
  EXPECT_EQ(Decode("2"), std::string(1, '\x02'));
  EXPECT_EQ(Decode("/"), std::string(1, '\x3F'));
  EXPECT_EQ(Decode("10"), std::string(1, '\x40'));
  EXPECT_EQ(Decode("000G"), std::string(1, '\x10'));
  EXPECT_EQ(Decode("0"), "");
  EXPECT_EQ(Decode(""), "<bad>");
  EXPECT_EQ(Decode("2+"), "<bad>");
  EXPECT_EQ(Decode("2 "), "<bad>");
  for (const Corvel::srp::Rfc5054Group& group : Corvel::srp::GetRfc5054Groups()) {
    // Encoding a prime and decoding it again must return the same bytes, which covers long numbers
    // at every size in the table.
    std::string prime = group.GetPrime();
    EXPECT_EQ(Decode(Corvel::srp::EncodeConfNumber(prime)), prime) << group.uBits;
  }
  EXPECT_EQ(Corvel::srp::EncodeConfNumber(std::string("\0\0\x01", 3)), "1");
}

// A line is index, prime and generator, parted by colons. The index must be a number above 0, the
// prime may not be zero, and fields after the third are ignored.
TEST(SrpConf, FirstValidLineIsTheGroup)
{
  std::string prime, generator;
  struct Case
  {
    const char* pLine;
    bool bValid;
  };
  const Case cases[] = {
      {"1:Ab:2", true},
      {"1:Ab:2:extra", true},
      {"12345678901234567890:Ab:2", true},  // 15 digits kept
      {"0:Ab:2", false},
      {"x:Ab:2", false},
      {":Ab:2", false},
      {"1:A+b:2", false},
      {"1:Ab", false},
      {"1:0:2", false},
      {"1::2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Corvel::srp::ParseGroupLine(c.pLine, prime, generator), c.bValid) << c.pLine;
}

class SrpConfFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process id keeps test processes running side by side from sharing a file.
    m_path = fs::temp_directory_path() / ("verdano-srp-" + std::to_string(getpid()) + ".conf");
  }
  void TearDown() override { fs::remove(m_path); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // reads it. Each call replaces the earlier content.
  void Write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }

  fs::path m_path;
};

TEST_F(SrpConfFile, SkipsBadLinesAndReadsTheFirstGood)
{
  std::string prime, generator;
  EXPECT_FALSE(Corvel::srp::ReadGroupFile(m_path.c_str(), prime, generator)) << "missing file";
  // Bad lines come in several forms, among them a blank one and one of 20000 characters, which
  // must be skipped as a whole. The line with index 3 is the first good one; the good one after it
  // must not win.
  Write("garbage line\r\n0:Ab:2\n\n" + std::string(20000, 'A') + "\n3:Ab:5\n4:Cd:2\n");
  ASSERT_TRUE(Corvel::srp::ReadGroupFile(m_path.c_str(), prime, generator));
  EXPECT_EQ(prime, Decode("Ab"));
  EXPECT_EQ(generator, std::string(1, '\x05'));
  // Cut off before the generator and without a line end, so the file holds no group at all.
  Write("1:Ab");
  EXPECT_FALSE(Corvel::srp::ReadGroupFile(m_path.c_str(), prime, generator));
}

TEST(SrpConfDemo, DemoFileHoldsTheStandard2048BitGroup)
{
  std::string prime, generator;
  // The path is joined at compile time from the macro and the literal.
  ASSERT_TRUE(Corvel::srp::ReadGroupFile(VERDANO_SOURCE_DIR "/demo/srp-tpasswd.conf", prime, generator));
  EXPECT_EQ(prime, Corvel::srp::GetRfc5054Groups()[2].GetPrime());
  EXPECT_EQ(generator, std::string(1, '\x02'));
}

} // namespace
