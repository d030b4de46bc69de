// Holding secrets: memory that is wiped before it is given back, and a
// comparison whose time does not depend on where two byte strings differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::srp {

// Overwrites the bytes with zeros in a way the compiler can't drop.
void SecureZero(void* p, size_t uSize);
// True when both strings hold the same bytes; the time depends only on the
// lengths.
bool ConstantTimeEqual(const void* pA, size_t uSizeA, const void* pB, size_t uSizeB);
inline bool ConstantTimeEqual(const std::string& a, const std::string& b)
{
  return ConstantTimeEqual(a.data(), a.size(), b.data(), b.size());
}

// An allocator that wipes every block before freeing it, so that a growing
// container leaves no copy of its old contents behind.
template <class T> struct WipingAllocator
{
  using value_type = T;
  WipingAllocator() = default;
  template <class U> WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n)
  {
    SecureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U> bool operator==(const WipingAllocator<U>&) const { return true; }
};

// Secret bytes (passwords, keys); wiped when freed or regrown.
class SecretBytes
{
public:
  SecretBytes() = default;
  SecretBytes(const void* pData, size_t uSize) { Assign(pData, uSize); }
  ~SecretBytes() { Clear(); }
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;

  void Assign(const void* pData, size_t uSize)
  {
    Clear();
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_Bytes.assign(p, p + uSize);
  }
  void Clear()
  {
    SecureZero(m_Bytes.data(), m_Bytes.size());
    m_Bytes.clear();
  }
  const uint8_t* Data() const { return m_Bytes.data(); }
  size_t Size() const { return m_Bytes.size(); }
  bool Empty() const { return m_Bytes.empty(); }

private:
  std::vector<uint8_t, WipingAllocator<uint8_t>> m_Bytes;
};

} // namespace Corvel::srp
