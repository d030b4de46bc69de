// The terrain texture a map's "BaseLayer" names.
#include "Pelgin/terrain/terTerrain.h"

#include "Corvel/core/crText.h"
#include "Pelgin/terrain/terTextures.h"

namespace Pelgin {

// Unlike the lookups of entities, the base layer ignores letter case and
// keeps the last record of that name.
int32_t FindBaseLayerIndex(const char* pName)
{
  int32_t nFound = 0;
  for (int32_t i = 0; const TerrainTextureDef* pRecord = GetTerrainTextureRecord(i); ++i)
    if (Corvel::CompareNoCase(pRecord->m_Name.c_str(), pName ? pName : "") == 0)
      nFound = i;
  return nFound;
}

} // namespace Pelgin
