// A material manager of named records for tests of entity material sets:
// FindMaterial answers the record of the name, else the error material, as
// the engine's manager does once its sets are loaded.
#pragma once

#include <map>
#include <string>

#include "Vistra/material/mtMaterialManager.h"

namespace Vistra::Test {

struct NamedMaterials final : IMaterialManager
{
  Corvel::ErrorCategory LoadAll(IShaderCache*) override { return nullptr; }
  const MaterialRecord* FindMaterial(const char* pName) const override
  {
    auto it = records.find(pName ? pName : "");
    return it != records.end() ? &it->second : &error;
  }

  std::map<std::string, MaterialRecord> records; // nodes stay put: records may be pointed at
  MaterialRecord error;
};

} // namespace Vistra::Test
