// Hashed name tables.
#include "Corvel/core/crNameTable.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crText.h"

namespace Corvel {

namespace {

// Looks names up in a packed block without copying it, and builds such blocks. Fixup checks the
// block and sets pointers to its parallel arrays, which Find then searches by hash before
// comparing the actual strings. Words are assembled byte by byte, so neither the block's alignment
// nor the machine's byte order matters.
uint32_t Read32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Write32(std::vector<uint8_t>& out, size_t uAt, uint32_t x)
{
  for (int i = 0; i < 4; ++i)
    out[uAt + i] = uint8_t(x >> (8 * i));
}

uint32_t NameHash(const char* pName, size_t uLength)
{
  return SuperFastHash(pName, uint32_t(uLength));
}

} // namespace

bool SSVTable::Fixup(const void* pBlock, size_t uSize)
{
  *this = SSVTable();
  const uint8_t* p = static_cast<const uint8_t*>(pBlock);
  if (!p || uSize < kHeaderBytes || Read32(p) != kMagic)
    return false;
  uint64_t uCount = Read32(p + 8);
  // The count is held in 64 bits because 12 * uCount can exceed 32: 357913942 entries would wrap
  // to 8 bytes and pass.
  if (kHeaderBytes + 12 * uCount > uSize)
    return false;
  m_uCount = uint32_t(uCount);
  m_pHashes = p + kHeaderBytes;
  m_pOffsets = m_pHashes + 4 * uCount;
  m_pValues = m_pOffsets + 4 * uCount;
  m_pStrings = reinterpret_cast<const char*>(m_pValues + 4 * uCount);
  m_uStringBytes = uSize - size_t(kHeaderBytes + 12 * uCount);
  return true;
}

uint32_t SSVTable::WordAt(const uint8_t* pArray, uint32_t u) const
{
  return Read32(pArray + 4 * size_t(u));
}

uint32_t SSVTable::HashAt(uint32_t u) const
{
  return WordAt(m_pHashes, u);
}

// Names come from a file: one whose offset or terminator lies outside the
// string area matches nothing.
bool SSVTable::NameEquals(uint32_t u, const char* pName, size_t uLength) const
{
  size_t uOffset = WordAt(m_pOffsets, u);
  if (uOffset >= m_uStringBytes || m_uStringBytes - uOffset < uLength + 1)
    return false;
  // Comparing the terminator as well keeps "ab" from matching the start of "abc".
  return memcmp(m_pStrings + uOffset, pName, uLength + 1) == 0;
}

bool SSVTable::Find(const char* pName, uint32_t* pValue) const
{
  size_t uLength = strlen(pName);
  uint32_t uHash = NameHash(pName, uLength);
  uint32_t uPos = 0, uCount = m_uCount;
  // Finds the first hash not below uHash. For 20 in {10, 20, 20, 30}, the probes at 2 and 1 shrink
  // the range, the probe at 0 moves uPos to 1, and the search ends there.
  while (uCount > 0)
  {
    uint32_t uHalf = uCount / 2;
    if (HashAt(uPos + uHalf) < uHash)
    {
      uPos += uHalf + 1;
      uCount -= uHalf + 1;
    }
    else
      uCount = uHalf;
  }
  // Different names can share a hash, so the whole run of equal hashes is tried.
  for (; uPos < m_uCount && HashAt(uPos) == uHash; ++uPos)
    if (NameEquals(uPos, pName, uLength))
    {
      if (pValue)
        *pValue = WordAt(m_pValues, uPos);
      return true;
    }
  return false;
}

std::vector<uint8_t> SSVTable::Build(const std::vector<std::pair<std::string, uint32_t>>& entries)
{
  std::vector<std::pair<uint32_t, size_t>> order;
  for (size_t i = 0; i < entries.size(); ++i)
    order.push_back({NameHash(entries[i].first.c_str(), entries[i].first.size()), i});
  // A stable sort keeps equal names in input order, so Find returns the one given first.
  std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });

  size_t n = entries.size();
  std::vector<uint8_t> out(kHeaderBytes + 12 * n, 0);
  Write32(out, 0, kMagic);
  Write32(out, 8, uint32_t(n));
  std::string strings;
  for (size_t i = 0; i < n; ++i)
  {
    const auto& entry = entries[order[i].second];
    Write32(out, kHeaderBytes + 4 * i, order[i].first);
    // The offset is the string area's size before this name is appended.
    Write32(out, kHeaderBytes + 4 * (n + i), uint32_t(strings.size()));
    Write32(out, kHeaderBytes + 4 * (2 * n + i), entry.second);
    strings.append(entry.first.c_str(), entry.first.size() + 1);
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

} // namespace Corvel
