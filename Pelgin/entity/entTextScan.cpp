// Scan-format number lists of entity descriptions.
#include "Pelgin/entity/entTextScan.h"

#include <charconv>
#include <cstring>

#include "Corvel/core/crIni_numbers.h"

namespace Pelgin {

namespace {

const char* SkipBlanks(const char* p)
{
  while (Corvel::TextNum::IsBlank(*p))
    ++p;
  return p;
}

// One "%d": blanks, a sign and at least one digit; wraps in 32 bits.
bool ScanInt(const char*& p, int32_t& out)
{
  const char* q = SkipBlanks(p);
  const char* pDigits = q + (*q == '-' || *q == '+');
  if (*pDigits < '0' || *pDigits > '9')
    return false;
  out = Corvel::TextNum::ReadLeadingInt(q, &p);
  return true;
}

// One "%f": blanks, a sign, then a decimal number with optional exponent.
bool ScanFloat(const char*& p, float& out)
{
  const char* q = SkipBlanks(p);
  bool bNeg = *q == '-';
  if (*q == '-' || *q == '+')
    ++q;
  if (*q == '-' || *q == '+')
    return false;
  float f = 0.0f;
  std::from_chars_result r = std::from_chars(q, q + std::strlen(q), f, std::chars_format::general);
  if (r.ec != std::errc())
    return false;
  out = bNeg ? -f : f;
  p = r.ptr;
  return true;
}

template <class T, class Scan>
int ScanList(const char* p, T* pOut, int n, Scan scan)
{
  for (int i = 0; i < n; ++i) {
    if (i > 0 && *p++ != ',')
      return i;
    if (!scan(p, pOut[i]))
      return i;
  }
  return n;
}

} // namespace

int ScanIntList(const char* pText, int32_t* pOut, int n) { return ScanList(pText, pOut, n, ScanInt); }

int ScanFloatList(const char* pText, float* pOut, int n) { return ScanList(pText, pOut, n, ScanFloat); }

} // namespace Pelgin
