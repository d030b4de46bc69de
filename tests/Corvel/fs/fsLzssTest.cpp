// LZSS codec: worked examples, round trips over every method, and refusal of
// hostile streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Corvel/fs/fsLzss.h"

using namespace Corvel;

namespace {

std::vector<uint8_t> LzssEncode(const std::vector<uint8_t>& src, uint8_t uMethod = Lzss::kDefaultMethod)
{
  std::vector<uint8_t> out(Lzss::WorkBufferSize(uint32_t(src.size())));
  uint32_t uLen = uint32_t(out.size());
  EXPECT_EQ(Lzss::Encode(src.data(), uint32_t(src.size()), out.data(), &uLen, uMethod), nullptr);
  out.resize(uLen);
  return out;
}

ErrorCategory LzssDecode(const std::vector<uint8_t>& src, std::vector<uint8_t>& out, uint32_t uCapacity,
                     uint8_t uMethod = Lzss::kDefaultMethod)
{
  out.assign(uCapacity, 0xEE);
  uint32_t uLen = uCapacity;
  ErrorCategory err = Lzss::Decode(src.data(), uint32_t(src.size()), out.data(), &uLen, uMethod);
  out.resize(err ? 0 : uLen);
  return err;
}

std::vector<uint8_t> Text(const char* p) { return std::vector<uint8_t>(p, p + std::strlen(p)); }

} // namespace

TEST(LzssCodec, WorkedExamples)
{
  EXPECT_EQ(LzssEncode(Text("aaa")), (std::vector<uint8_t>{0xB0, 0xBF, 0xFC, 0x00}));
  EXPECT_EQ(LzssEncode(Text("aaaaaaaaaa")), (std::vector<uint8_t>{0xB0, 0xBF, 0xFD, 0xC0}));
  EXPECT_EQ(LzssEncode(Text("a")).size(), 2u); // a 9-bit literal: not shorter than the page
  EXPECT_EQ(LzssEncode({}).size(), 0u);
  std::vector<uint8_t> out;
  EXPECT_EQ(LzssDecode({}, out, 16), nullptr);
  EXPECT_TRUE(out.empty());
}

TEST(LzssCodec, LongRunsUseLongestMatches)
{
  // 1 literal + matches of 17 while the run lasts; 40 = 1 + 17 + 17 + 5.
  std::vector<uint8_t> src(40, 'x');
  std::vector<uint8_t> enc = LzssEncode(src);
  EXPECT_EQ(enc.size(), size_t((9 + 3 * 17 + 7) / 8));
  std::vector<uint8_t> out;
  ASSERT_EQ(LzssDecode(enc, out, 40), nullptr);
  EXPECT_EQ(out, src);
}

TEST(LzssCodec, RoundTripsEveryMethod)
{
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back(Text("abracadabra abracadabra abracadabra"));
  std::vector<uint8_t> text;
  for (int i = 0; i < 20000; ++i)
    text.push_back(uint8_t("the quick brown fox jumps "[rng() % 26]));
  inputs.push_back(text);
  std::vector<uint8_t> noise(9000);
  for (auto& b : noise)
    b = uint8_t(rng());
  inputs.push_back(noise);
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 30000; ++i)
    mixed.push_back(uint8_t((i / 3000) % 2 ? rng() & 3 : i & 0xFF));
  inputs.push_back(mixed);
  for (uint8_t w : {0xA0, 0xB0, 0xC0})
    for (uint8_t n = 1; n <= 5; ++n)
      for (const auto& src : inputs) {
        uint8_t uMethod = uint8_t(w | n);
        std::vector<uint8_t> out;
        ASSERT_EQ(LzssDecode(LzssEncode(src, uMethod), out, uint32_t(src.size()), uMethod), nullptr) << int(uMethod);
        ASSERT_EQ(out, src) << int(uMethod);
      }
}

TEST(LzssCodec, PaddingAndExactEndBothDecode)
{
  // Eight literals fill exactly 9 bytes; seven leave padding bits.
  for (size_t n : {7u, 8u}) {
    std::vector<uint8_t> src;
    for (size_t i = 0; i < n; ++i)
      src.push_back(uint8_t('a' + i));
    std::vector<uint8_t> enc = LzssEncode(src);
    std::vector<uint8_t> out;
    ASSERT_EQ(LzssDecode(enc, out, 64), nullptr);
    EXPECT_EQ(out, src);
  }
}

TEST(LzssCodec, RefusesHostileStreams)
{
  std::vector<uint8_t> out;
  // Unknown methods.
  for (uint8_t uMethod : {0xA6, 0xB0, 0x00, 0xD4, 0x94})
    EXPECT_EQ(LzssDecode(Text("xyz"), out, 16, uMethod), Err::InvalidFormat) << int(uMethod);
  // A match before the output's start: flag 0, position field 4095 (distance 1).
  EXPECT_EQ(LzssDecode({0x7F, 0xF8, 0x00, 0x00}, out, 16), Err::InvalidFormat);
  // A copy past the capacity: "aaa" decoded into 2 bytes.
  EXPECT_EQ(LzssDecode(LzssEncode(Text("aaa")), out, 2), Err::InvalidFormat);
  // A literal into a full output.
  EXPECT_EQ(LzssDecode(LzssEncode(Text("ab")), out, 1), Err::InvalidFormat);
  // A match token cut by the end of the input: literal then a 17-bit token in 3 bytes.
  EXPECT_EQ(LzssDecode({0xB0, 0xBF, 0xFC}, out, 16), Err::InvalidFormat);
}

TEST(LzssCodec, SkipTokenWritesZeros)
{
  // Literal 'a', then flag 0 with position field 0 and length field 1 (3 bytes).
  std::vector<uint8_t> out;
  ASSERT_EQ(LzssDecode({0xB0, 0x80, 0x00, 0x40}, out, 8), nullptr);
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 0, 0, 0}));
}

TEST(LzssCodec, EncoderFailsWhenCapacityIsShort)
{
  std::vector<uint8_t> src = Text("abcdefgh");
  std::vector<uint8_t> out(4);
  uint32_t uLen = 4;
  EXPECT_EQ(Lzss::Encode(src.data(), uint32_t(src.size()), out.data(), &uLen, Lzss::kDefaultMethod),
            Err::InvalidFormat);
}
