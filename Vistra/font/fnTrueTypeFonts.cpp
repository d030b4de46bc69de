// The list of TrueType fonts the engine's own face chooses from.
#include "Vistra/font/fnTrueTypeFonts.h"

#include <algorithm>
#include <cctype>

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

// The full name from the Macintosh, Roman, English name record (id 4).
bool MacFullName(const stbtt_fontinfo& info, std::string& out)
{
  int nLength = 0;
  const char* p = stbtt_GetFontNameString(&info, &nLength, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN,
                                          STBTT_MAC_LANG_ENGLISH, 4);
  if (!p || nLength <= 0)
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
    int nOffset = stbtt_GetFontOffsetForIndex(file->data(), nIndex);
    if (nOffset < 0 || size_t(nOffset) >= file->size())
      break;
    auto font = std::make_unique<TrueTypeFont>();
    std::string full;
    if (!stbtt_InitFont(&font->info, file->data(), nOffset) || !MacFullName(font->info, full))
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
