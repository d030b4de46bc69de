// The memory-font registry over FreeType, the family list and the upper-case
// tables of the game's own font families.
#include "Vistra/font/fnFontFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Vistra/font/fnFontRegistry.h"

namespace Vistra {

namespace {

// Keeps font files in memory as FreeType faces and finds the one that best fits a requested name
// and style. File bytes are read through the engine file system, opened once per face to copy out
// its names and style flags, and stored in one process-wide list. Lookups copy entries from that
// list, and OpenFontFace later makes a working face from such a copy. The list, the FreeType
// library and the handle counter share one lock, which the outer functions take and LibraryLocked
// expects to be held. The upper-case table stands apart and needs no registration.
struct FontRegistry
{
  std::mutex lock;
  FT_Library library = nullptr;
  std::vector<MemoryFont> fonts;
  uintptr_t uNextHandle = 1;
};

// Never destroyed: faces kept in static caches close through it at exit.
FontRegistry& Registry()
{
  static FontRegistry* s_pRegistry = new FontRegistry;
  return *s_pRegistry;
}

// Caller holds the lock.
FT_Library LibraryLocked(FontRegistry& r)
{
  // FT_Init_FreeType returns nonzero on failure; the pointer then stays null, so the next caller
  // tries again.
  if (!r.library && FT_Init_FreeType(&r.library))
    r.library = nullptr;
  return r.library;
}

std::string Lower(std::string s)
{
  for (char& c : s)
    c = char(std::tolower((unsigned char)c));
  return s;
}

// Reads every face of the collection (a plain .ttf has one) into the registry.
uintptr_t RegisterBytes(std::shared_ptr<const std::vector<uint8_t>> bytes)
{
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  FT_Library lib = LibraryLocked(r);
  if (!lib || bytes->empty())
    return 0;
  uintptr_t uHandle = 0;
  // The face count is unknown until the first face opens, so n starts at 1 and is corrected inside
  // the loop. A face that fails to open ends the loop but keeps those already added.
  for (FT_Long i = 0, n = 1; i < n; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes->data(), FT_Long(bytes->size()), i, &face))
      break;
    n = face->num_faces;
    MemoryFont font;
    // All faces of one file share a handle, drawn only once a face has opened. The counter starts
    // at 1, which leaves 0 free to mean failure.
    font.uHandle = uHandle ? uHandle : r.uNextHandle++;
    uHandle = font.uHandle;
    font.bytes = bytes;
    font.nFaceIndex = int32_t(i);
    // FreeType owns these strings, so they are copied before FT_Done_Face frees them.
    font.family = face->family_name ? face->family_name : "";
    font.style = face->style_name ? face->style_name : "";
    const char* pPs = FT_Get_Postscript_Name(face);
    font.postscript = pPs ? pPs : "";
    font.bBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    font.bItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    FT_Done_Face(face);
    r.fonts.push_back(std::move(font));
  }
  return uHandle;
}

// 2: an exact name, 1: a family that starts with the request, 0: no match.
int32_t NameScore(const MemoryFont& f, const std::string& want)
{
  // The request must already be in lower case. For family "Droid Sans" with style "Bold", "droid
  // sans bold" scores 2 and "droid" scores 1.
  const std::string fam = Lower(f.family);
  if (want == fam || want == Lower(f.family + " " + f.style) || want == Lower(f.postscript) ||
      want == Lower(f.family + "-" + f.style))
    return 2;
  // Without the empty check, an empty request would count as the start of every family.
  return !want.empty() && fam.compare(0, want.size(), want) == 0 ? 1 : 0;
}

} // namespace

bool ChooseMemoryFont(const std::string& family, bool bBold, bool bItalic, MemoryFont& out)
{
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  const std::string want = Lower(family);
  // Starting below 0 lets a font that matches nothing, with score 0, still be chosen over none.
  int32_t nBest = -1;
  for (const MemoryFont& f : r.fonts) {
    // Style adds at most 3, so it can't outweigh a better name match, worth 4 a step. Asked for
    // "droid sans" in bold upright, a bold "Droid Sans" gets 8+2+1 = 11 and the regular one 8+0+1
    // = 9. On a tie the font registered first stays.
    int32_t nScore = NameScore(f, want) * 4 + (f.bBold == bBold ? 2 : 0) + (f.bItalic == bItalic ? 1 : 0);
    if (nScore > nBest) {
      nBest = nScore;
      out = f;
    }
  }
  return nBest >= 0;
}

std::vector<MemoryFont> GetMemoryFonts()
{
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.fonts;
}

FT_Face OpenFontFace(const MemoryFont& font)
{
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  FT_Library lib = LibraryLocked(r);
  FT_Face face = nullptr;
  // FreeType reads from these bytes for as long as the face is open and doesn't copy them, so the
  // caller must keep the MemoryFont, or its shared pointer, until CloseFontFace.
  if (!lib || FT_New_Memory_Face(lib, font.bytes->data(), FT_Long(font.bytes->size()), font.nFaceIndex, &face))
    return nullptr;
  return face;
}

void CloseFontFace(FT_Face face)
{
  if (!face)
    return;
  std::lock_guard<std::mutex> hold(Registry().lock);
  FT_Done_Face(face);
}

