// The TrueType table reader and scan-line rasteriser the engine's own font
// face draws with, compiled once here, and the bounded walk of a CFF table
// that runs before the reader may follow its offsets.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
// Font files come from packs: a damaged one must not stop the engine. The
// reader's checks clamp and return zeros once these asserts are gone.
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic pop

#include "Vistra/font/fnTrueTypeFonts.h"

namespace Vistra {

namespace {

// The INDEX at the buffer's cursor, its offsets and its data, lie in the buffer.
bool CffIndexFits(stbtt__buf b)
{
  const int64_t nStart = b.cursor;
  if (nStart + 2 > b.size)
    return false;
  const uint32_t uCount = stbtt__buf_get16(&b);
  if (!uCount)
    return true;
  if (nStart + 3 > b.size)
    return false;
  const int nOffSize = stbtt__buf_get8(&b);
  if (nOffSize < 1 || nOffSize > 4 || nStart + 3 + int64_t(nOffSize) * (uCount + 1) > b.size)
    return false;
  stbtt__buf_skip(&b, nOffSize * int(uCount));
  const int64_t nLast = stbtt__buf_get(&b, nOffSize);
  return nLast >= 1 && nStart + 3 + int64_t(nOffSize) * (uCount + 1) + nLast - 1 <= b.size;
}

// Seeks to o when it lies in the buffer and the INDEX there fits.
bool CffSeekIndex(stbtt__buf& b, uint32_t o)
{
  if (int64_t(o) >= b.size)
    return false;
  stbtt__buf_seek(&b, int(o));
  return CffIndexFits(b);
}

// The private dictionary and its subroutine INDEX named by a font dictionary.
bool CffPrivateFits(stbtt__buf cff, stbtt__buf dict)
{
  stbtt_uint32 loc[2] = {0, 0}, uSubrs = 0;
  stbtt__dict_get_ints(&dict, 18, 2, loc);
  if (!loc[0] || !loc[1])
    return true;
  if (int64_t(loc[1]) + loc[0] > cff.size)
    return false;
  stbtt__buf priv = stbtt__buf_range(&cff, int(loc[1]), int(loc[0]));
  stbtt__dict_get_ints(&priv, 19, 1, &uSubrs);
  return !uSubrs || CffSeekIndex(cff, uint32_t(int64_t(loc[1]) + uSubrs));
}

bool CffFontDictsFit(stbtt__buf cff, uint32_t uFdArray)
{
  if (!CffSeekIndex(cff, uFdArray))
    return false;
  stbtt__buf dicts = stbtt__cff_get_index(&cff);
  const int nCount = dicts.size >= 2 ? int(stbtt__buf_get16(&dicts)) : 0;
  stbtt__buf_seek(&dicts, 0);
  for (int i = 0; i < nCount; ++i)
    if (!CffPrivateFits(cff, stbtt__cff_index_get(dicts, i)))
      return false;
  return true;
}

} // namespace

bool CffReadsFit(const uint8_t* pCff, size_t uLength)
{
  if (uLength < 4 || uLength > 0x3FFFFFFF)
    return false;
  stbtt__buf b = stbtt__new_buf(pCff, uLength);
  stbtt__buf_skip(&b, 2);
  const int nHeader = stbtt__buf_get8(&b);
  if (nHeader >= b.size)
    return false;
  stbtt__buf_seek(&b, nHeader);
  for (int i = 0; i < 4; ++i) { // name, top dictionary, string and global subroutine INDEXes
    if (!CffIndexFits(b))
      return false;
    stbtt__buf index = stbtt__cff_get_index(&b);
    if (i == 1 && (index.size < 2 || stbtt__buf_get16(&index) == 0))
      return false;
    if (i == 1) {
      stbtt__buf_seek(&index, 0);
      stbtt__buf top = stbtt__cff_index_get(index, 0);
      stbtt_uint32 uCharStrings = 0, uFdArray = 0, uFdSelect = 0;
      stbtt__dict_get_ints(&top, 17, 1, &uCharStrings);
      stbtt__dict_get_ints(&top, 0x100 | 36, 1, &uFdArray);
      stbtt__dict_get_ints(&top, 0x100 | 37, 1, &uFdSelect);
      stbtt__buf whole = stbtt__new_buf(pCff, uLength);
      if ((uCharStrings && !CffSeekIndex(whole, uCharStrings)) || !CffPrivateFits(whole, top) ||
          (uFdArray && (!CffFontDictsFit(whole, uFdArray) || uFdSelect >= uLength)))
        return false;
    }
  }
  return true;
}

// After the reader took the font: its CFF buffers end within the file.
bool ClampCffBuffers(stbtt_fontinfo& info, size_t uFileSize)
{
  if (!info.cff.size)
    return true;
  const uint8_t* pEnd = info.data + uFileSize;
  // These two were made to reach far past the table; every read through them is bounded by their size.
  info.cff.size = int(pEnd - info.cff.data);
  if (info.fdselect.size && info.fdselect.data >= info.data && info.fdselect.data <= pEnd)
    info.fdselect.size = int(std::min<ptrdiff_t>(info.fdselect.size, pEnd - info.fdselect.data));
  for (const stbtt__buf* p : {&info.cff, &info.charstrings, &info.gsubrs, &info.subrs, &info.fontdicts, &info.fdselect})
    if (p->size && (p->data < info.data || p->data + p->size > pEnd))
      return false;
  return true;
}

} // namespace Vistra
