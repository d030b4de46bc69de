// The terrain texture definitions: one record per terrain type (its texture
// files, tiling and shading flags, the name designers use), read from the
// scripts' "TerrainTextures" once when the game starts. Types can borrow
// another type's record (the remap), name a transition type for each pair,
// and the surfaces of objects can have their types renamed through named
// surface-terrain remaps.
//
// Rules: the table is loaded and changed on the script thread under the
// global game lock. The renderer reads records and the changed flags from
// its own thread: the remap and the flags are atomics, the record vector
// changes only while the table is (re)loaded. Types are the 8-bit values of
// the terrain-type grid; a type outside the table reads as "no record".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Pelgin {

struct TerrainTextureDef
{
  std::string m_Name;        // the key of lookups by name
  std::string m_Diffuse;
  std::string m_Normal;
  std::string m_Specular;
  std::string m_Envmap;
  std::string m_Si;          // a fifth texture loaded with the four above
  std::string m_EditorIcon;  // "UI/editor/" + diffuse, for the editor's tools
  float m_fTiles = 4.0f;     // texture repeats
  bool m_bVertical = false;
  bool m_bSelfIllum = false;
  bool m_bPreDrawnTerrain = false;
  bool m_bNoAO = false;
  int32_t m_nNormalMapImportance = 0;
  int32_t m_nSpecularMapImportance = 0;
  uint32_t m_uSpecularColor = 0;  // the renderer uses its low byte
  int32_t m_nBlurRadius = 0;
};

// Named surface-terrain remaps: type -> type.
using TerrainTypeMap = std::map<int32_t, int32_t>;

constexpr int32_t kTerrainTextureStartCount = 64;
// Types are bytes: the table never holds more records than there are values.
constexpr int32_t kMaxTerrainTextures = 256;
constexpr uint32_t kNoTransition = 0xFFFFFFFFu;

// Storage. The table starts with 64 default records; n above the length
// appends copies of value, below it drops the records from n on.
void ResizeTerrainTextures(int32_t n, const TerrainTextureDef& value);
// The same rule for a list of u32; growth takes max(n, 1.5 x capacity).
void ResizeU32List(std::vector<uint32_t>& list, int32_t n, uint32_t uValue);
std::string MakeEditorTexturePath(const char* pText);
// The named set, created empty when absent.
TerrainTypeMap& GetTerrainTransitionSet(const std::string& name);
// Back to the state of program start: 64 default records, no remap, no
// transitions, no surface remaps.
void ClearTerrainTextures();

// Reads "TerrainTextures.terrains" and "TransitionTerrains" from the main
// script state.
void LoadTerrainTextures();
int32_t GetTerrainTextureCount();
// The record type uses; null for a type outside the table or before a load.
const TerrainTextureDef* GetTerrainTexture(int32_t nType);
// The record at an index of the table itself (no remap); null outside it.
const TerrainTextureDef* GetTerrainTextureRecord(int32_t nIndex);
// The smallest type whose record has exactly this name; 0 when none has.
// With an entity name an unknown name is reported on "Debug".
int32_t GetTerrainTypeIndex(const char* pName, const char* pEntity);
// The transition type between a and b; false when both use one record or
// the pair has none.
bool GetTransitionTerrain(int32_t a, int32_t b, uint32_t& uOut);
void ResetTerrainRemap();
// Type nFrom uses record nTo; ignored unless both lie in the table.
void SetTerrainRemap(int32_t nFrom, int32_t nTo);
// The type's changed flag, cleared.
bool TestAndClearTerrainChanged(int32_t nType);

// Surface-terrain remaps: an unknown name selects none.
void SelectSurfacesTerrainRemap(const char* pName);
void SetSurfacesTerrainRemapTable(const char* pName, const TerrainTypeMap& table);
uint8_t RemapSurfaceTerrainType(uint8_t uType);

} // namespace Pelgin
