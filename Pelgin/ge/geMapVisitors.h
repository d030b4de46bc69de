// Map visitors of the placement and movement code that script bindings
// drive: each lives on its user's stack for one map query.
#pragma once

#include <cstdint>

#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"

namespace Pelgin {

// Counts the visible buildings a query meets; FindPlace rejects a candidate
// place when the count around it is not 0.
class BuildingsEnum : public IMapEnum
{
public:
  int32_t Visit(GameObject*) override
  {
    ++m_nCount;
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return efBuilding | efVisible; }

  int32_t m_nCount = 0; // set to 0 by the user before the query
};

} // namespace Pelgin
