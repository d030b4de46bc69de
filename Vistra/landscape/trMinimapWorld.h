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
};

} // namespace Vistra::Minimap
