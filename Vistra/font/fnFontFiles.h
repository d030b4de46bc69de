// The game's font files registered as memory fonts, the process-wide font
// family list and the upper-case tables. Registration runs at start-up (and
// in tests); lookups may come from any thread and take the registry's lock.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vistra {

// Reads the whole file through the engine file system and registers it;
// the handle, or 0 when it can't be read or holds no usable face.
uintptr_t AddMemoryFont(const char* pPath);
// Registers font bytes already in memory (the registry keeps its own copy).
uintptr_t AddMemoryFontData(const void* pData, size_t uSize);
// Registers every "*.ttf" of the folder ("Fonts" at boot); the number added.
int32_t RegisterGdiFonts(const char* pFolder = "Fonts");
// Font start-up: registers the packs' "Fonts/*.ttf" once per process (the
// UI's own font enumeration takes this over later).
void StartFonts();
// Forgets every registered font.
void RemoveGdiFonts();
// The handles in registration order.
std::vector<uintptr_t> GetMemoryFontHandles();

// (family, file) pairs known to the game's fonts.
const std::vector<std::pair<std::string, std::string>>& FontFileTable();

using UpperCaseTable = std::unordered_map<uint16_t, uint16_t>;
// The table of the family (compared in lower case), or null.
const UpperCaseTable* FindUpperCaseTable(const char* pFamily);

} // namespace Vistra
