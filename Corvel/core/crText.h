// Free functions for texts: UTF-8 and UTF-16, formatting, case, base64, the
// name hash, path pieces, wildcards, script file-and-line references and
// packed colours. Texts are UTF-8 byte strings; every function is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"

namespace Corvel {

namespace Err {
extern const char Utf8BufferOverflow[];  // "UTF8 buffer overflow"
}

// Characters before the terminator (bytes that are not continuation bytes).
uint32_t Utf8Length(const char* pText);
// Moves n characters forward (n > 0) or back (n < 0); the caller keeps the walk inside the text.
const char* Utf8Advance(const char* pPos, int32_t n);
// Converts nCount characters (-1 = all and the terminator) into 16-bit units,
// one per character, keeping the low 16 bits. Utf8BufferOverflow when the
// destination (end exclusive) fills first; what was written stays.
ErrorCategory Utf8ToUtf16(const char* pSource, uint16_t* pDest, uint16_t* pDestEnd, int32_t nCount);
// Converts uLength units and the one after them (the terminator when uLength
// is the text's length); Utf8BufferOverflow when the bytes would pass the end.
ErrorCategory Utf16ToUtf8Buffer(const uint16_t* pSource, uint32_t uLength, char* pDest, char* pDestEnd);
ErrorCategory Utf16ToUtf8Buffer(const uint16_t* pSource, char* pDest, char* pDestEnd);
uint32_t Utf16Length(const uint16_t* pSource);
std::string Utf16ToUtf8(const uint16_t* pSource);

// printf-style; results are cut at 16383 characters.
std::string Format(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
// printf-style into a 128-byte buffer, cut at 127 characters.
void StrFormat128(char* pBuffer, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// printf-style into a 4096-byte buffer, cut at 4095 characters.
void StrFormat4096(char* pBuffer, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// A count scaled for display with its unit: below 1024 as it is with "",
// below 1048576 in whole K with "K", else in whole M with "M".
uint32_t ByteSizeValue(uint32_t uCount);
const char* ByteSizeUnit(uint32_t uCount);
// A copy with every byte lower-cased by the current locale's single-byte mapping.
std::string ToLower(const char* pText);
// Compares without regard to ASCII case, like strcmp (at most n characters).
int CompareNoCase(const char* a, const char* b);
int CompareNoCase(const char* a, const char* b, size_t n);

// Standard base64 with a line feed after every 76 characters of output (line
// breaks counted), preceded by a backslash when bBackslash is set.
std::string Base64Encode(const void* pData, uint32_t uSize, bool bBackslash);
// Decodes, skipping characters outside the alphabet; returns the decoded size.
// Bytes past uCapacity (or all, with a null destination) are counted, not stored.
uint32_t Base64Decode(const char* pText, void* pDest, uint32_t uCapacity);

// Paul Hsieh's SuperFastHash, first published form; 0 for null data.
uint32_t SuperFastHash(const void* pData, uint32_t uLength);

// After the last '/' or '\'; the path itself without one; null for an empty path.
const char* GetFileNamePart(const char* pPath);
// After the last '.' anywhere; null when there is none or the text is empty.
const char* GetFileExtension(const char* pName);
// Folder, then '/' unless it is empty or ends in a separator, then the name.
void PathJoin(std::string& dest, const char* pFolder, const char* pName);
// '?' one character, '*' any run; letters compare without regard to case.
bool WildcardMatch(const char* pName, const char* pPattern);
// Finds the last 'file.lua:12' or 'file.lua(12)' reference: copies the file
// name (pFileName holds at least strlen(pText) + 1 bytes), sets the line and
// the text after the reference; returns the file name's start in the text or null.
const char* ParseFileLine(const char* pText, char* pFileName, int32_t* pLine, const char** ppRest);
// Whether the text up to pPos ends with "lua", spaces skipped.
bool EndsWithLua(const char* pStart, const char* pPos);

// Per byte of two packed ARGB colours: a + (b - a) * t, truncated, low 8 bits.
uint32_t InterpolateRGB(uint32_t uA, uint32_t uB, float t);
// Packed HSV (hue 12 bits 0-1019 or 4095 = grey, saturation and value 10 bits 0-1020) to 0x00RRGGBB.
uint32_t HSVToRGB(uint32_t uHSV);
uint32_t RGBToHSV(uint32_t uRGB);

// The ANSI code page of the keyboard's language; 0 = the system's.
uint32_t GetKeyboardCodePage();

} // namespace Corvel
