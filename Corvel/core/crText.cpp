// Text helpers: encodings, formatting, base64, hashing and names.
#include "Corvel/core/crText.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace Err {
// Converts text between UTF-8 and 16-bit units, formats it, codes it as base64, hashes it, takes
// paths apart, matches wildcards, finds script file and line references, and packs colours. The
// functions keep no state between calls and work on zero-terminated text or on buffers that the
// caller owns. The buffer conversions return null on success and otherwise the result of SetError
// with this message, leaving what was already written in place. ParseFileLine relies on
// FindSeparator and EndsWithLua to recognise a reference, and WildcardMatch on SettleStar to move
// its last star.
const char Utf8BufferOverflow[] = "UTF8 buffer overflow";
}

namespace {

// The '=' at index 64 lets Base64Value report padding as 64; the encoder masks with 63 and so
// never picks it as a digit.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character and steps past it. Following bytes are taken while
// they are continuation bytes: a cut sequence ends at the terminator or at
// the next character's first byte.
uint16_t DecodeUtf8(const unsigned char*& p)
{
  unsigned char c = *p++;
  if (c < 0x80)
    return c;
  // The leading one bits give the sequence length, and the bits after them start the value. For E2
  // 82 AC the length is 3, the mask 0x0F leaves 2, and two rounds of six bits make 0x20AC.
  int nLength = 0;
  while (nLength < 8 && (c & (0x80 >> nLength)))
    ++nLength;
  uint32_t uValue = nLength < 8 ? c & (0xFFu >> (nLength + 1)) : 0;
  for (int i = 1; i < nLength && IsContinuation(*p); ++i)
    uValue = (uValue << 6) | (*p++ & 0x3F);
  return uint16_t(uValue);
}

int Base64Value(char c)
{
  // strchr also finds the terminator, so without the test for zero the end of a text would count
  // as value 65.
  const char* p = c ? strchr(kBase64Alphabet, c) : nullptr;
  return p ? int(p - kBase64Alphabet) : -1;
}

bool SameLetter(char a, char b)
{
  // Setting bit 0x20 folds the case, but it also makes '@' equal to '`'; the isalpha tests keep
  // such pairs apart.
  return a == b || (isalpha(static_cast<unsigned char>(a)) && (a | 0x20) == (b | 0x20) && isalpha(static_cast<unsigned char>(b)));
}

bool IsFileNameChar(char c)
{
  return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '_' || c == '\\' || c == '/';
}

} // namespace

uint32_t Utf8Length(const char* pText)
{
  uint32_t uCount = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pText); *p; ++p)
    uCount += !IsContinuation(*p);
  return uCount;
}

const char* Utf8Advance(const char* pPos, int32_t n)
{
  // Neither loop stops at the terminator or at the start of the text, so the caller must know that
  // n characters lie in that direction.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pPos);
  for (; n > 0; --n)
    for (++p; IsContinuation(*p); ++p)
      ;
  for (; n < 0; ++n)
    for (--p; IsContinuation(*p); --p)
      ;
  return reinterpret_cast<const char*>(p);
}

ErrorCategory Utf8ToUtf16(const char* pSource, uint16_t* pDest, uint16_t* pDestEnd, int32_t nCount)
{
  // A count of -1 takes the whole text and its terminator. Any other count is taken literally, and
  // no terminator is added after it.
  uint32_t uCount = nCount == -1 ? Utf8Length(pSource) + 1 : uint32_t(nCount);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pSource);
  for (uint32_t u = 0; u < uCount; ++u)
  {
    if (pDest >= pDestEnd)
      return SetError(Err::Utf8BufferOverflow, nullptr);
    *pDest++ = DecodeUtf8(p);
  }
  return nullptr;
}

ErrorCategory Utf16ToUtf8Buffer(const uint16_t* pSource, uint32_t uLength, char* pDest, char* pDestEnd)
{
  // With this length the loop's u <= uLength could never become false.
  if (uLength == 0xFFFFFFFFu)
    return nullptr;
  // The bound is inclusive so that the unit at uLength, normally the terminator, is converted too;
  // it must be readable.
  for (uint32_t u = 0; u <= uLength; ++u)
  {
    uint32_t uUnit = pSource[u];
    // 0x20AC needs three bytes: the lead byte 0xE0 | 2, then 0x82 and 0xAC. Room for all of them
    // is checked before the first is written, so a full buffer never ends in a cut sequence.
    int nBytes = uUnit < 0x80 ? 1 : uUnit < 0x800 ? 2 : 3;
    if (pDestEnd - pDest < nBytes)
      return SetError(Err::Utf8BufferOverflow, nullptr);
    if (nBytes == 1)
    {
      *pDest++ = char(uUnit);
      continue;
    }
    *pDest++ = char((0xFF00u >> nBytes) | (uUnit >> (6 * (nBytes - 1))));
    for (int i = nBytes - 2; i >= 0; --i)
      *pDest++ = char(0x80 | ((uUnit >> (6 * i)) & 0x3F));
  }
  return nullptr;
}

