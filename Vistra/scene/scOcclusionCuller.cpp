// The occlusion switch: which culler a view holds for the settings.
#include "Vistra/scene/scOcclusionCuller.h"

#include "Vistra/scene/scIndoorOcclusion.h"
#include "Vistra/scene/scOutdoorOcclusion.h"

namespace Vistra {

// Swaps a view's culler only when its mode or column count changes, and builds the class that
// belongs to a mode. Unknown modes fold to 0, which empties the slot, as does an empty maker.
void EnsureOcclusionCuller(std::unique_ptr<OcclusionCuller>& slot, int32_t nMode, int32_t nColumns,
                           const OcclusionMaker& make)
{
  const int32_t nKind = nMode == 1 || nMode == 2 ? nMode : 0;
  if (slot && nKind != 0 && slot->GetMode() == nKind && slot->GetResolution() == nColumns)
    return;
  // The old culler goes first, so the two never exist together.
  slot.reset();
  if (nKind != 0 && make)
    slot = make(nKind, nColumns);
}

std::unique_ptr<OcclusionCuller> MakeOcclusionCuller(IOcclusionWorld& world, int32_t nMode, int32_t nColumns)
{
  if (nMode == 1)
    return std::make_unique<OutdoorOcclusionCuller>(world, nColumns);
  if (nMode == 2)
    return std::make_unique<IndoorOcclusionCuller>(world, nColumns);
  return nullptr;
}

} // namespace Vistra
