// The entity files below folders of the file system: every file ending in
// ".ent.xml" names the entity of its name without that ending.
#pragma once

#include <map>
#include <string>

#include "Corvel/core/crStrID.h"

namespace Pelgin {

// Names beginning with "common" (any case) first, then by their bytes, so
// shared entities load before the ones that build on them.
struct EntityNameOrder
{
  bool operator()(Corvel::StrID a, Corvel::StrID b) const;
};

// Entity name -> path of its description file.
using EntityFileMap = std::map<Corvel::StrID, std::string, EntityNameOrder>;

// Adds every description file below the folder (depth first, folders whose
// names begin with "." skipped); a name found again takes the later path.
// Nothing for a missing folder.
void ScanEntityFolder(EntityFileMap& files, const char* pFolder);

} // namespace Pelgin
