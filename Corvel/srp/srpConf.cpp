// Reading the group file.
#include "Corvel/srp/srpConf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvel::srp {

namespace {

// Converts between the group file's text numbers and big-endian bytes, and finds the first valid
// group in the file. A character's position in this alphabet is its value. ReadGroupFile collects
// lines and gives each to ParseGroupLine, which splits it at the colons and decodes both numbers.
const char s_Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
// Longer lines are not groups anyone uses (8192 bits take 1366 characters).
constexpr size_t kMaxLine = 16384;
// Few enough digits that strtoll cannot overflow.
constexpr size_t kMaxIndexDigits = 15;

int DigitValue(char c)
{
  // strchr would also find the terminating zero, so '\0' is ruled out first.
  const char* p = c ? strchr(s_Alphabet, c) : nullptr;
  return p ? int(p - s_Alphabet) : -1;
}

// The field from uStart to the next colon or the end; uStart moves past it.
std::string NextField(const std::string& line, size_t& uStart)
{
  size_t uEnd = line.find(':', uStart);
  if (uEnd == std::string::npos)
    uEnd = line.size();
  std::string field = line.substr(uStart, uEnd - uStart);
  uStart = uEnd < line.size() ? uEnd + 1 : uEnd;
  return field;
}

bool ParseIndex(const std::string& field)
{
  std::string digits = field.substr(0, kMaxIndexDigits);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  return strtoll(digits.c_str(), nullptr, 10) > 0;
}

} // namespace

// Works from the last character, the least significant, and fills the buffer from its end. "10"
// holds 1 << 6 = 64 and gives the single byte 0x40 once the leading zero is cut. On failure the
// output keeps its old value.
bool DecodeConfNumber(const char* pText, size_t uLength, std::string& bytes)
{
  if (uLength == 0)
    return false;
  std::string out((uLength * 6 + 7) / 8, '\0');
  uint32_t uBits = 0, uHeld = 0;
  size_t uOut = out.size();
  for (size_t i = uLength; i-- > 0;) {
    int nDigit = DigitValue(pText[i]);
    if (nDigit < 0)
      return false;
    uBits |= uint32_t(nDigit) << uHeld;
    uHeld += 6;
    while (uHeld >= 8) {
      out[--uOut] = char(uBits & 0xFF);
      uBits >>= 8;
      uHeld -= 8;
    }
  }
  if (uHeld && uOut)
    out[--uOut] = char(uBits);
  size_t uFirst = out.find_first_not_of('\0');
  bytes = uFirst == std::string::npos ? std::string() : out.substr(uFirst);
  return true;
}

// The reverse, also from the least significant end: 0x40 yields '0' from its low six bits, then
// '1' from the other two, so "10".
std::string EncodeConfNumber(const std::string& bytes)
{
  std::string text;
  uint32_t uBits = 0, uHeld = 0;
  for (size_t i = bytes.size(); i-- > 0;) {
    uBits |= uint32_t(uint8_t(bytes[i])) << uHeld;
    uHeld += 8;
    while (uHeld >= 6) {
      text.insert(text.begin(), s_Alphabet[uBits & 63]);
      uBits >>= 6;
      uHeld -= 6;
    }
  }
  if (uHeld)
    text.insert(text.begin(), s_Alphabet[uBits & 63]);
  size_t uFirst = text.find_first_not_of('0');
  return uFirst == std::string::npos ? "0" : text.substr(uFirst);
}

bool ParseGroupLine(const std::string& line, std::string& prime, std::string& generator)
{
  size_t uAt = 0;
  if (!ParseIndex(NextField(line, uAt)))
    return false;
  std::string n = NextField(line, uAt), g = NextField(line, uAt);
  std::string nBytes, gBytes;
  if (!DecodeConfNumber(n.data(), n.size(), nBytes) || !DecodeConfNumber(g.data(), g.size(), gBytes))
    return false;
  // A number of value 0 decodes successfully to no bytes, so it has to be refused here.
  if (nBytes.empty() || gBytes.empty())
    return false;
  // Handed over only after all checks, so a bad line leaves the caller's strings alone.
  prime.swap(nBytes);
  generator.swap(gBytes);
  return true;
}

bool ReadGroupFile(const char* pPath, std::string& prime, std::string& generator)
{
  FILE* pFile = fopen(pPath, "r");
  if (!pFile)
    return false;
  std::string line;
  bool bFound = false, bTooLong = false;
  // The end of the file also ends a line, so a last line without a line break still counts.
  for (int c = 0; !bFound && c != EOF;) {
    c = fgetc(pFile);
    if (c != '\n' && c != '\r' && c != EOF) {
      // The rest of an overlong line is read but dropped, and the line is then skipped whole
      // instead of being parsed with a cut number.
      if (line.size() < kMaxLine)
        line.push_back(char(c));
      else
        bTooLong = true;
      continue;
    }
    if (!bTooLong && !line.empty())
      bFound = ParseGroupLine(line, prime, generator);
    line.clear();
    bTooLong = false;
  }
  fclose(pFile);
  return bFound;
}

} // namespace Corvel::srp