uintptr_t AddMemoryFontData(const void* pData, size_t uSize)
{
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  // A size of 0 gives an empty vector, which RegisterBytes refuses with 0.
  return RegisterBytes(std::make_shared<const std::vector<uint8_t>>(p, p + uSize));
}

uintptr_t AddMemoryFont(const char* pPath)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  std::string bytes;
  if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ) || !block ||
      Corvel::FS::ReadBlockToString(block.Get(), bytes))
    return 0;
  // One more try, as the registration did on the platform this came from.
  uintptr_t uHandle = AddMemoryFontData(bytes.data(), bytes.size());
  return uHandle ? uHandle : AddMemoryFontData(bytes.data(), bytes.size());
}

int32_t RegisterGdiFonts(const char* pFolder)
{
  // A pack's folder need not answer Exists or list itself: when the listing
  // gives nothing, the game's known font files are tried by name.
  std::vector<std::string> files;
  if (Corvel::FS::FindFiles(files, pFolder, "*.ttf") || files.empty()) {
    files.clear();
    for (const auto& entry : FontFileTable()) {
      std::string path = std::string(pFolder) + "/" + entry.second;
      // The table names some files more than once, such as "gnuolane rg.ttf" for two families; the
      // search keeps each from being registered twice. A size of 0 counts as absent.
      if (std::find(files.begin(), files.end(), path) == files.end() && Corvel::FS::GetFileSize(path.c_str()) != 0)
        files.push_back(path);
    }
  }
  // Counts files, not faces: a collection with three faces adds 1.
  int32_t nAdded = 0;
  for (const std::string& path : files)
    nAdded += AddMemoryFont(path.c_str()) ? 1 : 0;
  return nAdded;
}

void StartFonts()
{
  // Tried again while nothing is registered: the packs may come later.
  static std::mutex s_lock;
  static bool s_bDone = false;
  // Held through the whole registration, so a second caller waits for the fonts instead of adding
  // them again.
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_bDone)
    s_bDone = RegisterGdiFonts("Fonts") > 0;
}

void RemoveGdiFonts()
{
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // The library and the handle counter stay, so a handle given out earlier is not used again.
  r.fonts.clear(); // faces still open keep their bytes through the shared pointer
}

std::vector<uintptr_t> GetMemoryFontHandles()
{
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  std::vector<uintptr_t> handles;
  for (const MemoryFont& f : r.fonts)
    if (handles.empty() || handles.back() != f.uHandle)
      handles.push_back(f.uHandle);
  return handles;
}

const std::vector<std::pair<std::string, std::string>>& FontFileTable()
{
  static const std::vector<std::pair<std::string, std::string>> s_table = {
      {"droid", "DroidSans.ttf"},
      {"droidb", "DroidSans-Bold.ttf"},
      {"gnuolanerg", "gnuolane rg.ttf"},
      {"gnuolanergi", "gnuolane rg it.ttf"},
      {"gnuolanergb", "gnuolane bd.ttf"},
      {"gnuolanergbi", "gnuolane bd it.ttf"},
      {"gnuolanerga", "gnuolane rg.ttf"},
      {"gnuolanergai", "gnuolane rg it.ttf"},
      {"gnuolanergab", "gnuolane bd.ttf"},
      {"gnuolanergabi", "gnuolane bd it.ttf"},
      {"ftt-newrodin ba", "TT_NewRodin-B.ttf"},
      {"ftt-newrodin b", "TT_NewRodin-B.ttf"},
  };
  return s_table;
}

namespace {

UpperCaseTable BuildGnuolaneTable()
{
  struct Range
  {
    uint16_t first, last;
    int32_t nOffset, nStep;
  };
  // Each range maps lower case to upper by an offset. 0xE0 - 32 gives 0xC0, and 0xFF + 121 gives
  // 0x178. A step of 2 covers blocks where the cases alternate: 0x101 goes to 0x100, then 0x103 to
  // 0x102. 0xF7 and 0xFE are left out, and so are the ASCII letters.
  static const Range kRanges[] = {
      {0xE0, 0xF6, -32, 1},   {0xF8, 0xFD, -32, 1},   {0xFF, 0xFF, 121, 1},     {0x101, 0x137, -1, 2},
      {0x13A, 0x148, -1, 2},  {0x14B, 0x178, -1, 2},  {0x17A, 0x17E, -1, 2},    {0x1E81, 0x1E85, -1, 2},
      {0x1EF3, 0x1EF3, -1, 2},
  };
  UpperCaseTable table;
  for (const Range& range : kRanges)
    for (int32_t c = range.first; c <= range.last; c += range.nStep)
      table[uint16_t(c)] = uint16_t(c + range.nOffset);
  return table;
}

} // namespace

const UpperCaseTable* FindUpperCaseTable(const char* pFamily)
{
  // Built on the first call and kept for the process, so callers may hold on to the pointer.
  static const UpperCaseTable s_gnuolane = BuildGnuolaneTable();
  if (!pFamily)
    return nullptr;
  const std::string name = Lower(pFamily);
  return name == "gnuolanerg" || name == "gnuolane" ? &s_gnuolane : nullptr;
}

} // namespace Vistra
