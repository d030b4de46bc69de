// Leading-number readers shared by the ini and XML value getters: leading
// blanks skipped, an optional sign, then as much of a decimal number as fits.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace Corvel::TextNum {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Digits up to the first other character; none gives 0. Wraps in 32 bits.
inline int32_t ReadLeadingInt(const char* p, const char** ppEnd = nullptr)
{
  while (IsBlank(*p))
    ++p;
  bool bNeg = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  uint32_t u = 0;
  while (*p >= '0' && *p <= '9')
    u = u * 10u + uint32_t(*p++ - '0');
  if (ppEnd)
    *ppEnd = p;
  return int32_t(bNeg ? 0u - u : u);
}

// A decimal floating-point number (fraction and exponent); none gives 0.
inline float ReadLeadingFloat(const char* p)
{
  while (IsBlank(*p))
    ++p;
  bool bNeg = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  float f = 0.0f;
  if (*p == '-' || *p == '+')
    return 0.0f;
  std::from_chars(p, p + std::strlen(p), f, std::chars_format::general);
  return bNeg ? -f : f;
}

} // namespace Corvel::TextNum