uint32_t Utf16Length(const uint16_t* pSource)
{
  uint32_t u = 0;
  while (pSource[u])
    ++u;
  return u;
}

ErrorCategory Utf16ToUtf8Buffer(const uint16_t* pSource, char* pDest, char* pDestEnd)
{
  return Utf16ToUtf8Buffer(pSource, Utf16Length(pSource), pDest, pDestEnd);
}

std::string Utf16ToUtf8(const uint16_t* pSource)
{
  uint32_t uLength = Utf16Length(pSource);
  // One unit takes at most three bytes, so with one more for the terminator the conversion can't
  // overflow and its result needs no check.
  std::string text(size_t(uLength) * 3 + 1, '\0');
  Utf16ToUtf8Buffer(pSource, uLength, text.data(), text.data() + text.size());
  text.resize(strlen(text.c_str()));
  return text;
}

std::string Format(const char* pFormat, ...)
{
  // Longer results are cut to 16383 characters; a formatting error gives an empty string.
  char buffer[16384];
  va_list args;
  va_start(args, pFormat);
  int n = vsnprintf(buffer, sizeof(buffer), pFormat, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buffer);
}

void StrFormat128(char* pBuffer, const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  // pBuffer must have room for 128 bytes; the text is cut to 127 characters and the terminator.
  if (vsnprintf(pBuffer, 128, pFormat, args) < 0)
    pBuffer[0] = '\0';
  va_end(args);
}

void StrFormat4096(char* pBuffer, const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  if (vsnprintf(pBuffer, 4096, pFormat, args) < 0)
    pBuffer[0] = '\0';
  va_end(args);
}

uint32_t ByteSizeValue(uint32_t uCount)
{
  // Rounds down, so 1536 gives 1. ByteSizeUnit must keep the same limits, or the number and its
  // unit would disagree.
  if (uCount < 1024)
    return uCount;
  return uCount < 1048576 ? uCount >> 10 : uCount >> 20;
}

const char* ByteSizeUnit(uint32_t uCount)
{
  if (uCount < 1024)
    return "";
  return uCount < 1048576 ? "K" : "M";
}

