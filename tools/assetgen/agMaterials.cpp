// The demo's material set: the project's XML descriptions written as the
// three files of one ".mtlbin" set.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Vistra/material/mtMaterialPersist.h"
#include "Vistra/material/mtMaterialWriter.h"
#include "agFiles.h"

namespace AssetGen {

// Reads the whole XML text, parses it into a MaterialPersist, turns that into set entries named
// with the output file's stem, and writes the built set. Each stage that can fail prints its
// reason and returns false before the next one starts, so a bad XML file never reaches the writer.
bool WriteMaterialSetFromXml(const char* pXml, const char* pSet)
{
  std::ifstream in(pXml, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "assetgen: cannot read %s\n", pXml);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  Vistra::MaterialPersist reader;
  if (Corvel::ErrorCategory err = Vistra::ReadMaterialXml(text.str(), reader)) {
    std::fprintf(stderr, "assetgen: %s: %s\n", pXml, err);
    return false;
  }
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept. The cut is at the first dot:
  // "out/demo.mtlbin" gives "demo".
  std::string stem = std::string(pSet);
  stem = stem.substr(stem.find_last_of('/') + 1);
  stem = stem.substr(0, stem.find('.'));
  std::vector<Vistra::MaterialSetEntry> entries = Vistra::MaterialEntriesFromXml(reader, stem);
  std::string why;
  if (!Vistra::WriteMaterialSet(pSet, Vistra::BuildMaterialSet(entries), &why)) {
    std::fprintf(stderr, "assetgen: %s\n", why.c_str());
    return false;
  }
  std::printf("assetgen: %zu materials in %s\n", entries.size(), pSet);
  return true;
}

} // namespace AssetGen
