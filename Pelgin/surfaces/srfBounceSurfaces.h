// What a thrown object can bounce off: the surface triangles of one kind of
// every object whose surfaces lie in a map area, wholly inside it, as
// single-precision triangles.
//
// Rules: script thread, under the global game lock (the map query's
// thread); the visitor shares one scratch list, so collections never run
// on two threads at once. Objects without entity or surfaces add nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/ge/geMapArea.h"

namespace Pelgin {

// Three corners, each as x, y, z.
using FloatTriangle = std::array<float, 9>;

class EnumCollectBounceSurfaces : public IMapEnum
{
public:
  EnumCollectBounceSurfaces(int32_t nKind, const IMapArea* pArea, std::vector<FloatTriangle>* pOut)
      : m_nKind(nKind), m_pArea(pArea), m_pOut(pOut)
  {
  }
  // Appends the object's triangles of the kind whose three corners the area
  // holds, when the object's surfaces box meets the area; goes on always.
  int32_t Visit(GameObject* pObject) override;

  int32_t m_nKind;
  const IMapArea* m_pArea;               // not owned
  std::vector<FloatTriangle>* m_pOut;    // not owned
};

// The block-pass triangles within 1100 units of the segment a-b of the
// current realm's objects, appended to out; nothing without a realm.
void CollectBounceSurfaces(const Corvel::Point& a, const Corvel::Point& b, std::vector<FloatTriangle>& out);

} // namespace Pelgin
