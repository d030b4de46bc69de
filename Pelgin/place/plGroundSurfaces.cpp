// Choosing the ground surfaces of flattening and of the placement height.
#include "Pelgin/place/plGroundSurfaces.h"

#include "Pelgin/entity/entEntity.h"

namespace Pelgin {

// Picks the triangle lists in order of preference: minheight first, then build, and block-pass for
// the height use only. Each step gathers just the kinds it needs, and the search ends at the first
// kind that has triangles.
GroundSurfaces::GroundSurfaces(GameObject* pObject, Use use)
{
  GatherObjectSurfaces(pObject, surfaces, (1u << stMinHeight) | (1u << stMaxHeight), false);
  const bool bMinHeight = Take(stMinHeight, pFirst, nFirst);
  if (bMinHeight || use == Use::Flatten)
    Take(stMaxHeight, pSecond, nSecond);
  if (bMinHeight)
    return;
  GatherObjectSurfaces(pObject, surfaces, 1u << stBuild, false);
  if (Take(stBuild, pFirst, nFirst) || use == Use::Flatten)
    return;
  GatherObjectSurfaces(pObject, surfaces, 1u << stBlockPass, false);
  Take(stBlockPass, pFirst, nFirst);
}

bool GroundSurfaces::Take(int32_t nKind, const std::vector<Corvel::Point>*& pList, int32_t& nCount)
{
  // Leaving the outputs untouched keeps the list pointer null, which callers test.
  if (surfaces.counts[nKind] == 0)
    return false;
  pList = &surfaces.vertices[nKind];
  nCount = surfaces.counts[nKind];
  return true;
}

} // namespace Pelgin
