// The font-id registry: descriptions parsed into faces of the current
// rasterizer, ids stable across a rasterizer switch, and upper-casing.
#include "Vistra/font/fnFaceRegistry.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystemInfo.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/font/fnFontFiles.h"
#include "Vistra/font/fnStbFontFace.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Vistra/ui/uiLayer.h"

namespace Vistra {

namespace {

// A slot's index in the registry is its font id, so slots are only appended or cleared together,
// never removed one by one.
struct FaceSlot
{
  std::unique_ptr<IFontFace> pFace; // null: a placeholder answering as id 0
  std::string description;
};

struct FaceRegistry
{
  std::vector<FaceSlot> slots;
  // The text isn't normalised: "droid, 16" and "droid,16" get two ids. Placeholders aren't
  // entered, so asking for their text again tries to make the face anew under a new id.
  std::unordered_map<std::string, int32_t> cache; // description as given -> id
  int32_t nRasterizer = 0;
  std::string language;
};

// Callers hold UIL::Lock() for as long as they use the reference.
FaceRegistry& FaceIds()
{
  static FaceRegistry s_registry;
  return s_registry;
}

std::string LowerText(std::string s)
{
  // The cast matters: std::tolower is undefined for negative values, which bytes of non-ASCII
  // UTF-8 are where char is signed.
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void ReadFlags(const std::string& flags, FontDesc& out)
{
  const std::string lower = LowerText(flags);
  // A substring search, so "semibold" also sets bold, and the separators between flags don't
  // matter.
  auto has = [&](const char* p) { return lower.find(p) != std::string::npos; };
  out.bBold = has("bold");
  out.bItalic = has("italic");
  out.bUnderline = has("underline");
  out.bStrikeout = has("strikeout");
  out.bNoAA = has("noaa");
  out.bAA = !out.bNoAA && has("aa");
}

std::unique_ptr<IFontFace> MakeFace(int32_t nRasterizer)
{
  if (nRasterizer == 1)
    return std::make_unique<CWinFontFace>();
  return std::make_unique<CStbFontFace>();
}

// Makes and enters a face; -1 when the description can't be made.
int32_t AddFace(FaceRegistry& r, const std::string& desc)
{
  // Init takes the parsed copy by reference and may rewrite its family, as the FreeType face does
  // for "droid". The slot and the cache keep the caller's text, so a remake starts from the same
  // input.
  FontDesc parsed;
  std::unique_ptr<IFontFace> pFace = MakeFace(r.nRasterizer);
  if (!ParseFontDescription(desc.c_str(), parsed) || !pFace->Init(parsed)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Error creating font face '%s'", desc.c_str());
    return -1;
  }
  const int32_t nID = int32_t(r.slots.size());
  r.slots.push_back(FaceSlot{std::move(pFace), desc});
  // If a placeholder already holds this text, the cache points to the newer id while the old id
  // goes on answering as id 0.
  r.cache[desc] = nID;
  return nID;
}

void ClearLocked(FaceRegistry& r)
{
  // Faces are destroyed before the TrueType files they were made from are dropped.
  r.slots.clear();
  r.cache.clear();
  // The FreeType face's memory fonts stay: the world labels draw with them too.
  if (r.nRasterizer == 0)
    ClearTrueTypeFonts();
}

// The language as the user's settings keep it ("Language", else
// "language", in the application's record), "English" without one.
std::string StoredLanguage()
{
  std::string language;
  // ReadAppRecordValue answers non-zero on failure. An empty value counts as missing, and the next
  // spelling is tried.
  for (const char* pName : {"Language", "language"})
    if (!Corvel::ReadAppRecordValue(pName, language) && !language.empty())
      return language;
  return "English";
}

void LoadLocked(FaceRegistry& r)
{
  // Read each time: the settings may have changed since the last load.
  r.language = StoredLanguage();
  // Must come before the branch below, and after SetFontRasterizer has stored its choice, because
  // it overrides even an explicit "stb".
  if (LowerText(r.language) == "japanese")
    r.nRasterizer = 1;
  if (r.nRasterizer == 0) {
    ClearTrueTypeFonts();
    LoadTrueTypeFonts();
  } else {
    StartFonts();
  }
}

// UTF-8 to code points; a broken sequence stands for U+FFFD.
std::u32string DecodeText(const char* pText)
{
  std::u32string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pText);
  while (*p) {
    uint32_t c = *p++;
    // The lead byte tells how many bytes follow. E2 82 AC: nMore is 2, the mask leaves 2, and the
    // loop goes through 0x82 to 0x20AC.
    int32_t nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) {
      out.push_back(0xFFFD);
      continue;
    }
    c &= nMore == 3 ? 0x07u : nMore == 2 ? 0x0Fu : nMore == 1 ? 0x1Fu : 0x7Fu;
    // Stops at the first byte that isn't a continuation and leaves it for the next round. The
    // closing zero is such a byte, so a cut-off sequence never reads past the end.
    for (; nMore > 0 && (*p & 0xC0) == 0x80; --nMore)
      c = (c << 6) | (*p++ & 0x3Fu);
    out.push_back(nMore ? 0xFFFD : c);
  }
  return out;
}

// The shortest form for the value: U+00E9 takes the second branch and gives C3 A9.
void EncodeText(char32_t c, std::string& out)
{
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

} // namespace

std::string Utf8ToUpper(const char* pFamily, const char* pText)
{
  const std::string text = pText ? pText : "";
  const UpperCaseTable* pTable = FindUpperCaseTable(pFamily ? pFamily : "");
  if (!pTable) {
    CR_PRINT(Corvel::g_chDebug, "No utf8 to upper table supplied for font family \"%s\"", pFamily ? pFamily : "");
    return text;
  }
  std::string out;
  for (char32_t c : DecodeText(text.c_str())) {
    // ASCII never consults the table. Table keys are 16 bits wide, so larger code points pass
    // unchanged, as do characters the table lacks.
    if (c < 128)
      c = char32_t(std::toupper(int(c)));
    else if (c < 0x10000) {
      auto it = pTable->find(uint16_t(c));
      if (it != pTable->end())
        c = it->second;
    }
    EncodeText(c, out);
  }
  return out;
}

bool ParseFontDescription(const char* pText, FontDesc& out)
{
  out = FontDesc();
  const std::string text = pText ? pText : "";
  const size_t uComma = text.find(',');
  if (uComma == std::string::npos)
    return false;
  out.family = text.substr(0, uComma);
  const size_t uSecond = text.find(',', uComma + 1);
  // Text without a number gives size 0 and still returns true; only a missing comma fails here,
  // and the size is left for the face's Init to judge.
  out.nSize = std::atoi(text.c_str() + uComma + 1); // blanks skipped, stops at the first non-digit
  if (uSecond != std::string::npos)
    ReadFlags(text.substr(uSecond + 1), out);
  out.key = LowerText(out.family);
  // The order must match the letters of "anubis" below. "DejaVu Sans, 16, bold, aa" gives the key
  // "dejavu sansab"; the size isn't part of it.
  const bool flags[] = {out.bAA, out.bNoAA, out.bUnderline, out.bBold, out.bItalic, out.bStrikeout};
  for (size_t i = 0; i < 6; ++i)
    if (flags[i])
      out.key += "anubis"[i];
  return true;
}

int32_t GetFontFace(const char* pDesc)
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  FaceRegistry& r = FaceIds();
  const std::string desc = pDesc ? pDesc : "";
  auto it = r.cache.find(desc);
  if (it != r.cache.end())
    return it->second;
  const int32_t nID = AddFace(r, desc);
  // With an empty registry the 0 stands for no face yet, and the first description that succeeds
  // later takes that id.
  return nID < 0 ? 0 : nID;
}

