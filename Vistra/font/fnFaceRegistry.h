// Font ids: every description text ("dejavu sans, 16, bold") the engine asks
// for gets one face and a small integer id, made by the rasterizer chosen at
// the time ("stb": the engine's TrueType face, "windows": the FreeType face).
// Id 0 is the first face made (the UI's "droid, 16") and answers for a
// description that can't be made. Every call takes the UI lock; faces are
// made on the script thread and drawn by the render thread under that lock.
#pragma once

#include <cstdint>
#include <string>

namespace Vistra {

class IFontFace;
struct FontDesc;

// Parses "name, size[, flags]": false without a comma. The name is kept as
// written; the flags are found anywhere in the lower-cased text after the
// second comma ("noaa" hides "aa"). Fills the key too.
bool ParseFontDescription(const char* pText, FontDesc& out);
// The id of the description's face, made on first use; 0 (with an error
// line) when it can't be made. Nothing failed is cached.
int32_t GetFontFace(const char* pDesc);
// The face behind GetFontFace's id (null when there is none at all).
IFontFace* GetFontFacePtr(const char* pDesc);
// The face of an id; null for an id no face has. A placeholder left by a
// rasterizer switch answers with face 0.
IFontFace* GetFontFaceByID(int32_t nID);
// The description of an id, "" for an id no face has.
std::string GetFontDescription(int32_t nID);
bool AreGlyphsValid(int32_t nID, const char* pText);
size_t GetFontFaceCount();

// "stb" or "windows" (no case); any other name does nothing, null keeps the
// kind. Remakes every face in id order and asks the UI to flush its caches.
void SetFontRasterizer(const char* pName);
int32_t GetFontRasterizer(); // 0 stb, 1 windows
// Loads the font files of the current rasterizer (renderer start-up), for the
// language of the user's stored settings ("English" without one); "japanese"
// always draws with the FreeType face.
void LoadFontsForLanguage();
// Deletes every face and forgets ids; TrueType files go too.
void ClearFontFaces();

// Upper-cases the text with the family's table; without one it prints a
// line and returns the text unchanged.
std::string Utf8ToUpper(const char* pFamily, const char* pText);

} // namespace Vistra
