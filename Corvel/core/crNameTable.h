// Hashed name tables: read-only maps from names to 32-bit values, stored as
// one little-endian block that data files embed and that is used in place.
// Block: magic 0x53535620, a word the lookup ignores, the entry count n, five
// words the loader may use, then n name hashes (ascending), n name offsets
// into the string area, n values and the string area. A name's hash is
// SuperFastHash of its bytes with its length as seed; equal hashes lie together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Corvel {

class SSVTable
{
public:
  static constexpr uint32_t kMagic = 0x53535620;
  static constexpr size_t kHeaderBytes = 32;

  // Points the table at a loaded block after checking its magic and that its
  // arrays fit in uSize bytes. The block must stay alive and unmoved.
  bool Fixup(const void* pBlock, size_t uSize);
  // True and the value (when pValue is given) of the first entry with this name.
  bool Find(const char* pName, uint32_t* pValue) const;
  uint32_t GetCount() const { return m_uCount; }

  // A block holding the entries, for tools and tests.
  static std::vector<uint8_t> Build(const std::vector<std::pair<std::string, uint32_t>>& entries);

private:
  uint32_t HashAt(uint32_t u) const;
  uint32_t WordAt(const uint8_t* pArray, uint32_t u) const;
  bool NameEquals(uint32_t u, const char* pName, size_t uLength) const;

  const uint8_t* m_pHashes = nullptr;
  const uint8_t* m_pOffsets = nullptr;
  const uint8_t* m_pValues = nullptr;
  const char* m_pStrings = nullptr;
  size_t m_uStringBytes = 0;
  uint32_t m_uCount = 0;
};

} // namespace Corvel
