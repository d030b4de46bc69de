// SHA-1 against the FIPS 180 examples, whole and fed in pieces.
#include "Corvel/srp/srpSha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the one-call SHA-1 against known digests in hex, then checks the incremental object
// against the one-call form. The second test compares the two ways of hashing with each other, so
// it relies on the first for proof that the digests themselves are right.
std::string HexDigest(const std::string& message)
{
  return Corvel::srp::ToHex(Corvel::srp::Sha1Bytes(message));
}

TEST(Sha1, StandardVectors)
{
  struct Case
  {
    std::string message;
    const char* pDigest;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HexDigest(c.message), c.pDigest) << c.message.substr(0, 20);
}

TEST(Sha1, PiecesGiveTheDigestOfTheWhole)
{
  std::string message;
  // The cast to char wraps the values: i = 36 gives byte 255 and i = 37 gives 262, stored as 6.
  for (int i = 0; i < 300; ++i)
    message.push_back(char(i * 7 + 3));
  // Around 55, 56 and 64 bytes the length word falls into this block or the next.
  for (size_t uLength : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    std::string part = message.substr(0, uLength);
    std::string whole = Corvel::srp::Sha1Bytes(part);
    for (size_t uStep : {1u, 3u, 63u, 64u}) {
      Corvel::srp::Sha1 sha;
      // Length 0 makes no Update call, so Final runs on a fresh object. Length 65 in steps of 63
      // feeds 63 bytes, then 2.
      for (size_t i = 0; i < uLength; i += uStep)
        sha.Update(part.data() + i, std::min(uStep, uLength - i));
      uint8_t aDigest[Corvel::srp::kSha1Size];
      sha.Final(aDigest);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(aDigest), sizeof(aDigest)), whole)
          << "length " << uLength << ", step " << uStep;
    }
  }
}

} // namespace
