// Picking against the world that is rendered. No world is rendered yet (the
// terrain and the objects' render side come later), so every pick comes
// back empty and writes nothing.
#include "Vistra/ui/inpPicking.h"

namespace Vistra {

Pelgin::GameObject* PickTerrainCursor(Pelgin::TerrainCursor&, int32_t, int32_t, Pelgin::GameObject**,
                                      Corvel::Point*, bool, int32_t)
{
  return nullptr;
}

bool CameraScreenToWorld(Pelgin::TerrainCursor&, int32_t, int32_t, const Camera&, Corvel::Point&)
{
  return false;
}

Pelgin::GameObject* GetPreciseCursorObject()
{
  return nullptr;
}

} // namespace Vistra
