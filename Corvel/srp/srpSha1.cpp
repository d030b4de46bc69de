// SHA-1 over 64-byte blocks.
#include "Corvel/srp/srpSha1.h"

#include <cstring>

#include "Corvel/srp/srpSecret.h"

namespace Corvel::srp {

namespace {

// Computes SHA-1 digests piece by piece and prints bytes as hexadecimal. Update feeds the message
// in, compressing full 64-byte blocks with Block and keeping the remainder in the buffer; Final
// sends the padding through Update, writes the state out big-endian and resets, so the object can
// take a new message at once. State, byte count and buffer describe one message and have to change
// together. The message schedule is wiped after each block and the whole object on destruction.
uint32_t Rotl(uint32_t v, int n)
{
  // n has to lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
  // 32-bit value.
  return (v << n) | (v >> (32 - n));
}

uint32_t LoadBE(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBE(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

} // namespace

Sha1::~Sha1()
{
  SecureZero(this, sizeof(*this));
}

void Sha1::Reset()
{
  m_auState[0] = 0x67452301;
  m_auState[1] = 0xEFCDAB89;
  m_auState[2] = 0x98BADCFE;
  m_auState[3] = 0x10325476;
  m_auState[4] = 0xC3D2E1F0;
  m_uLength = 0;
  m_uBuffered = 0;
}

void Sha1::Block(const uint8_t* pBlock)
{
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = LoadBE(pBlock + 4 * i);
  for (int i = 16; i < 80; ++i)
    w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = m_auState[0], b = m_auState[1], c = m_auState[2], d = m_auState[3], e = m_auState[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  m_auState[0] += a;
  m_auState[1] += b;
  m_auState[2] += c;
  m_auState[3] += d;
  m_auState[4] += e;
  SecureZero(w, sizeof(w));
}

void Sha1::Update(const void* pData, size_t uSize)
{
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  m_uLength += uSize;
  // Bytes kept from an earlier call have to complete their block first, or the message order would
  // change. With 60 buffered and 10 new bytes, 4 fill the block and 6 end up in the buffer again.
  if (m_uBuffered) {
    size_t uTake = uSize < 64 - m_uBuffered ? uSize : 64 - m_uBuffered;
    memcpy(m_aBuffer + m_uBuffered, p, uTake);
    m_uBuffered += uTake;
    p += uTake;
    uSize -= uTake;
    if (m_uBuffered < 64)
      return;
    Block(m_aBuffer);
    m_uBuffered = 0;
  }
  for (; uSize >= 64; p += 64, uSize -= 64)
    Block(p);
  if (uSize)
    memcpy(m_aBuffer, p, uSize);
  m_uBuffered = uSize;
}

void Sha1::Final(uint8_t* pDigest)
{
  // Taken before the Update below, which adds the padding to m_uLength; the length field counts
  // message bits alone.
  uint64_t uBits = m_uLength * 8;
  uint8_t aPad[72] = {0x80};
  // Pads up to 8 bytes before a block end. 3 buffered bytes give 53; 56 give 64, because the
  // length no longer fits into that block. That is the largest case and, with the length, fills
  // the 72 bytes of aPad exactly.
  size_t uPad = (m_uBuffered < 56 ? 56 : 120) - m_uBuffered;
  for (int i = 0; i < 8; ++i)
    aPad[uPad + i] = uint8_t(uBits >> (56 - 8 * i));
  Update(aPad, uPad + 8);
  for (int i = 0; i < 5; ++i)
    StoreBE(pDigest + 4 * i, m_auState[i]);
  Reset();
}

std::string Sha1Bytes(const void* pData, size_t uSize)
{
  Sha1 sha;
  sha.Update(pData, uSize);
  uint8_t aDigest[kSha1Size];
  sha.Final(aDigest);
  return std::string(reinterpret_cast<const char*>(aDigest), kSha1Size);
}

std::string ToHex(const void* pData, size_t uSize)
{
  static const char s_Digits[] = "0123456789abcdef";
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  std::string text(uSize * 2, '0');
  for (size_t i = 0; i < uSize; ++i) {
    text[2 * i] = s_Digits[p[i] >> 4];
    text[2 * i + 1] = s_Digits[p[i] & 15];
  }
  return text;
}

} // namespace Corvel::srp
