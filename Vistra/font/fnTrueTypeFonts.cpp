// The list of TrueType fonts the engine's own face chooses from.
#include "Vistra/font/fnTrueTypeFonts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"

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
// it reads while a font registers are checked against the file first.
uint32_t Be(const std::vector<uint8_t>& f, size_t uAt, int nBytes)
{
  uint32_t v = 0;
  for (int i = 0; i < nBytes; ++i)
    v = (v << 8) | f[uAt + size_t(i)];
  return v;
}

// A collection's offset entry for nIndex lies in the file (a single font has none).
bool CollectionEntryFits(const std::vector<uint8_t>& f, int nIndex)
{
  return std::memcmp(f.data(), "ttcf", 4) != 0 || 16 + 4 * uint64_t(nIndex) <= f.size();
}

// The bytes a table needs for the fixed fields and records read at registration.
uint64_t NeededTableBytes(const std::vector<uint8_t>& f, size_t uRecord, uint64_t uAt, uint64_t uLength)
{
  static const struct { char tag[5]; uint64_t uFixed, uRecord; } kTables[] = {
      {"head", 54, 0}, {"hhea", 36, 0}, {"maxp", 6, 0}, {"cmap", 4, 8}, {"name", 6, 12}};
  for (const auto& t : kTables) {
    if (std::memcmp(f.data() + uRecord, t.tag, 4) != 0)
      continue;
    if (uLength < t.uFixed || !t.uRecord)
      return t.uFixed;
    return t.uFixed + t.uRecord * Be(f, size_t(uAt) + 2, 2); // the record count follows a version word
  }
  return 0;
}

// The table directory at uStart and every table it lists lie in the file.
bool TablesFit(const std::vector<uint8_t>& f, size_t uStart)
{
  if (uStart > f.size() || f.size() - uStart < 12)
    return false;
  uint32_t nTables = Be(f, uStart + 4, 2);
  if ((f.size() - uStart - 12) / 16 < nTables)
    return false;
  for (uint32_t i = 0; i < nTables; ++i) {
    size_t uRecord = uStart + 12 + 16 * size_t(i);
    uint64_t uAt = Be(f, uRecord + 8, 4), uLength = Be(f, uRecord + 12, 4);
    if (uAt + uLength > f.size() || uLength < NeededTableBytes(f, uRecord, uAt, uLength))
      return false;
  }
  return true;
}

// The full name from the Macintosh, Roman, English name record (id 4).
bool MacFullName(const stbtt_fontinfo& info, size_t uFileSize, std::string& out)
{
  int nLength = 0;
  const char* p = stbtt_GetFontNameString(&info, &nLength, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN,
                                          STBTT_MAC_LANG_ENGLISH, 4);
  if (!p || nLength <= 0 || size_t(reinterpret_cast<const uint8_t*>(p) - info.data) + size_t(nLength) > uFileSize)
    return false;
  out.assign(p, size_t(nLength));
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
  auto file = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  if (file->size() < 12)
    return 0;
  int32_t nAdded = 0;
  for (int nIndex = 0;; ++nIndex) {
    if (!CollectionEntryFits(*file, nIndex))
      break;
    int nOffset = stbtt_GetFontOffsetForIndex(file->data(), nIndex);
    if (nOffset < 0 || size_t(nOffset) >= file->size())
      break;
    auto font = std::make_unique<TrueTypeFont>();
    std::string full;
    if (!TablesFit(*file, size_t(nOffset)) || !stbtt_InitFont(&font->info, file->data(), nOffset) ||
        !MacFullName(font->info, file->size(), full))
      continue;
    font->record.m_strFullName = FontNameLower(full);
    const std::string& name = font->record.m_strFullName;
    font->record.m_strShortName = name.substr(0, name.find_first_of("- "));
    font->record.m_nStyle = HeaderStyle(font->info, file->size());
    font->file = file;
    Register(std::move(font));
    ++nAdded;
  }
  return nAdded;
}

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
        if (Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ) || !block ||
            Corvel::FS::ReadBlockToString(block.Get(), bytes)) {
          CR_PRINT_ERROR(Corvel::g_chDebug, "Failed to load font from\n %s", path.c_str());
          continue;
        }
        nAdded += AddTrueTypeFontFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      }
    }
  }
  return nAdded;
}

void ClearTrueTypeFonts() { FontList().clear(); }

const std::vector<std::unique_ptr<TrueTypeFont>>& GetTrueTypeFonts() { return FontList(); }

} // namespace Vistra
