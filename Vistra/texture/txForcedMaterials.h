// The materials a forced object's model draws with, copied by the frame
// builder while it holds the game lock and handed to streaming with the
// frame. The object is a key alone: the render side never reads it, since
// the script thread may let it go at any moment.
#pragma once

#include <vector>

#include "Vistra/shader/reMaterialRecord.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

struct ForcedMaterials
{
  const Pelgin::GameObject* pObject = nullptr;
  std::vector<MaterialRecord> materials; // copies without their sub-materials
};

} // namespace Vistra
