// What the camera controllers see of the world, the window and the game
// loop: terrain heights, camera collision, object positions by handle, the
// clocks, the editor switch and the terminal's keys, mouse and cursor.
// The default implementation reads the current realm and the terminal; the
// shell may install another one (game time, selection), tests a fake.
// Rules: the controllers call it from the build thread (Update) and the
// script thread (handlers, script functions); an implementation must be
// safe for both. Installing happens at start-up, before any camera moves.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
struct LayoutView;
}

namespace Vistra {

// What a camera asks of an attached object at one time.
struct CameraObjectState
{
  Corvel::Point pos{0, 0, Corvel::InvalidZ};  // visual position
  int32_t nAngle = 0;                           // facing, arc-minutes
  uint32_t uGameFlags = 0;
};

class ICameraWorld
{
public:
  virtual ~ICameraWorld() = default;

  // Terrain; every query below answers 0 without one.
  virtual bool HasTerrain() = 0;
  virtual int32_t MapWidth() = 0;   // world units
  virtual int32_t MapHeight() = 0;
  // The larger of the land and water surfaces under the point.
  virtual int32_t GroundHeight(const Corvel::Point& p) = 0;
  // The height grid (300-unit samples) at the point.
  virtual int32_t SampleHeight(const Corvel::Point& p) = 0;
  // Moves eye clear of the ground and obstacles; true when it moved.
  virtual bool Collide(Corvel::Point& eye, const Corvel::Point& look, int32_t nMinLookAt, int32_t nMinObstacle,
                       int32_t nMinTerrain) = 0;

  virtual bool IsEditorActive() = 0;
  // The game time of the frame being built and the session's real time, ms.
  virtual int32_t GameTime() = 0;
  virtual int32_t RealTime() = 0;
  // False when the handle names no live object.
  virtual bool GetObject(uint32_t uHandle, int32_t nTime, CameraObjectState& out) = 0;
  // Bounding sphere of the selection (metres); false when nothing is selected.
  virtual bool GetSelectionSphere(Corvel::Vec3F& centre, float& fRadius) = 0;
  // The world point under the cursor through the current view; false when unknown.
  virtual bool CursorWorldPoint(Corvel::Point& out) = 0;

  // Terminal.
  virtual bool IsWindowActive() = 0;
  virtual bool IsKeyDown(int32_t nKey) = 0;
  virtual bool IsLeftButtonDown() = 0;
  virtual bool IsMiddleButtonDown() = 0;
  // -1..1 across the client area, y downwards; beyond that outside it.
  virtual void GetMouseRelPos(float& fX, float& fY) = 0;
  virtual void SetMouseRelPos(float fX, float fY) = 0;
  virtual void GetCursorClientPos(int32_t& nX, int32_t& nY) = 0;
  virtual void SetCursorClientPos(int32_t nX, int32_t nY) = 0;
  virtual void CenterCursor() = 0;
  virtual int32_t ClientWidth() = 0;
  virtual int32_t ClientHeight() = 0;
  virtual void SetCursorHidden(bool bHidden) = 0;

  // Game pads, by default the process-wide pad service's snapshots of the
  // last pad Update. Sticks are raw -32768..32767 values as (x, y, InvalidZ).
  virtual bool HasPadService();
  virtual uint32_t PadCount();
  virtual bool IsPadConnected(uint32_t uPad);
  virtual Corvel::Point PadLeftStick(uint32_t uPad);
  virtual Corvel::Point PadRightStick(uint32_t uPad);
  virtual int32_t PadRightTrigger(uint32_t uPad);
  virtual bool IsPadButtonHeld(uint32_t uPad, uint16_t uMask);
  virtual int32_t PadTriggerThreshold();
};

// What the default world asks the shell: the session's clocks and the map
// editor's state. Unset hooks answer 0 and false.
struct CameraWorldHooks
{
  int32_t (*pGameTime)() = nullptr;
  int32_t (*pRealTime)() = nullptr;
  bool (*pEditorActive)() = nullptr;
  // The version of the save being read; unset means the current one (7).
  uint32_t (*pSaveVersion)() = nullptr;
};
// The save-game version in effect, through the hook.
uint32_t GetCameraSaveVersion();
void SetCameraWorldHooks(const CameraWorldHooks& hooks);

// The world point under the mouse (client pixels) through the view as its
// controller left it; false for an unplaced view or an empty client area.
bool CursorWorldPointInView(const Pelgin::LayoutView& view, const Corvel::Point& mouse, int32_t nWidth,
                            int32_t nHeight, Corvel::Point& out);

// The installed world (the default one when none was installed).
ICameraWorld& GetCameraWorld();
// Null restores the default.
void SetCameraWorld(ICameraWorld* pWorld);

// The scroll border in metres: const.EditorCameraBorder in the editor, else
// const.GameCameraBorder, no more than 0.0025 of the smaller map side.
float GetCameraBorder();
// The world point kept inside the map shrunk by the border; unchanged
// without a terrain.
Corvel::Point ClampToCameraBorder(const Corvel::Point& pt);

} // namespace Vistra
