// Shared test helper for roads: the classes "RoadBase", "Crossroad" (a
// crossroad kind of RoadBase), "Road_T", "RoadDecal" and "House" behind a
// small class manager, and a frame counter the test moves.
#pragma once

#include <vector>

#include "Pelgin/luaBase/luaClassManager.h"

namespace Vistra::Test {

class RoadClasses : public Pelgin::IClassManager
{
public:
  bool HasAncestor(Corvel::StrID cls, Corvel::StrID ancestor) override
  {
    return cls != ancestor && ancestor == Corvel::StrID("RoadBase") &&
           (cls == Corvel::StrID("Crossroad") || cls == Corvel::StrID("Road_T") || cls == Corvel::StrID("RoadDecal"));
  }
  bool HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& names) override
  {
    for (Corvel::StrID n : names)
      if (HasAncestor(cls, n))
        return true;
    return false;
  }
  void GetParents(Corvel::StrID, std::vector<Corvel::StrID>& out) override { out.clear(); }
  void GetAncestors(Corvel::StrID, std::vector<Corvel::StrID>& out) override { out.clear(); }
  bool IsClass(Corvel::StrID) override { return true; }
  void EnumClasses(Pelgin::IClassEnum&) override {}
};

inline void InstallRoadClasses() { Pelgin::SetClassManager(new RoadClasses()); }
// Destroys them with every replaced manager.
inline void RemoveRoadClasses() { Pelgin::DeleteClassManagers(); }

inline uint32_t g_uRoadTestFrame = 0;
inline uint32_t RoadTestFrame() { return g_uRoadTestFrame; }

} // namespace Vistra::Test
