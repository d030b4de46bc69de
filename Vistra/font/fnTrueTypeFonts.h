// The TrueType fonts the engine's own face draws from: every font of every
// registered file, with its lower-cased full name, short name and style.
// Registration and clearing run on the script thread at start-up and in a
// rasterizer switch; faces read the list while no registration runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <stb/stb_truetype.h>

namespace Vistra {

struct TrueTypeFontRecord
{
  std::string m_strShortName; // first word of the full name
  std::string m_strFullName;  // lower case
  int32_t m_nStyle = 0;       // bit 0 bold, 1 italic, 2 underline
};

struct TrueTypeFont
{
  stbtt_fontinfo info{};
  TrueTypeFontRecord record;
  std::shared_ptr<const uint8_t[]> file; // the tables point into it
};

// Registers every font of the file image that has a Macintosh English full
// name; a regular "droid sans" goes first. The number registered.
int32_t AddTrueTypeFontFile(std::vector<uint8_t> bytes);
// Reads "Fonts/" then "Common/Fonts/" ("*.ttf", then "*.otf") through the
// engine file system; a file that can't be read is reported and skipped.
int32_t LoadTrueTypeFonts();
void ClearTrueTypeFonts();
// The CFF table's structures the reader walks when it takes the font lie in
// the table (fnStbTrueType.cpp); checked before the reader sees the font.
bool CffReadsFit(const uint8_t* pCff, size_t uLength);
// Bounds the font's CFF buffers by the file's end; false when one lies outside.
bool ClampCffBuffers(stbtt_fontinfo& info, size_t uFileSize);
const std::vector<std::unique_ptr<TrueTypeFont>>& GetTrueTypeFonts();

} // namespace Vistra
