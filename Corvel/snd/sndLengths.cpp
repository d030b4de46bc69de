// The length tables.
#include "Corvel/snd/sndLengths.h"

#include <cstring>

#include "Corvel/core/crText.h"

namespace Corvel {

namespace {

// Turns two kinds of length table, held as bytes in memory, into entries of the caller's map. Both
// parsers go through the bytes once, bound each search by what is left, and let a later record
// overwrite an earlier one with the same key. Duration keys go through NormaliseSoundName, while
// size-list keys are only lower-cased and keep any extension.
char Lower(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Lowered(std::string text)
{
  for (char& c : text)
    c = Lower(c);
  return text;
}

int32_t ReadLe32(const uint8_t* p)
{
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A decimal number with an optional sign, up to the first other character.
int32_t ParseSize(const char* p, const char* pEnd)
{
  bool bNegative = p < pEnd && *p == '-';
  if (p < pEnd && (*p == '-' || *p == '+'))
    ++p;
  int64_t nValue = 0;
  // Once the value reaches 2^31 further digits are read but not added, so a long run cannot
  // overflow 64 bits: -99999999999 stops at 9999999999 and comes out as -2147483647.
  for (; p < pEnd && *p >= '0' && *p <= '9'; ++p)
    nValue = nValue < 0x80000000LL ? nValue * 10 + (*p - '0') : nValue;
  if (nValue > 0x7FFFFFFF)
    nValue = 0x7FFFFFFF;
  return int32_t(bNegative ? -nValue : nValue);
}

} // namespace

std::string NormaliseSoundName(const std::string& name)
{
  return Lowered(name.size() > 4 ? name.substr(0, name.size() - 4) : name);
}

size_t ParseSoundDurations(const uint8_t* pBytes, size_t uSize, const std::string& language, SoundLengthMap& out)
{
  size_t uStored = 0;
  for (size_t uAt = 0; uAt < uSize;) {
    const void* pZero = memchr(pBytes + uAt, 0, uSize - uAt);
    if (!pZero)
      break;
    size_t uEnd = size_t(static_cast<const uint8_t*>(pZero) - pBytes);
    if (uSize - uEnd - 1 < 4)
      break; // the last record is cut short
    std::string name(reinterpret_cast<const char*>(pBytes + uAt), uEnd - uAt);
    int32_t nLength = ReadLe32(pBytes + uEnd + 1);
    // Skips the zero and four length bytes, before any continue below: a record "ab" at 0 has its
    // zero at 2, so the next starts at 7.
    uAt = uEnd + 5;
    if (!language.empty() && name.size() >= language.size() &&
        CompareNoCase(name.c_str(), language.c_str(), language.size()) == 0)
      name = "CurrentLanguage" + name.substr(language.size());
    if (nLength < 0)
      continue;
    out[NormaliseSoundName(name)] = nLength;
    ++uStored;
  }
  return uStored;
}

size_t ParseSoundSizes(const uint8_t* pBytes, size_t uSize, SoundLengthMap& out)
{
  const char* p = reinterpret_cast<const char*>(pBytes);
  const char* pEnd = p + uSize;
  size_t uStored = 0;
  while (p < pEnd) {
    const char* pLineEnd = static_cast<const char*>(memchr(p, '\n', size_t(pEnd - p)));
    if (!pLineEnd)
      pLineEnd = pEnd;
    if (pLineEnd == p || (pLineEnd - p == 1 && *p == '\r'))
      break; // an empty line ends the list
    const char* pEqual = static_cast<const char*>(memchr(p, '=', size_t(pLineEnd - p)));
    if (pEqual) {
      // ParseSize stops at a '\r', so CRLF lines need no trimming.
      out[Lowered(std::string(p, pEqual))] = ParseSize(pEqual + 1, pLineEnd);
      ++uStored;
    }
    p = pLineEnd + 1;
  }
  return uStored;
}

} // namespace Corvel
