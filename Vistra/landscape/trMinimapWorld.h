// The minimap's view of the loaded realm: its object map and terrain.
#pragma once

#include <vector>

#include "Vistra/landscape/trMinimap.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra::Minimap {

class RealmWorld final : public IWorld
{
public:
  bool HasMap() const override;
  bool TakeInvalidation(Corvel::Box& out) override;
  Corvel::Box GetMapBox() const override;
  void GetObjects(const Corvel::Box& box, std::vector<ObjectInfo>& out) override;

private:
  std::vector<Pelgin::GameObject*> m_Objects; // reused between collections
};

} // namespace Vistra::Minimap
