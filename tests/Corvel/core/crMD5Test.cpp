// MD5 against the RFC 1321 test suite.
#include "Corvel/core/crMD5.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Corvel {
namespace {

// Compares MD5 digests with known values, then shows that the digest depends on the bytes and not
// on how Update calls divide them. A hash takes any number of updates, then Final, and only then
// is its digest read. The shared object in the first test needs Init before each text to drop the
// previous state.
TEST(MD5, RfcVectors)
{
  struct { const char* pText; const char* pDigest; } cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
  };
  std::unique_ptr<IHash> pHash(CreateHash());
  for (auto& c : cases)
  {
    pHash->Init();
    pHash->Update(c.pText, uint32_t(std::string(c.pText).size()));
    pHash->Final();
    EXPECT_STREQ(pHash->GetHexDigest(), c.pDigest) << c.pText;
  }
  EXPECT_EQ(pHash->GetDigestSize(), 16u);
  // The object still holds the last text's digest, which begins with 57.
  EXPECT_EQ(pHash->GetDigest()[0], 0x57);
}

TEST(MD5, ChunkingDoesNotMatter)
{
  std::vector<uint8_t> data(1000000);
  // The shifted term breaks the pattern, as i * 7 alone repeats every 256 bytes.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i * 7 + (i >> 9));
  MD5Hash whole, pieces;
  whole.Update(data.data(), uint32_t(data.size()));
  whole.Final();
  for (size_t i = 0; i < data.size(); i += 1000)
    pieces.Update(data.data() + i, 1000);
  pieces.Final();
  EXPECT_STREQ(whole.GetHexDigest(), pieces.GetHexDigest());
  // Odd chunk sizes cross the 64-byte blocks at every offset.
  MD5Hash odd;
  for (size_t i = 0; i < data.size();)
  {
    // Takes 1 to 67 bytes, cut to what is left at the end.
    uint32_t uTake = uint32_t(std::min<size_t>(1 + i % 67, data.size() - i));
    odd.Update(data.data() + i, uTake);
    i += uTake;
  }
  odd.Final();
  EXPECT_STREQ(whole.GetHexDigest(), odd.GetHexDigest());
}

} // namespace
} // namespace Corvel
