// Shared test helper: a camera world the test steers (terrain, keys, mouse,
// clocks, objects, selection), installed for the helper's lifetime.
#pragma once

#include <map>
#include <set>

#include "Vistra/camera/camWorld.h"

namespace Vistra::CamTest {

// Answers the camera code's questions about the world from plain public fields, which a test sets
// before or between camera steps. Constructing it installs it as the current camera world and
// destroying it installs null, so two of them must not overlap: the end of either would leave none
// installed. Setters called by the camera, such as those for the cursor, write back into the same
// fields, where the test can read the outcome. Nothing advances by itself; both clocks stand still
// until the test moves them.
class FakeCameraWorld : public ICameraWorld
{
public:
  FakeCameraWorld() { SetCameraWorld(this); }
  ~FakeCameraWorld() override { SetCameraWorld(nullptr); }

  bool HasTerrain() override { return bTerrain; }
  // The map is square, nMapSize on both axes, and shrinks to zero without terrain, as the heights
  // do.
  int32_t MapWidth() override { return bTerrain ? nMapSize : 0; }
  int32_t MapHeight() override { return bTerrain ? nMapSize : 0; }
  int32_t GroundHeight(const Corvel::Point&) override { return bTerrain ? nGround : 0; }
  int32_t SampleHeight(const Corvel::Point&) override { return bTerrain ? nGround : 0; }
  // A flat ground: the eye is kept nMinTerrain above it.
  bool Collide(Corvel::Point& eye, const Corvel::Point&, int32_t, int32_t, int32_t nMinTerrain) override
  {
    // Counted before the terrain check, so calls that move nothing show up too.
    ++nCollideCalls;
    if (!bTerrain || eye.z >= nGround + nMinTerrain)
      return false;
    // With nGround 1000 and nMinTerrain 200, an eye at z 900 is lifted to 1200 and reported as
    // moved, while one at exactly 1200 stays and gives false.
    eye.z = nGround + nMinTerrain;
    return true;
  }
  bool IsEditorActive() override { return bEditor; }
  int32_t GameTime() override { return nGameTime; }
  int32_t RealTime() override { return nRealTime; }
  bool GetObject(uint32_t uHandle, int32_t, CameraObjectState& out) override
  {
    auto it = objects.find(uHandle);
    // An unknown handle leaves out untouched; the time argument plays no part in the lookup.
    if (it == objects.end())
      return false;
    out = it->second;
    return true;
  }
  bool GetSelectionSphere(Corvel::Vec3F& centre, float& fRadius) override
  {
    if (!bSelection)
      return false;
    centre = selectionCentre;
    fRadius = fSelectionRadius;
    return true;
  }
  bool CursorWorldPoint(Corvel::Point&) override { return false; }
  bool IsWindowActive() override { return true; }
  bool IsKeyDown(int32_t nKey) override { return keys.count(nKey) != 0; }
  bool IsLeftButtonDown() override { return bLeft; }
  bool IsMiddleButtonDown() override { return bMiddle; }
  void GetMouseRelPos(float& fX, float& fY) override { fX = fMouseX, fY = fMouseY; }
  void SetMouseRelPos(float fX, float fY) override { fMouseX = fX, fMouseY = fY; }
  void GetCursorClientPos(int32_t& nX, int32_t& nY) override
  {
    // Relative positions run from -1 to 1 across the 800 by 600 client area, so the factors are
    // half its sides: x 0.5 gives pixel 600. The cast drops fractions.
    nX = int32_t((fMouseX + 1.0f) * 400.0f);
    nY = int32_t((fMouseY + 1.0f) * 300.0f);
  }
  void SetCursorClientPos(int32_t nX, int32_t nY) override
  {
    // Inverse of GetCursorClientPos: pixel 600 gives 0.5 again. Both must agree with ClientWidth
    // and ClientHeight.
    fMouseX = float(nX) / 400.0f - 1.0f;
    fMouseY = float(nY) / 300.0f - 1.0f;
  }
  void CenterCursor() override { fMouseX = fMouseY = 0.0f; }
  int32_t ClientWidth() override { return 800; }
  int32_t ClientHeight() override { return 600; }
  void SetCursorHidden(bool bHidden) override { bCursorHidden = bHidden; }

  // Four pads when bPads is set; a pad counts as connected by its bit.
  bool HasPadService() override { return bPads; }
  uint32_t PadCount() override { return bPads ? 4 : 0; }
  // The shift binds before the mask, so uConnected 5 means pads 0 and 2. The bit is tested without
  // regard to bPads.
  bool IsPadConnected(uint32_t uPad) override { return uPad < 4 && (uConnected >> uPad & 1u); }
  Corvel::Point PadLeftStick(uint32_t uPad) override { return uPad < 4 ? pads[uPad].left : Corvel::Point(); }
  Corvel::Point PadRightStick(uint32_t uPad) override { return uPad < 4 ? pads[uPad].right : Corvel::Point(); }
  int32_t PadRightTrigger(uint32_t uPad) override { return uPad < 4 ? pads[uPad].nTrigger : 0; }
  bool IsPadButtonHeld(uint32_t uPad, uint16_t uMask) override { return uPad < 4 && (pads[uPad].uButtons & uMask); }
  int32_t PadTriggerThreshold() override { return 30; }

  bool bTerrain = false;
  int32_t nMapSize = 48000, nGround = 0;
  bool bEditor = false;
  int32_t nGameTime = 0, nRealTime = 0;
  std::map<uint32_t, CameraObjectState> objects;
  bool bSelection = false;
  Corvel::Vec3F selectionCentre;
  float fSelectionRadius = 0.0f;
  std::set<int32_t> keys;
  bool bLeft = false, bMiddle = false, bCursorHidden = false;
  float fMouseX = 0.0f, fMouseY = 0.0f;
  int nCollideCalls = 0;
  struct Pad
  {
    Corvel::Point left{0, 0, Corvel::InvalidZ}, right{0, 0, Corvel::InvalidZ};
    int32_t nTrigger = 0;
    uint16_t uButtons = 0;
  };
  bool bPads = false;
  uint32_t uConnected = 0;
  Pad pads[4];
};

} // namespace Vistra::CamTest
