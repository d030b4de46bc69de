// Message digests. Callers ask CreateHash for a hash object, feed it with
// Update and read the digest after Final; one object serves one thread at a time.
#pragma once

#include <cstdint>

namespace Corvel {

class IHash
{
public:
  virtual ~IHash() = default;
  // Starts a new hash.
  virtual void Init() = 0;
  virtual void Update(const void* pData, uint32_t uSize) = 0;
  // Finishes the hash; the digest and its text hold until the next Final.
  virtual void Final() = 0;
  virtual const uint8_t* GetDigest() const = 0;
  virtual uint32_t GetDigestSize() const = 0;
  // The digest as lower-case hexadecimal digits, two per byte.
  virtual const char* GetHexDigest() const = 0;
};

// MD5 as RFC 1321 defines it.
class MD5Hash : public IHash
{
public:
  MD5Hash() { Init(); }
  void Init() override;
  void Update(const void* pData, uint32_t uSize) override;
  void Final() override;
  const uint8_t* GetDigest() const override { return m_Digest; }
  uint32_t GetDigestSize() const override { return 16; }
  const char* GetHexDigest() const override { return m_szHex; }

private:
  void Transform(const uint8_t* pBlock);

  uint8_t m_Digest[16] = {};
  char m_szHex[33] = "";
  uint32_t m_auBits[2] = {};  // bits hashed, low word first
  uint32_t m_auState[4] = {};
  uint8_t m_Buffer[64] = {};
};

// A started hash owned by the caller (delete it when done).
IHash* CreateHash();

} // namespace Corvel
