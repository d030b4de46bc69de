// The minimap's view of the loaded realm: its object map and terrain.
#pragma once

#include <vector>

#include "Vistra/landscape/trMinimap.h"

namespace Vistra::Minimap {

class RealmWorld final : public IWorld
{
public:
  bool HasMap() const override;
  bool TakeInvalidation(Corvel::Box& out) override;
  Corvel::Box GetMapBox() const override;
  void GetMarkers(const Corvel::Box& box, std::vector<Marker>& out) override;
  bool GetFootprint(Corvel::Point (&corners)[4]) override;
};

// The map editor's prefab footprint: writes the corners and answers true
// while a prefab is held. Called under the game lock.
using FootprintSource = bool (*)(Corvel::Point (&corners)[4]);
// The editor installs its source at creation; null: no footprint.
void SetFootprintSource(FootprintSource pfn);

} // namespace Vistra::Minimap
