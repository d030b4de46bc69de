// The ground surfaces an object shapes the terrain with: its minheight
// surfaces (raised to) with its maxheight ones (lowered to), else its build
// surfaces. Flattening keeps a maxheight list beside build surfaces; the
// placement height drops it there and falls back to block-pass surfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"

namespace Pelgin {

class GameObject;

struct GroundSurfaces
{
  enum class Use { Flatten, Height };

  GroundSurfaces(GameObject* pObject, Use use);
  // The list pointers point into the record itself.
  GroundSurfaces(const GroundSurfaces&) = delete;
  GroundSurfaces& operator=(const GroundSurfaces&) = delete;

  GatheredSurfaces surfaces;
  const std::vector<Corvel::Point>* pFirst = nullptr;  // null: no ground surfaces
  const std::vector<Corvel::Point>* pSecond = nullptr; // null: none
  int32_t nFirst = 0, nSecond = 0;                     // triangles

private:
  bool Take(int32_t nKind, const std::vector<Corvel::Point>*& pList, int32_t& nCount);
};

} // namespace Pelgin
