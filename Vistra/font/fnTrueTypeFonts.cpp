// The list of TrueType fonts the engine's own face chooses from.
#include "Vistra/font/fnTrueTypeFonts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osFile.h"

namespace Vistra {

namespace {

std::vector<std::unique_ptr<TrueTypeFont>>& FontList()
{
  static std::vector<std::unique_ptr<TrueTypeFont>> s_Fonts;
  return s_Fonts;
}

std::string FontNameLower(std::string text)
{
  for (char& c : text)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// stb_truetype follows every offset in the file unchecked, so the structures
// it reads while a font registers, and those its glyph functions reach
// through 32-bit offsets, are checked against the file first; each file image
// carries this many zero bytes after its end for the reads at 16-bit
// distances from checked places (at most about 600 KB).
constexpr size_t kReadSlack = size_t(1) << 20;

// The file's bytes followed by the zeroed slack. The block comes from calloc:
// a block this large is mostly fresh mapped memory, known to be zero, which
// neither the C library nor the sanitizers' allocator fills again, and the
// slack's pages cost nothing until a read reaches them. Filling a megabyte
// per file was most of the cost of registering a font.
std::shared_ptr<const uint8_t[]> MakeFileImage(const std::vector<uint8_t>& bytes)
{
  auto* p = static_cast<uint8_t*>(std::calloc(bytes.size() + kReadSlack, 1));
  if (!p)
    return nullptr;
  std::memcpy(p, bytes.data(), bytes.size());
  return std::shared_ptr<uint8_t[]>(p, [](uint8_t* q) { std::free(q); });
}

uint32_t Be(const uint8_t* f, size_t uAt, int nBytes)
{
  uint32_t v = 0;
  for (int i = 0; i < nBytes; ++i)
    v = (v << 8) | f[uAt + size_t(i)];
  return v;
}

// A collection's offset entry for nIndex lies in the file (a single font has none).
bool CollectionEntryFits(const uint8_t* f, size_t uSize, int nIndex)
{
  return std::memcmp(f, "ttcf", 4) != 0 || 16 + 4 * uint64_t(nIndex) <= uSize;
}

// The bytes a table needs for the fixed fields and records read at registration.
uint64_t NeededTableBytes(const uint8_t* f, size_t uRecord, uint64_t uAt, uint64_t uLength)
{
  static const struct { char tag[5]; uint64_t uFixed, uRecord; } kTables[] = {
      {"head", 54, 0}, {"hhea", 36, 0}, {"maxp", 6, 0}, {"cmap", 4, 8}, {"name", 6, 12}};
  for (const auto& t : kTables) {
    if (std::memcmp(f + uRecord, t.tag, 4) != 0)
      continue;
    if (uLength < t.uFixed || !t.uRecord)
      return t.uFixed;
    return t.uFixed + t.uRecord * Be(f, size_t(uAt) + 2, 2); // the record count follows a version word
  }
  return 0;
}

// The table directory at uStart and every table it lists lie in the file.
bool TablesFit(const uint8_t* f, size_t uSize, size_t uStart)
{
  if (uStart > uSize || uSize - uStart < 12)
    return false;
  uint32_t nTables = Be(f, uStart + 4, 2);
  if ((uSize - uStart - 12) / 16 < nTables)
    return false;
  for (uint32_t i = 0; i < nTables; ++i) {
    size_t uRecord = uStart + 12 + 16 * size_t(i);
    uint64_t uAt = Be(f, uRecord + 8, 4), uLength = Be(f, uRecord + 12, 4);
    if (uAt + uLength > uSize || uLength < NeededTableBytes(f, uRecord, uAt, uLength))
      return false;
  }
  return true;
}

// A CFF table (fonts without "glyf") is walked within its own length before
// the reader, which trusts its offsets, takes the font.
bool CffFits(const uint8_t* f, size_t uSize, size_t uStart)
{
  const uint32_t nTables = Be(f, uStart + 4, 2);
  bool bGlyf = false;
  size_t uCff = 0, uCffLength = 0;
  for (uint32_t i = 0; i < nTables; ++i) {
    const size_t uRecord = uStart + 12 + 16 * size_t(i);
    bGlyf |= std::memcmp(f + uRecord, "glyf", 4) == 0;
    if (std::memcmp(f + uRecord, "CFF ", 4) == 0 && !uCff) {
      uCff = Be(f, uRecord + 8, 4);
      uCffLength = Be(f, uRecord + 12, 4);
    }
  }
  (void)uSize; // the table's extent was checked with the directory
  return bGlyf || !uCff || CffReadsFit(f + uCff, uCffLength);
}

// The glyph data reached through 32-bit offsets: the cmap subtable's group
// array, every loca entry, and the component lists of compound glyphs, which
// must end in the file and never lead back to themselves.
bool CmapFits(const stbtt_fontinfo& info, size_t uSize)
{
  // The reader adds a 32-bit offset from the file to the table's: the sum
  // may wrap below zero.
  if (info.index_map <= 0)
    return false;
  const size_t uMap = size_t(info.index_map);
  if (uMap + 16 > uSize)
    return false;
  const uint32_t uFormat = (uint32_t(info.data[uMap]) << 8) | info.data[uMap + 1];
  if (uFormat != 12 && uFormat != 13)
    return true;
  const uint64_t uGroups = (uint64_t(info.data[uMap + 12]) << 24) | (uint64_t(info.data[uMap + 13]) << 16) |
                           (uint64_t(info.data[uMap + 14]) << 8) | info.data[uMap + 15];
  return uMap + 16 + uGroups * 12 <= uSize;
}

uint32_t Read(const uint8_t* p, int nBytes)
{
  uint32_t v = 0;
  for (int i = 0; i < nBytes; ++i)
    v = (v << 8) | p[i];
  return v;
}

// The glyph's extent in the file; false for an empty glyph. The reader takes
// a glyph whose end lies before its start as starting there: such a file is refused.
bool GlyphRange(const stbtt_fontinfo& info, int nGlyph, size_t& uFrom, size_t& uTo)
{
  const int nEntry = info.indexToLocFormat ? 4 : 2;
  const uint8_t* p = info.data + info.loca + size_t(nGlyph) * size_t(nEntry);
  uFrom = size_t(info.glyf) + Read(p, nEntry) * (nEntry == 2 ? 2u : 1u);
  uTo = size_t(info.glyf) + Read(p + nEntry, nEntry) * (nEntry == 2 ? 2u : 1u);
  return uTo != uFrom;
}

// A simple glyph's outline lies in its range: contour ends rising, the
// instructions, flags and coordinates inside it. Its last contour may not be
// one off-curve point alone: the reader would look at the point after it,
// one past the end of the array it made for the outline.
bool SimpleGlyphFits(const uint8_t* pData, size_t uFrom, size_t uTo)
{
  const size_t uContours = Read(pData + uFrom, 2);
  size_t uAt = uFrom + 10;
  if (uContours == 0)
    return true;
  if (uAt + 2 * uContours + 2 > uTo)
    return false;
  uint32_t uPrevEnd = 0, uLastStart = 0;
  for (size_t c = 0; c < uContours; ++c) {
    const uint32_t uEnd = Read(pData + uAt + 2 * c, 2);
    if (c > 0 && uEnd <= uPrevEnd)
      return false;
    uLastStart = c > 0 ? uPrevEnd + 1 : 0;
    uPrevEnd = uEnd;
  }
  const size_t uPoints = size_t(uPrevEnd) + 1;
  uAt += 2 * uContours;
  uAt += 2 + Read(pData + uAt, 2);
  size_t uCoordBytes = 0;
  uint32_t uLastFlags = 0;
  for (size_t uPoint = 0; uPoint < uPoints;) {
    if (uAt >= uTo)
      return false;
    const uint32_t uFlags = pData[uAt++];
    size_t uCount = 1;
    if (uFlags & 8) {
      if (uAt >= uTo)
        return false;
      uCount += pData[uAt++];
    }
    uCount = std::min(uCount, uPoints - uPoint);
    const size_t uX = (uFlags & 2) ? 1 : (uFlags & 16) ? 0 : 2, uY = (uFlags & 4) ? 1 : (uFlags & 32) ? 0 : 2;
    uCoordBytes += uCount * (uX + uY);
    uPoint += uCount;
    uLastFlags = uFlags;
  }
  if (uAt + uCoordBytes > uTo)
    return false;
  return !(uLastStart == uPrevEnd && !(uLastFlags & 1));
}

// 0 unseen, 1 on the current path, 2 checked.
bool CompoundFits(const stbtt_fontinfo& info, size_t uSize, int nGlyph, std::vector<uint8_t>& state, int nDepth)
{
  size_t uFrom = 0, uTo = 0;
  if (state[size_t(nGlyph)] == 2 || !GlyphRange(info, nGlyph, uFrom, uTo))
    return true;
  if (state[size_t(nGlyph)] == 1 || nDepth > 32 || uTo > uSize || uFrom + 10 > uTo)
    return false; // a loop, a glyph past the file's end or before its own start
  if (int16_t(Read(info.data + uFrom, 2)) >= 0) {
    state[size_t(nGlyph)] = 2;
    return SimpleGlyphFits(info.data, uFrom, uTo);
  }
  state[size_t(nGlyph)] = 1;
  for (size_t uAt = uFrom + 10;;) {
    if (uAt + 4 > uTo)
      return false;
    const uint32_t uFlags = Read(info.data + uAt, 2), uPart = Read(info.data + uAt + 2, 2);
    uAt += 4 + ((uFlags & 1) ? 4 : 2) + ((uFlags & 8) ? 2 : (uFlags & 0x40) ? 4 : (uFlags & 0x80) ? 8 : 0);
    if (uAt > uTo || int(uPart) >= info.numGlyphs || !CompoundFits(info, uSize, int(uPart), state, nDepth + 1))
      return false;
    if (!(uFlags & 0x20))
      break;
  }
  state[size_t(nGlyph)] = 2;
  return true;
}

bool GlyphDataFits(const stbtt_fontinfo& info, size_t uSize)
{
  if (!CmapFits(info, uSize))
    return false;
  if (!info.glyf)
    return true;
  const int nEntry = info.indexToLocFormat ? 4 : 2;
  if (info.indexToLocFormat > 1 || info.numGlyphs <= 0 ||
      size_t(info.loca) + size_t(info.numGlyphs + 1) * size_t(nEntry) > uSize)
    return false;
  std::vector<uint8_t> state(size_t(info.numGlyphs), 0);
  for (int g = 0; g < info.numGlyphs; ++g) {
    size_t uFrom = 0, uTo = 0;
    if (GlyphRange(info, g, uFrom, uTo) && (uTo > uSize || !CompoundFits(info, uSize, g, state, 0)))
      return false;
  }
  return true;
}

// A name record's text when it lies inside the file, else null.
const char* NameRecord(const stbtt_fontinfo& info, size_t uFileSize, int nPlatform, int nEncoding, int nLanguage,
                       int& nLength)
{
  nLength = 0;
  const char* p = stbtt_GetFontNameString(&info, &nLength, nPlatform, nEncoding, nLanguage, 4);
  if (!p || nLength <= 0 || size_t(reinterpret_cast<const uint8_t*>(p) - info.data) + size_t(nLength) > uFileSize)
    return nullptr;
  return p;
}

// The full name (id 4) from the Macintosh, Roman, English name record; fonts
// that only carry the Windows English record (the system's Droid fallback
// font among them) give that one, its UTF-16 read as ASCII.
bool MacFullName(const stbtt_fontinfo& info, size_t uFileSize, std::string& out)
{
  int nLength = 0;
  if (const char* p = NameRecord(info, uFileSize, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN,
                                 STBTT_MAC_LANG_ENGLISH, nLength)) {
    out.assign(p, size_t(nLength));
    return true;
  }
  const char* p = NameRecord(info, uFileSize, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                             STBTT_MS_LANG_ENGLISH, nLength);
  if (!p || nLength < 2)
    return false;
  out.clear();
  for (int i = 0; i + 1 < nLength; i += 2) {
    unsigned uHigh = uint8_t(p[i]), uLow = uint8_t(p[i + 1]);
    out += uHigh == 0 && uLow < 0x80 ? char(uLow) : '?';
  }
  return true;
}

// The low three bits of the header's style word; 0 when the header is cut short.
int32_t HeaderStyle(const stbtt_fontinfo& info, size_t uFileSize)
{
  size_t uAt = size_t(info.head) + 44;
  if (info.head <= 0 || uAt + 2 > uFileSize)
    return 0;
  return int32_t(((info.data[uAt] << 8) | info.data[uAt + 1]) & 7);
}

void Register(std::unique_ptr<TrueTypeFont> font)
{
  auto& list = FontList();
  const TrueTypeFontRecord& r = font->record;
  if (r.m_strFullName == "droid sans" && !(r.m_nStyle & 1)) {
    // The fallback face leads the list; whatever led it moves to the end.
    if (!list.empty()) {
      list.push_back(std::move(list.front()));
      list.front() = std::move(font);
    } else {
      list.push_back(std::move(font));
    }
    return;
  }
  list.push_back(std::move(font));
}

} // namespace

int32_t AddTrueTypeFontFile(std::vector<uint8_t> bytes)
{
  const size_t uSize = bytes.size();
  if (uSize < 12)
    return 0;
  // Reads at 16-bit distances from a checked offset stay inside the slack.
  std::shared_ptr<const uint8_t[]> file = MakeFileImage(bytes);
  if (!file)
    return 0;
  bytes = {};
  int32_t nAdded = 0;
  for (int nIndex = 0;; ++nIndex) {
    if (!CollectionEntryFits(file.get(), uSize, nIndex))
      break;
    int nOffset = stbtt_GetFontOffsetForIndex(file.get(), nIndex);
    if (nOffset < 0 || size_t(nOffset) >= uSize)
      break;
    auto font = std::make_unique<TrueTypeFont>();
    std::string full;
    if (!TablesFit(file.get(), uSize, size_t(nOffset)) || !CffFits(file.get(), uSize, size_t(nOffset)) ||
        !stbtt_InitFont(&font->info, file.get(), nOffset) || !GlyphDataFits(font->info, uSize) ||
        !ClampCffBuffers(font->info, uSize) || !MacFullName(font->info, uSize, full))
      continue;
    font->record.m_strFullName = FontNameLower(full);
    const std::string& name = font->record.m_strFullName;
    font->record.m_strShortName = name.substr(0, name.find_first_of("- "));
    font->record.m_nStyle = HeaderStyle(font->info, uSize);
    font->file = file;
    Register(std::move(font));
    ++nAdded;
  }
  return nAdded;
}

namespace {

// The UI's default face is "droid": a game without its own Droid font draws
// with the system's fallback Droid font rather than with whatever came first.
int32_t AddSystemDroidFont()
{
  for (const auto& pFont : FontList())
    if (pFont->record.m_strShortName == "droid")
      return 0;
  constexpr size_t kMaxFontFile = size_t(64) << 20;
  for (const std::string& path : Corvel::OS::FindSystemFallbackFonts()) {
    std::vector<uint8_t> bytes;
    if (!Corvel::OS::ReadWholeFile(path.c_str(), kMaxFontFile, bytes))
      continue;
    if (int32_t nAdded = AddTrueTypeFontFile(std::move(bytes))) {
      CR_PRINT(Corvel::g_chDebug, "Fonts: no Droid font in the game's folders; using the system's %s", path.c_str());
      return nAdded;
    }
  }
  return 0;
}

} // namespace

int32_t LoadTrueTypeFonts()
{
  int32_t nAdded = 0;
  for (const char* pFolder : {"Fonts", "Common/Fonts"}) {
    for (const char* pPattern : {"*.ttf", "*.otf"}) {
      std::vector<std::string> files;
      if (!Corvel::FS::Exists(pFolder) || Corvel::FS::FindFiles(files, pFolder, pPattern))
        continue;
      for (const std::string& path : files) {
        Corvel::RCPtr<Corvel::IBlock> block;
        std::string bytes;
        Corvel::ErrorCategory err = Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ);
        if (!err)
          err = Corvel::FS::ReadBlockToString(block.Get(), bytes);
        if (err) {
          CR_PRINT_ERROR(Corvel::g_chDebug, "Failed to load font from\n %s (%s)", path.c_str(), err);
          continue;
        }
        // A file none of whose fonts reads is named here: the faces asked
        // of it later can only name themselves.
        int32_t nFileFonts = AddTrueTypeFontFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        if (nFileFonts == 0)
          CR_PRINT_ERROR(Corvel::g_chDebug, "Failed to load font from\n %s (no font in it could be read)",
                         path.c_str());
        nAdded += nFileFonts;
      }
    }
  }
  return nAdded + AddSystemDroidFont();
}

void ClearTrueTypeFonts() { FontList().clear(); }

const std::vector<std::unique_ptr<TrueTypeFont>>& GetTrueTypeFonts() { return FontList(); }

} // namespace Vistra
