// The built-in login groups: RFC 5054's seven safe primes with their
// generators.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Corvel::srp {

struct Rfc5054Group
{
  uint32_t uBits;          // size of the prime
  const char* pPrimeHex;   // upper-case hexadecimal, most significant first
  uint32_t uGenerator;

  // The prime as big-endian bytes (uBits / 8 of them).
  std::string GetPrime() const;
};

// The groups from 1024 to 8192 bits, smallest first.
std::span<const Rfc5054Group> GetRfc5054Groups();
// The group whose prime has exactly these bytes, or null.
const Rfc5054Group* FindRfc5054Group(const std::string& prime);

} // namespace Corvel::srp
