// LZIS codec: worked examples, round trips over the three methods, and
// refusal of hostile pages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Corvel/fs/fsLzis.h"

using namespace Corvel;

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& src, uint8_t uMethod = Lzis::kDefaultMethod)
{
  Lzis::Params params;
  EXPECT_TRUE(Lzis::GetMethodParams(uMethod, params));
  std::vector<uint8_t> out(Lzis::WorkBufferSize(uint32_t(src.size())));
  uint32_t uLen = uint32_t(out.size());
  EXPECT_EQ(Lzis::Encode(src.data(), uint32_t(src.size()), out.data(), &uLen, params), nullptr);
  out.resize(uLen);
  return out;
}

ErrorCategory Decode(const std::vector<uint8_t>& src, std::vector<uint8_t>& out, uint32_t uCapacity)
{
  out.assign(uCapacity, 0xEE);
  uint32_t uLen = uCapacity;
  ErrorCategory err = Lzis::Decode(src.data(), uint32_t(src.size()), out.data(), &uLen);
  out.resize(err ? 0 : uLen);
  return err;
}

// Builds pages by hand, bits most significant first.
struct Bits
{
  std::vector<uint8_t> bytes;
  uint32_t uBit = 0;
  void Put(uint32_t v, uint32_t n)
  {
    for (uint32_t i = n; i-- > 0; ++uBit) {
      if (uBit % 8 == 0)
        bytes.push_back(0);
      if ((v >> i) & 1)
        bytes.back() |= uint8_t(0x80 >> (uBit % 8));
    }
  }
};

// A page whose literal code is 'a' = 0, length 3 (symbol 256) = 10, end = 11,
// and whose distance code is symbols 0 = 0 and 1 = 1.
Bits HandPageHeader()
{
  Bits b;
  b.Put(0, 2);
  for (uint32_t s = 0; s < 286; ++s)
    b.Put(s == 'a' ? 1 : (s == 256 || s == 285) ? 2 : 0, 2);
  b.Put(0, 2);
  for (uint32_t s = 0; s < 60; ++s)
    b.Put(s < 2 ? 1 : 0, 2);
  return b;
}

} // namespace

TEST(LzisCodec, SingleLiteralPageIs88Bytes)
{
  std::vector<uint8_t> enc = Encode({0x61});
  ASSERT_EQ(enc.size(), 88u);
  EXPECT_EQ(enc.back(), 0x40);
  std::vector<uint8_t> out;
  ASSERT_EQ(Decode(enc, out, 1), nullptr);
  EXPECT_EQ(out, std::vector<uint8_t>{0x61});
}

TEST(LzisCodec, RepeatedByteUsesOneDistanceSymbol)
{
  std::vector<uint8_t> src(1 + 258 * 4, 'z');
  std::vector<uint8_t> enc = Encode(src);
  // Distance table: width field 0, lengths of symbols 0 and 1 are 1, the rest 0.
  uint32_t uBit = 2 + 286 * 2; // the literal table's width field is 0 too
  auto Field = [&](uint32_t uAt) { return (enc[uAt / 8] >> (6 - uAt % 8)) & 3; };
  ASSERT_EQ((enc[0] >> 6) & 3, 0);
  EXPECT_EQ(Field(uBit), 0u);
  EXPECT_EQ(Field(uBit + 2), 1u);
  EXPECT_EQ(Field(uBit + 4), 1u);
  EXPECT_EQ(Field(uBit + 6), 0u);
  std::vector<uint8_t> out;
  ASSERT_EQ(Decode(enc, out, uint32_t(src.size())), nullptr);
  EXPECT_EQ(out, src);
}

