// Font descriptions and the faces made for them, one per description text.
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/font/fnFontFace.h"

namespace Vistra {

namespace {

// Blank text has no first character to find and gives an empty string.
std::string Trim(const std::string& s)
{
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Matches whole words in lower case only, unlike the registry's ReadFlags; other words are
// ignored. With both aa and noaa set, CWinFontFace::Init lets noaa win.
void ApplyFlag(const std::string& word, FontDesc& out)
{
  if (word == "aa")
    out.bAA = true;
  else if (word == "noaa")
    out.bNoAA = true;
  else if (word == "bold")
    out.bBold = true;
  else if (word == "italic")
    out.bItalic = true;
  else if (word == "underline")
    out.bUnderline = true;
  else if (word == "strikeout")
    out.bStrikeout = true;
}

} // namespace

bool ParseFontDesc(const char* pText, FontDesc& out)
{
  out = FontDesc();
  std::stringstream in(pText ? pText : "");
  std::string part;
  for (int32_t i = 0; std::getline(in, part, ','); ++i) {
    part = Trim(part);
    if (i == 0)
      out.family = part;
    else if (i == 1)
      out.nSize = std::atoi(part.c_str());
    else
      ApplyFlag(part, out);
  }
  // A text without a second part leaves nSize at 0 and so fails here. The key field isn't filled.
  return !out.family.empty() && out.nSize > 0;
}

IFontFace* GetWinFontFace(const char* pDesc)
{
  // Has no lock of its own, so calls must come from one thread.
  static std::map<std::string, std::unique_ptr<IFontFace>> s_faces;
  const std::string key = pDesc ? pDesc : "";
  auto it = s_faces.find(key);
  if (it != s_faces.end())
    return it->second.get();
  FontDesc desc;
  auto pFace = std::make_unique<CWinFontFace>();
  if (!ParseFontDesc(key.c_str(), desc) || !pFace->Init(desc)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Error creating font face '%s'\n", key.c_str());
    pFace.reset();
  }
  // A failure is stored as null, so it is neither reported nor tried again, whereas GetFontFace
  // retries on each request.
  return (s_faces[key] = std::move(pFace)).get();
}

} // namespace Vistra