std::string ToLower(const char* pText)
{
  std::string text(pText);
  for (char& c : text)
    c = char(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Base64Encode(const void* pData, uint32_t uSize, bool bBackslash)
{
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  std::string text;
  text.reserve(size_t(uSize) * 4 / 3 + uSize / 25 + 8);
  // Where the last two digits stand, as a line break may have been added after either of them.
  size_t uLastDigits[2] = {0, 0};
  for (uint32_t u = 0; u < uSize; u += 3)
  {
    uint32_t uGroup = uint32_t(p[u]) << 16;
    if (u + 1 < uSize)
      uGroup |= uint32_t(p[u + 1]) << 8;
    if (u + 2 < uSize)
      uGroup |= p[u + 2];
    for (int i = 3; i >= 0; --i)
    {
      uLastDigits[0] = uLastDigits[1];
      uLastDigits[1] = text.size();
      text += kBase64Alphabet[(uGroup >> (6 * i)) & 63];
      // The size includes earlier breaks: the first line has 76 digits, but later ones have 75, or
      // 74 when a backslash precedes each break.
      if (text.size() % 76 == 0)
      {
        if (bBackslash)
          text += '\\';
        text += '\n';
      }
    }
  }
  // Padding replaces digits, never the break that may follow them.
  uint32_t uTail = uSize % 3;
  // The loop always writes four digits per group, taking absent bytes as zero. The single byte
  // 0x4D first gives "TQAA", which becomes "TQ==".
  if (uTail == 2)
    text[uLastDigits[1]] = '=';
  else if (uTail == 1)
    text[uLastDigits[0]] = text[uLastDigits[1]] = '=';
  return text;
}

uint32_t Base64Decode(const char* pText, void* pDest, uint32_t uCapacity)
{
  // With a null pDest nothing is written and only the size is returned. Bytes past uCapacity are
  // dropped but still counted, so the result can exceed the capacity.
  unsigned char* pOut = static_cast<unsigned char*>(pDest);
  uint64_t uCounted = 0, uPadding = 0;
  const char* p = pText;
  while (*p)
  {
    uint32_t uGroup = 0;
    int nPositions = 0;
    bool bData = false;
    for (; *p && nPositions < 4; ++p)
    {
      int nValue = Base64Value(*p);
      // Characters outside the alphabet, such as the encoder's line breaks and backslashes, take
      // up no position in the group.
      if (nValue < 0)
        continue;
      if (nValue == 64)
        ++uPadding;
      else
      {
        uGroup |= uint32_t(nValue) << (6 * (3 - nPositions));
        bData = true;
      }
      ++nPositions;
    }
    if (!bData)
      continue;
    // A group counts as three bytes and the padding is taken off at the end: "TQ==" gives 3 - 2 =
    // 1. The buffer can still receive the group's zero bytes beyond the returned size.
    for (int i = 0; i < 3; ++i, ++uCounted)
      if (pOut && uCounted < uCapacity)
        pOut[uCounted] = uint8_t(uGroup >> (8 * (2 - i)));
  }
  // More padding than bytes (a text of '=' alone) decodes to nothing.
  return uCounted > uPadding ? uint32_t(uCounted - uPadding) : 0;
}

uint32_t SuperFastHash(const void* pData, uint32_t uLength)
{
  if (!pData)
    return 0;
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  // Reading byte by byte gives the same hash on every byte order and needs no alignment.
  auto word = [](const unsigned char* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8; };
  // The length is the seed, so an empty input starts at 0 and the mixing below leaves it at 0, the
  // same result as for null.
  uint32_t uHash = uLength;
  for (uint32_t u = uLength / 4; u > 0; --u, p += 4)
  {
    uHash += word(p);
    uint32_t uTmp = (word(p + 2) << 11) ^ uHash;
    uHash = (uHash << 16) ^ uTmp;
    uHash += uHash >> 11;
  }
  // One to three bytes remain after the groups of four, and each case has its own shifts; changing
  // any of them changes the hashes.
  switch (uLength & 3)
  {
  case 3:
    uHash += word(p);
    uHash ^= uHash << 16;
    uHash ^= uint32_t(p[2]) << 18;
    uHash += uHash >> 11;
    break;
  case 2:
    uHash += word(p);
    uHash ^= uHash << 11;
    uHash += uHash >> 17;
    break;
  case 1:
    uHash += p[0];
    uHash ^= uHash << 10;
    uHash += uHash >> 1;
    break;
  }
  uHash ^= uHash << 3;
  uHash += uHash >> 5;
  uHash ^= uHash << 2;
  uHash += uHash >> 15;
  uHash ^= uHash << 10;
  return uHash;
}

const char* GetFileNamePart(const char* pPath)
{
  if (!pPath || !*pPath)
    return nullptr;
  // The result points into pPath, and a path that ends in a separator gives an empty name, not
  // null.
  const char* pName = pPath;
  for (const char* p = pPath; *p; ++p)
    if (*p == '/' || *p == '\\')
      pName = p + 1;
  return pName;
}

const char* GetFileExtension(const char* pName)
{
  // The last dot of the whole string counts, so "a.b/c" gives "b/c"; pass the file name part alone
  // if folders may contain dots.
  const char* pDot = pName ? strrchr(pName, '.') : nullptr;
  return pDot ? pDot + 1 : nullptr;
}

void PathJoin(std::string& dest, const char* pFolder, const char* pName)
{
  // Built apart from dest, so that pFolder or pName may point into dest's own text.
  std::string joined = pFolder ? pFolder : "";
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\')
    joined += '/';
  joined += pName;
  dest = std::move(joined);
}

namespace {

// The pattern's last star: where its run ends, where it began in the name and
// how many characters it must take at least.
struct Star
{
  const char* pAfter = nullptr;
  const char* pNameStart = nullptr;
  // Null until a star has found its match; WildcardMatch reads that as having nothing to go back
  // to.
  const char* pMatch = nullptr;
  // One for each '?' in the star's run.
  int nMinLength = 0;
};

// Seeks the character after the star's run from pFrom on; on success the
// match is remembered and both positions move past it.
bool SettleStar(Star& star, const char* pFrom, const char*& pName, const char*& pPattern)
{
  for (const char* c = pFrom; *c; ++c)
    if (SameLetter(*c, *star.pAfter) && c - star.pNameStart >= star.nMinLength)
    {
      star.pMatch = c;
      pName = c + 1;
      pPattern = star.pAfter + 1;
      return true;
    }
  return false;
}

bool OnlyStars(const char* p)
{
  while (*p == '*')
    ++p;
  return *p == '\0';
}

} // namespace

bool WildcardMatch(const char* pName, const char* pPattern)
{
  // On a mismatch only the last star is moved. For "abcbd" and "a*bd" the star first settles on
  // the first 'b', 'c' then fails against 'd', and the second try settles on the later 'b', after
  // which both texts end together.
  const char* n = pName;
  const char* p = pPattern;
  Star star;
  for (;;)
  {
    if (*p == '*')
    {
      star = Star();
      // Stars and question marks in a row act as one star with a least length, so pAfter is never
      // a wildcard.
      for (; *p == '*' || *p == '?'; ++p)
        star.nMinLength += *p == '?';
      if (!*p)
        return true;
      star.pAfter = p;
      star.pNameStart = n;
      if (!SettleStar(star, n, n, p))
        return false;
      continue;
    }
    bool bMismatch;
    if (!*n)
    {
      if (OnlyStars(p))
        return true;
      bMismatch = true;
    }
    else
      bMismatch = !*p || (*p != '?' && !SameLetter(*n, *p));
    if (!bMismatch)
    {
      ++n;
      ++p;
      continue;
    }
    // The last star takes one more character and seeks again.
    if (!star.pMatch || !star.pMatch[1] || !SettleStar(star, star.pMatch + 1, n, p))
      return false;
  }
}

bool EndsWithLua(const char* pStart, const char* pPos)
{
  static const char s_Word[] = "lua";
  // Compares backwards from the last letter, skipping spaces even between letters. The case must
  // match, and what stands before the word isn't looked at.
  int nLetter = 2;
  for (const char* p = pPos; p >= pStart; --p)
  {
    if (*p == ' ')
      continue;
    if (*p != s_Word[nLetter])
      return false;
    if (--nLetter < 0)
      return true;
  }
  return false;
}

namespace {

// The reference's separator (':' or '(') for the digit run [pDigits, pDigitsEnd)
// whose preceding non-digit is pBefore; null when the run is no reference.
const char* FindSeparator(const char* pText, const char* pBefore, const char* pDigitsEnd, const char** ppRest)
{
  const char* s = pBefore;
  while (s >= pText && *s == ' ')
    --s;
  if (s < pText)
    return nullptr;
  // After ':' the digits are enough, as in "x.lua:12"; the form "x.lua(12)" also needs its closing
  // bracket, and the rest starts after it.
  if (*s == ':' && EndsWithLua(pText, s - 1))
  {
    *ppRest = pDigitsEnd;
    return s;
  }
  if (*s != '(' || !EndsWithLua(pText, s - 1))
    return nullptr;
  const char* q = pDigitsEnd;
  while (*q == ' ')
    ++q;
  if (*q != ')')
    return nullptr;
  *ppRest = q + 1;
  return s;
}

} // namespace

const char* ParseFileLine(const char* pText, char* pFileName, int32_t* pLine, const char** ppRest)
{
  *ppRest = nullptr;
  size_t uLength = strlen(pText);
  const char* pSeparator = nullptr;
  const char* pDigits = nullptr;
  const char* pDigitsEnd = nullptr;
  const char* pRest = nullptr;
  // Scans from the end, so the last reference wins: "a.lua:3: b.lua:7" gives b.lua and 7. A digit
  // run that is no reference is passed over.
  for (const char* p = pText + uLength - 1; p >= pText && !pSeparator; --p)
  {
    if (!isdigit(static_cast<unsigned char>(*p)))
      continue;
    pDigitsEnd = p + 1;
    while (p >= pText && isdigit(static_cast<unsigned char>(*p)))
      --p;
    if (p < pText)
      return nullptr;
    pDigits = p + 1;
    pSeparator = FindSeparator(pText, p, pDigitsEnd, &pRest);
    ++p;  // the loop's step looks at the non-digit again
  }
  // Eleven digits always fit a long long, so strtoll can't overflow and the value only has to be
  // limited to INT32_MAX.
  if (!pSeparator || pDigitsEnd - pDigits > 11)
    return nullptr;
  long long nLine = strtoll(std::string(pDigits, pDigitsEnd).c_str(), nullptr, 10);
  *pLine = nLine > INT32_MAX ? INT32_MAX : int32_t(nLine);
  *ppRest = pRest;

  const char* pEnd = pSeparator - 1;
  while (pEnd >= pText && *pEnd == ' ')
    --pEnd;
  const char* pStart = pEnd + 1;
  // For "see scripts/ai.lua:12: bad" the name is "scripts/ai.lua" and the rest ": bad". Characters
  // that IsFileNameChar refuses, such as a space, end the name.
  while (pStart > pText && IsFileNameChar(pStart[-1]))
    --pStart;
  // The size of pFileName isn't known here; a buffer as large as pText with its terminator is
  // always enough.
  memcpy(pFileName, pStart, size_t(pEnd + 1 - pStart));
  pFileName[pEnd + 1 - pStart] = '\0';
  return pStart;
}

uint32_t InterpolateRGB(uint32_t uA, uint32_t uB, float t)
{
  uint32_t uResult = 0;
  for (int nShift = 0; nShift < 32; nShift += 8)
  {
    int32_t a = int32_t((uA >> nShift) & 0xFF), b = int32_t((uB >> nShift) & 0xFF);
    // Truncates, so halfway from 0 to 255 is 127. All four bytes are blended, and a t outside 0 to
    // 1 can wrap a channel, as nothing clamps it.
    int32_t v = int32_t(float(b - a) * t + float(a));
    uResult |= (uint32_t(v) & 0xFF) << nShift;
  }
  return uResult;
}

uint32_t HSVToRGB(uint32_t uHSV)
{
  // Hue has the top 12 bits, saturation and value 10 bits each. A full turn of hue is 1020, six
  // sectors of 170, and saturation and value also count to 1020, so v / 4 is a byte.
  uint32_t uHue = uHSV >> 20, s = (uHSV >> 10) & 0x3FF, v = uHSV & 0x3FF, v8 = v / 4;
  if (s == 0)
    return v8 << 16 | v8 << 8 | v8;
  uint32_t h = uHue % 1020, uSector = h / 170;
  uint32_t f = (h - uSector * 170) * s / 170;
  uint32_t p = ((1020 - s) * v / 4080) & 0xFF;
  // f - s can wrap below zero in unsigned arithmetic; adding 1020 before the multiplication brings
  // it back.
  uint32_t t = ((f - s + 1020) * v / 4080) & 0xFF;
  uint32_t q = ((1020 - f) * v / 4080) & 0xFF;
  const uint32_t rgb[6][3] = {{v8, t, p}, {q, v8, p}, {p, v8, t}, {p, q, v8}, {t, p, v8}, {v8, p, q}};
  // Hue 340 with saturation and value at 1020 is sector 2 with f, p and t all 0, which gives
  // 0x00FF00.
  const uint32_t* c = rgb[uSector];
  return (c[0] & 0xFF) << 16 | (c[1] & 0xFF) << 8 | (c[2] & 0xFF);
}

uint32_t RGBToHSV(uint32_t uRGB)
{
  int32_t r = int32_t((uRGB >> 16) & 0xFF), g = int32_t((uRGB >> 8) & 0xFF), b = int32_t(uRGB & 0xFF);
  int32_t nMax = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int32_t nMin = r < g ? (r < b ? r : b) : (g < b ? g : b);
  int32_t nDelta = nMax - nMin;
  uint32_t uValue = uint32_t(nMax) * 4;
  uint32_t uSat = nMax ? uint32_t(nDelta) * 1020 / uint32_t(nMax) : 0;
  // Greys have no hue and get 4095, which HSVToRGB doesn't use when the saturation is 0. Any other
  // colour has a saturation of at least 4, so nDelta isn't zero in the divisions below.
  if (uSat == 0)
    return 4095u << 20 | uValue;
  int32_t nHue;
  // Red lies at 0, green at 340 and blue at 680. Adding 1020 keeps the hue from going negative
  // when blue exceeds green; it can reach 1020 itself, which HSVToRGB takes as 0.
  if (r == nMax)
    nHue = (g - b) * 170 / nDelta + (g < b ? 1020 : 0);
  else if (g == nMax)
    nHue = (b - r) * 170 / nDelta + 340;
  else
    nHue = (r - g) * 170 / nDelta + 680;
  return uint32_t(nHue) << 20 | uSat << 10 | uValue;
}

uint32_t GetKeyboardCodePage()
{
  // Texts are UTF-8 here; 0 lets the conversions use the system's own page.
  return 0;
}

int CompareNoCase(const char* a, const char* b, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes make the order independent of whether char is signed. Only A to Z are folded,
    // whatever the locale.
    int ca = (unsigned char)a[i], cb = (unsigned char)b[i];
    ca = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
    cb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
    if (ca != cb || ca == 0)
      return ca - cb;
  }
  return 0;
}

int CompareNoCase(const char* a, const char* b)
{
  // The limit is never what ends the comparison: it stops at the first difference or at the common
  // terminator.
  return CompareNoCase(a, b, SIZE_MAX);
}

} // namespace Corvel
