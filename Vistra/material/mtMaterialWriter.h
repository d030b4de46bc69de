// Writing material sets: the three files of a ".mtlbin" set built from
// records whose strings are given as text. The asset tools turn XML material
// descriptions into sets with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/material/mtMaterialFile.h"

namespace Vistra {

class MaterialPersist;

// One material to write: the file record with its strings as text (the
// record's string offsets are filled in by the writer).
struct MaterialSetEntry
{
  std::string Name;
  std::string Kind;                 // empty: none
  std::string Textures[9];          // slot order; empty: none
  MaterialFileRecord Record = DefaultMaterialFileRecord();
};

struct MaterialSetFiles
{
  std::vector<uint8_t> Names;       // the ".mtlbin" name table
  std::vector<uint8_t> Records;     // ".materials"
  std::vector<uint8_t> Strings;     // ".strings"
};

// The three files of a set; each entry's MaterialId is its index + uFirstId
// unless it has one already. Equal strings share one pool entry.
MaterialSetFiles BuildMaterialSet(const std::vector<MaterialSetEntry>& entries, uint32_t uFirstId = 1);

// The entries of the descriptions a reader collected (the reader first, then
// its list). Each takes the "Material" element's "Name"; a description that
// has none of its own: fallbackName, then fallbackName#1, #2 ... Entries
// named "X#1", "X#2" ... in order right after "X" are X's sub-materials (X's
// SubMaterialCount counts them), so a document of unnamed descriptions is one
// multi-material.
std::vector<MaterialSetEntry> MaterialEntriesFromXml(const MaterialPersist& reader,
                                                     const std::string& fallbackName);

// Writes the set's three files beside pPath (pPath, ".materials", ".strings"),
// each through a temporary file renamed over it; false with the reason.
bool WriteMaterialSet(const std::string& path, const MaterialSetFiles& files, std::string* pWhy);

} // namespace Vistra
