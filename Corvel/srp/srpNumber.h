// Big numbers of the login arithmetic: a GMP integer owned by its object.
// Every limb GMP frees or moves is wiped first (see InstallWipingAllocator),
// so numbers that held secrets leave nothing behind in the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <gmp.h>

namespace Corvel::srp {

// Makes GMP wipe memory before freeing it; done once per process, before the
// first number of this module exists.
void InstallWipingAllocator();

class Number
{
public:
  Number() { mpz_init(m_Value); }
  ~Number() { mpz_clear(m_Value); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;

  mpz_ptr Get() { return m_Value; }
  mpz_srcptr Get() const { return m_Value; }
  operator mpz_ptr() { return m_Value; }
  operator mpz_srcptr() const { return m_Value; }

  void SetBytes(const void* pData, size_t uSize) { mpz_import(m_Value, uSize, 1, 1, 1, 0, pData); }
  void SetBytes(const std::string& bytes) { SetBytes(bytes.data(), bytes.size()); }
  // Big-endian bytes without leading zeros; empty for 0.
  std::string GetBytes() const;
  // Big-endian bytes left-padded with zeros to uLength (the value fits).
  std::string GetPadded(size_t uLength) const;
  size_t ByteLength() const { return (mpz_sizeinbase(m_Value, 2) + 7) / 8; }
  bool IsZero() const { return mpz_sgn(m_Value) == 0; }
  void SetZero() { mpz_set_ui(m_Value, 0); }

private:
  mpz_t m_Value;
};

} // namespace Corvel::srp