IFontFace* GetFontFacePtr(const char* pDesc)
{
  // Held over both calls, so a rasterizer switch can't come between getting the id and looking it
  // up. The lock is recursive because both take it again.
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  return GetFontFaceByID(GetFontFace(pDesc));
}

IFontFace* GetFontFaceByID(int32_t nID)
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  FaceRegistry& r = FaceIds();
  if (nID < 0 || size_t(nID) >= r.slots.size())
    return nullptr;
  // Slot 0 exists here because nID is in range, but it may be a placeholder itself; the answer is
  // then null.
  if (!r.slots[size_t(nID)].pFace)
    return r.slots[0].pFace.get();
  return r.slots[size_t(nID)].pFace.get();
}

std::string GetFontDescription(int32_t nID)
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  FaceRegistry& r = FaceIds();
  return nID < 0 || size_t(nID) >= r.slots.size() ? std::string() : r.slots[size_t(nID)].description;
}

bool AreGlyphsValid(int32_t nID, const char* pText)
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  IFontFace* pFace = GetFontFaceByID(nID);
  return pFace && pFace->HasGlyphs(pText ? pText : "");
}

size_t GetFontFaceCount()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  return FaceIds().slots.size();
}

void SetFontRasterizer(const char* pName)
{
  // -1 keeps the current kind, for a null name; -2 marks an unknown name, which returns before
  // anything is cleared.
  int32_t nKind = -1;
  if (pName) {
    const std::string name = LowerText(pName);
    nKind = name == "stb" ? 0 : name == "windows" ? 1 : -2;
    if (nKind == -2)
      return;
  }
  // Held throughout: the render thread must not draw a face being remade.
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  FaceRegistry& r = FaceIds();
  // Copied first, since ClearLocked destroys the slots that own the texts.
  std::vector<std::string> descriptions;
  for (const FaceSlot& s : r.slots)
    descriptions.push_back(s.description);
  // Runs while nRasterizer still names the old kind, because ClearLocked uses it to decide whether
  // the TrueType files go.
  ClearLocked(r);
  if (nKind >= 0)
    r.nRasterizer = nKind;
  // The files must be loaded, and the kind settled, before AddFace makes the first face.
  LoadLocked(r);
  // A face that can't be made again keeps its id, answering as id 0.
  for (const std::string& desc : descriptions)
    if (AddFace(r, desc) < 0)
      r.slots.push_back(FaceSlot{nullptr, desc});
  // The ids are the same as before, so whoever holds one can't notice the new faces; the UI has to
  // be told to draw again.
  UIL::SetDirty();
  UIL::Invalidate();
  UIL::RequestCacheFlush();
}

int32_t GetFontRasterizer()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  return FaceIds().nRasterizer;
}

void LoadFontsForLanguage()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  // Loads files only. Faces already made aren't remade; SetFontRasterizer(nullptr) does that.
  LoadLocked(FaceIds());
}

void ClearFontFaces()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  ClearLocked(FaceIds());
}

} // namespace Vistra
