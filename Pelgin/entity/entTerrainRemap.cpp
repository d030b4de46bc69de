// Named terrain-type remaps of object surfaces.
#include "Pelgin/entity/entTerrainRemap.h"

namespace Pelgin {

namespace {

// Stores terrain-type maps by name with a pointer to the one in use, which survives further
// additions because std::map does not move its elements.
std::map<Corvel::StrID, std::map<int, int>> s_Remaps;
const std::map<int, int>* s_pCurrent = nullptr;
Corvel::StrID s_CurrentName;

} // namespace

void AddSurfacesTerrainRemap(Corvel::StrID name, const std::map<int, int>& types)
{
  s_Remaps[name] = types;
  if (s_CurrentName == name)
    s_pCurrent = &s_Remaps[name];
}

void SetSurfacesTerrainRemap(Corvel::StrID name)
{
  auto it = s_Remaps.find(name);
  s_pCurrent = it == s_Remaps.end() ? nullptr : &it->second;
  // After an unknown name, adding a remap under it later does not make it current; it must be set
  // again.
  s_CurrentName = s_pCurrent ? name : Corvel::StrID();
}

int32_t RemapSurfaceTerrainType(int32_t nType)
{
  if (!s_pCurrent)
    return nType;
  auto it = s_pCurrent->find(nType);
  return it == s_pCurrent->end() ? nType : it->second;
}

} // namespace Pelgin
