// SHA-1 digests (FIPS 180-4) for the login protocol and the scripts' hash
// functions. A Sha1 object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvel::srp {

constexpr size_t kSha1Size = 20;

class Sha1
{
public:
  Sha1() { Reset(); }
  // Forgets the message and the buffered bytes.
  ~Sha1();
  void Reset();
  void Update(const void* pData, size_t uSize);
  void Update(const std::string& bytes) { Update(bytes.data(), bytes.size()); }
  // Writes the 20-byte digest and starts a new message.
  void Final(uint8_t* pDigest);

private:
  void Block(const uint8_t* pBlock);

  uint32_t m_auState[5];
  uint64_t m_uLength = 0;  // bytes so far
  uint8_t m_aBuffer[64];
  size_t m_uBuffered = 0;
};

// The digest of one byte string, as 20 raw bytes.
std::string Sha1Bytes(const void* pData, size_t uSize);
inline std::string Sha1Bytes(const std::string& bytes) { return Sha1Bytes(bytes.data(), bytes.size()); }
// Bytes as lowercase hexadecimal, two characters each, high nibble first.
std::string ToHex(const void* pData, size_t uSize);
inline std::string ToHex(const std::string& bytes) { return ToHex(bytes.data(), bytes.size()); }

} // namespace Corvel::srp
