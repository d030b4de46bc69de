// The terrain texture a map's "BaseLayer" names.
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

int32_t FindBaseLayerIndex(const char*)
{
  // No terrain texture table is loaded yet: every name is type 0.
  return 0;
}

} // namespace Pelgin
