// Screen-to-world and the object picker: the world point under a pixel
// (terrain walk, then the map border nearest the cursor on screen, then the
// map box) and the object the cursor ray hits first. Scripts pick on the
// script thread under the game lock; the record's fields are plain words.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class Camera;

struct PickResult
{
  Corvel::Point rayStart{0, 0, Corvel::InvalidZ};
  Corvel::Point rayVec{0, 0, 0};
  Pelgin::GameObject* pNearest = nullptr;
  Pelgin::GameObject* pEditorSelected = nullptr;
  Corvel::Point hit{0, 0, Corvel::InvalidZ};
};

// The client area picks measure their pixels in: the main window's, or the
// back buffer's without a window (headless runs); false when neither has a size.
bool PickingClientSize(int32_t& nWidth, int32_t& nHeight);
// The pixel relative to the client centre, -1..1 on each axis.
void ScreenToUnit(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, float& sx, float& sy);

// The world point under (x, y) on a client area of the size, and the ray's
// far vector (near-plane offset x 100 x 500, world units). Where the ray
// meets no ground the point is the map's edge nearest the pixel (or the
// map box's point nearest the view); *pOnGround tells which.
Corvel::Point ScreenToWorld(const Camera& camera, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                            Corvel::Point* pRayFar, bool* pOnGround = nullptr);

// Chooses the object the ray from P hits (or the precise-selection one when
// no hit list is asked for); candidates in map order.
void PickClosestObject(const Corvel::Point& p, PickResult& result, std::vector<Pelgin::GameObject*>* pHitObjects,
                       std::vector<Corvel::Point>* pHitPoints, bool bSelectable, int32_t nTestMode,
                       const std::vector<Pelgin::GameObject*>& candidates);

// The whole pick on a client area of the size with the camera; eye is the
// record's eye (world units). Null and nothing written without a terrain
// renderer or a placed camera.
Pelgin::GameObject* PickWithCamera(const Camera& camera, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                                   Corvel::Point& eye, Pelgin::GameObject** ppEditorSelected, Corvel::Point* pHit,
                                   bool bSelectable, int32_t nTestMode,
                                   std::vector<Pelgin::GameObject*>* pHitObjects = nullptr,
                                   std::vector<Corvel::Point>* pHitPoints = nullptr);

// Stencil-tagged selection: the object under the mouse in the current table.
Pelgin::GameObject* GetPreciseCursorObject();

} // namespace Vistra

namespace Pelgin {
struct TerrainCursor;
class IRenderObj;
}

namespace Vistra {

// The frame's cursor points: under the mouse and under the client centre,
// and the eye; an inactive window makes the cursor all InvalidZ.
// The world build calls this each frame while a strategy or max camera is
// active, with the window's state and the mouse position.
void UpdateTerrainCursor(Pelgin::TerrainCursor& record, const Camera& camera, bool bWindowActive, int32_t nMouseX,
                         int32_t nMouseY, int32_t nWidth, int32_t nHeight);
// A white wire sphere of 1.2 m at the cursor (vistra.RenderTerrainCursor).
void DrawTerrainCursor(const Pelgin::TerrainCursor& record);
// A red wire sphere round the drawn box of a picked object's render
// object; false (nothing drawn) when there is none or it cannot tell.
bool DrawPickedObjectSphere(Pelgin::IRenderObj* pRender);
// The game's cursor marks at the final pass while "vistra.RenderTerrainCursor"
// is on: the terrain cursor, then the object under the mouse. The caller
// holds the game lock (the pick walks the object map).
void DrawCursorMarks(Pelgin::TerrainCursor& record, int32_t nMouseX, int32_t nMouseY);

} // namespace Vistra