TEST(LzisCodec, RoundTripsEveryMethod)
{
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<uint8_t> text;
  for (int i = 0; i < 32768; ++i)
    text.push_back(uint8_t("lorem ipsum dolor sit amet "[rng() % 27]));
  inputs.push_back(text);
  std::vector<uint8_t> noise(5000);
  for (auto& b : noise)
    b = uint8_t(rng());
  inputs.push_back(noise); // no match at all: an empty distance code
  // A block repeated 32767 and 32768 bytes later: the two longest distances.
  std::vector<uint8_t> far(32768 + 600);
  for (auto& b : far)
    b = uint8_t(rng());
  std::memcpy(far.data() + 32767, far.data(), 300);
  std::memcpy(far.data() + 32768 + 300, far.data() + 300, 300);
  inputs.push_back(far);
  for (uint8_t uMethod = 1; uMethod <= 3; ++uMethod)
    for (const auto& src : inputs) {
      std::vector<uint8_t> enc = Encode(src, uMethod);
      std::vector<uint8_t> out;
      ASSERT_EQ(Decode(enc, out, uint32_t(src.size())), nullptr) << int(uMethod);
      ASSERT_EQ(out, src) << int(uMethod);
    }
  EXPECT_LT(Encode(text).size(), text.size() * 3 / 4); // 27 letters: under 5 bits each
}

TEST(LzisCodec, UnknownMethodsHaveNoParams)
{
  Lzis::Params params;
  for (uint8_t uMethod : {0, 4, 255})
    EXPECT_FALSE(Lzis::GetMethodParams(uMethod, params));
  params = Lzis::Params{9, 50, 4};
  std::vector<uint8_t> src(100, 'a'), out(500);
  uint32_t uLen = 500;
  EXPECT_EQ(Lzis::Encode(src.data(), 100, out.data(), &uLen, params), Err::InvalidFormat);
}

TEST(LzisCodec, HandBuiltPageDecodes)
{
  Bits b = HandPageHeader();
  b.Put(0, 1);     // 'a'
  b.Put(2, 2);     // length 3
  b.Put(0, 1);     // distance symbol 0: distance 1
  b.Put(3, 2);     // end
  std::vector<uint8_t> out;
  ASSERT_EQ(Decode(b.bytes, out, 16), nullptr);
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'a', 'a', 'a'}));
}

TEST(LzisCodec, RefusesHostilePages)
{
  std::vector<uint8_t> out;
  std::vector<uint8_t> good = Encode(std::vector<uint8_t>(300, 'q'));
  ASSERT_EQ(Decode(good, out, 300), nullptr);

  std::vector<uint8_t> appended = good;
  appended.push_back(0);
  EXPECT_EQ(Decode(appended, out, 300), Err::InvalidFormat);
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  EXPECT_EQ(Decode(cut, out, 300), Err::InvalidFormat);
  EXPECT_EQ(Decode(good, out, 299), Err::InvalidFormat); // output too small
  EXPECT_EQ(Decode({1, 2, 3, 4, 5}, out, 300), Err::InvalidFormat);

  Bits before = HandPageHeader(); // a match with nothing output yet
  before.Put(2, 2);
  before.Put(0, 1);
  before.Put(3, 2);
  EXPECT_EQ(Decode(before.bytes, out, 16), Err::InvalidFormat);

  // Over-subscribed literal code: four symbols of length 1.
  Bits over;
  over.Put(0, 2);
  for (uint32_t s = 0; s < 286; ++s)
    over.Put(s < 3 || s == 285 ? 1 : 0, 2);
  over.Put(0, 2);
  for (uint32_t s = 0; s < 60; ++s)
    over.Put(0, 2);
  over.Put(0, 8);
  EXPECT_EQ(Decode(over.bytes, out, 16), Err::InvalidFormat);

  // No distance code, yet a length symbol follows.
  Bits nodist;
  nodist.Put(0, 2);
  for (uint32_t s = 0; s < 286; ++s)
    nodist.Put(s == 256 || s == 285 ? 1 : 0, 2);
  nodist.Put(0, 2);
  for (uint32_t s = 0; s < 60; ++s)
    nodist.Put(0, 2);
  nodist.Put(0, 1);
  nodist.Put(0, 8);
  EXPECT_EQ(Decode(nodist.bytes, out, 16), Err::InvalidFormat);
}
