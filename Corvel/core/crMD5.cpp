// The engine's MD5 (RFC 1321).
#include "Corvel/core/crMD5.h"

#include <cstring>

namespace Corvel {

namespace {

// Computes MD5 digests of data that may arrive in pieces. Update counts the bits, gathers
// incomplete blocks in a 64-byte buffer and hands full ones to Transform, which folds them into
// four state words. Final sends the padding and the length through the same Update, then writes
// the state out as digest bytes and hexadecimal text. Final does not restart the state, so another
// message on the same object needs Init first.
constexpr uint32_t kSine[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr uint32_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the amounts in kShift run
// from 4 to 23.
uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void StoreLE(uint8_t* pOut, uint32_t x)
{
  for (int i = 0; i < 4; ++i)
    pOut[i] = uint8_t(x >> (8 * i));
}

} // namespace

void MD5Hash::Init()
{
  // A zero count also marks the buffer as empty, so its old bytes need no clearing. The last
  // digest stays readable.
  m_auBits[0] = m_auBits[1] = 0;
  m_auState[0] = 0x67452301;
  m_auState[1] = 0xefcdab89;
  m_auState[2] = 0x98badcfe;
  m_auState[3] = 0x10325476;
}

void MD5Hash::Transform(const uint8_t* pBlock)
{
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(pBlock[4 * i]) | uint32_t(pBlock[4 * i + 1]) << 8 | uint32_t(pBlock[4 * i + 2]) << 16 |
           uint32_t(pBlock[4 * i + 3]) << 24;
  uint32_t a = m_auState[0], b = m_auState[1], c = m_auState[2], d = m_auState[3];
  for (int i = 0; i < 64; ++i)
  {
    int nRound = i / 16;
    uint32_t f, g;
    switch (nRound)
    {
    case 0: f = (b & c) | (~b & d); g = i; break;
    case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
    case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
    default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    uint32_t uNext = b + RotateLeft(a + f + kSine[i] + x[g], kShift[nRound][i % 4]);
    a = d;
    d = c;
    c = b;
    b = uNext;
  }
  m_auState[0] += a;
  m_auState[1] += b;
  m_auState[2] += c;
  m_auState[3] += d;
}

void MD5Hash::Update(const void* pData, uint32_t uSize)
{
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  // The fill level has to come from the count before this call adds to it.
  uint32_t uHave = (m_auBits[0] >> 3) & 63;
  uint32_t uLow = m_auBits[0] + (uSize << 3);
  // uSize times 8 can need 35 bits: the top three go to the high word, along with the carry when
  // the low sum wrapped.
  m_auBits[1] += (uSize >> 29) + (uLow < m_auBits[0] ? 1 : 0);
  m_auBits[0] = uLow;
  if (uHave)
  {
    uint32_t uTake = 64 - uHave < uSize ? 64 - uHave : uSize;
    memcpy(m_Buffer + uHave, p, uTake);
    p += uTake;
    uSize -= uTake;
    if (uHave + uTake < 64)
      return;
    Transform(m_Buffer);
  }
  for (; uSize >= 64; p += 64, uSize -= 64)
    Transform(p);
  memcpy(m_Buffer, p, uSize);
}

void MD5Hash::Final()
{
  static const uint8_t s_Padding[64] = {0x80};
  uint8_t bits[8];
  // The length is saved before padding because Update counts the padding too.
  StoreLE(bits, m_auBits[0]);
  StoreLE(bits + 4, m_auBits[1]);
  uint32_t uHave = (m_auBits[0] >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes: 3 waiting bytes take 53 more,
  // while 60 take another 60 and spill into a second block.
  Update(s_Padding, uHave < 56 ? 56 - uHave : 120 - uHave);
  Update(bits, 8);
  static const char s_Digits[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i)
    StoreLE(m_Digest + 4 * i, m_auState[i]);
  for (int i = 0; i < 16; ++i)
  {
    m_szHex[2 * i] = s_Digits[m_Digest[i] >> 4];
    m_szHex[2 * i + 1] = s_Digits[m_Digest[i] & 15];
  }
  m_szHex[32] = '\0';
}

IHash* CreateHash()
{
  return new MD5Hash();
}

} // namespace Corvel
