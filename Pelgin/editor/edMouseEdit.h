// What the mouse editing of objects asks of the outside world: the sided
// modifier keys at a press, the cursor's pixel and the view it lies in, the
// camera's eye and heading, the real-time clock, and the pick under the
// cursor. The shell leaves the links empty and the engine's own answers are
// used; tests fill them with a fake key state and one fixed view.
// Script-thread only, under the global game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/ge/geObjList.h"

namespace Pelgin {
class GameObject;
}
namespace Vistra {
class Camera;
}

namespace EDIT {

// Virtual keys read at a press.
constexpr int32_t kKeyCtrl = 0x11, kKeyCapsLock = 0x14, kKeyLShift = 0xA0, kKeyRShift = 0xA1, kKeyLCtrl = 0xA2,
                  kKeyRCtrl = 0xA3, kKeyLAlt = 0xA4, kKeyRAlt = 0xA5;

struct MouseEditLinks
{
  // Whether the key is held now; empty: the terminal's key state.
  bool (*pfnKeyDown)(int32_t nKey) = nullptr;
  // The cursor in client pixels and the client size; empty: the terminal's.
  void (*pfnCursorPixel)(int32_t& x, int32_t& y) = nullptr;
  void (*pfnViewSize)(int32_t& w, int32_t& h) = nullptr;
  // The camera picks and headings are taken from; empty: the views layout's current one.
  const Vistra::Camera* (*pfnCamera)() = nullptr;
};
MouseEditLinks& GetMouseEditLinks();

bool MouseKeyDown(int32_t nKey);
// The real-time clock of the running game in ms (0 without a session).
int32_t MouseRealTime();
// False while the main window exists but is not active.
bool MouseWindowActive();
// The cursor's height relative to the view's centre, -1 (top) to 1 (bottom).
float MouseRelY();
// The camera's eye in world units; InvalidZ in every coordinate without one.
Corvel::Point CameraEye();
// The camera's heading in arc-minutes (0..21599) as the rectangle turns by it.
int32_t CameraHeading();
// Whether the current view's camera is locked, and unlocking it.
bool IsViewCameraLocked();
void UnlockViewCamera();

struct CursorPick
{
  Pelgin::GameObject* pObject = nullptr;  // the picked object (visible, or the editor's second pick)
  std::vector<Pelgin::GameObject*> ray;   // every object along the ray
  std::vector<Corvel::Point> hits;        // their hit points
};
// The pick at the cursor; with bAll every object along the ray as well.
void PickAtCursor(CursorPick& out, bool bAll);

// "vistra.DisableGroupSelection" is 0.
bool GroupSelectionEnabled();
// The top of the object's attachment chain.
Pelgin::GameObject* RootObject(Pelgin::GameObject* pObject);
// The bearing from a to b in arc-minutes, 0..21599.
int32_t BearingTo(const Corvel::Point& a, const Corvel::Point& b);

// The world's size in units from the realm's terrain (0 x 0 without one).
void MapSize(int32_t& w, int32_t& h);
// The map-interior clamps and the reach of an object's attachments.
int32_t GetAttachmentReach(const Pelgin::GameObject& object);
Corvel::Point ClampToMapInterior(const Pelgin::GameObject& object, const Corvel::Point& p);
Corvel::Point ClampToMap(const Corvel::Point& p);

// "Msg"("EditorCallback", kind, objects, ...); nothing for no objects.
void SendMoveCallback(const std::vector<Pelgin::GameObject*>& objects, const std::vector<Corvel::Point>& before,
                      const std::vector<Corvel::Point>& after);
void SendRotateCallback(const std::vector<Pelgin::GameObject*>& objects, const std::vector<Corvel::Point>& axesBefore,
                        const std::vector<int32_t>& anglesBefore, const std::vector<Corvel::Point>& axesAfter,
                        const std::vector<int32_t>& anglesAfter);
void SendCloneCallback(const std::vector<Pelgin::GameObject*>& clones, const std::vector<Pelgin::GameObject*>& sources);

} // namespace EDIT
