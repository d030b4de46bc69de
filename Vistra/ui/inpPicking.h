// Picking: what lies under a screen pixel. The script thread asks under the
// global game lock; the record is the views layout's terrain cursor. Without
// a world rendered every pick finds nothing and writes nothing.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {
class GameObject;
struct TerrainCursor;
} // namespace Pelgin

namespace Vistra {

class Camera;

// The object nearest to the camera under the pixel, or null. Also writes
// the nearest hit object marked for editor selection and the world point
// hit. With bSelectable only selectable objects count; nTestMode 1 tests
// walkable surfaces alone.
Pelgin::GameObject* PickTerrainCursor(Pelgin::TerrainCursor& record, int32_t nX, int32_t nY,
                                      Pelgin::GameObject** ppEditorSelected, Corvel::Point* pHit, bool bSelectable,
                                      int32_t nTestMode);
// Casts a ray from the camera through pixel (x, y) and gives the terrain
// point it hits; returns false and leaves out alone when no world is loaded.
bool CameraScreenToWorld(Pelgin::TerrainCursor& record, int32_t nX, int32_t nY, const Camera& camera,
                         Corvel::Point& out);
// Where the ray through the mouse as it is now (the terminal's position, in
// client pixels) from the current view's camera meets the ground. False
// over the sky, where the frame's cursor record holds the map's edge
// nearest the pointer instead, and before a world is drawn. Unlike the
// record, which the frame build refreshes, it never lags behind the mouse.
bool GroundUnderMouse(Corvel::Point& out);
// The object under the cursor in the precise-selection pass, or null.
Pelgin::GameObject* GetPreciseCursorObject();

} // namespace Vistra
