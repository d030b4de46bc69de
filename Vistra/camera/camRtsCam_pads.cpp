// The strategy camera's game-pad input: which pads steer it (rebuilt on a
// countdown of frame time), the summed sticks and triggers, and the pad's
// turn, scroll and height/zoom steps.
#include <cmath>

#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camRtsCam.h"
#include "Vistra/camera/camWorld.h"

namespace Vistra {

namespace {

// The pad selection is shared by every strategy camera and belongs to the
// build thread. The refresh period is read once, on first use.
struct PadSelection
{
  // The countdown starts at zero, so the first refresh rebuilds the mask at once instead of
  // waiting a period.
  float fCountdown = 0.0f, fPeriod = 0.0f;
  bool bPeriodRead = false;
  uint32_t uMask = 0;
};
PadSelection s_PadSelection;

// Between rebuilds the mask stands as it is, so a pad plugged in or pulled out counts only from
// the next rebuild.
void RefreshPadSelection(ICameraWorld& world, float fDt)
{
  PadSelection& sel = s_PadSelection;
  sel.fCountdown -= fDt;
  if (sel.fCountdown > 0.0f)
    return;
  if (!sel.bPeriodRead) {
    sel.fPeriod = float(Pelgin::Var::const_::CameraControllerStateUpdateTime);
    sel.bPeriodRead = true;
  }
  // The countdown restarts from the full period; time by which the last frame overshot is dropped,
  // not carried over.
  sel.fCountdown = sel.fPeriod;
  uint32_t uBits = uint32_t(int32_t(Pelgin::Var::XInput::ViewController)), uCount = world.PadCount();
  sel.uMask = 0;
  // The bound of 32 matches the width of the mask; shifting a 32-bit value by 32 or more is
  // undefined.
  for (uint32_t i = 0; i < uCount && i < 32; ++i)
    if ((uBits >> i & 1u) && world.IsPadConnected(i))
      sel.uMask |= 1u << i;
}

// (s / 32768)^2 keeping the sign of s: fine control near the centre.
float SignedSquare(int32_t s)
{
  // A stick at 16384 gives 0.5 and so 0.25; at -16384 it gives -0.25. Summed pads can exceed 1:
  // two full sticks give about 4.
  float f = float(s) / 32768.0f;
  return f < 0.0f ? -f * f : f * f;
}

bool RightThumbFree() { return int32_t(Pelgin::Var::vistra::XBoxRightThumbLocked) == 0; }

} // namespace

void RtsCam::ResetPadSelection()
{
  // This also forgets that the period was read, so the next refresh reads the script constant
  // again.
  s_PadSelection = PadSelection();
}

uint32_t RtsCam::GetPadSelection()
{
  return s_PadSelection.uMask;
}

RtsCam::PadInput RtsCam::ReadPads(float fDt)
{
  PadInput in;
  ICameraWorld& world = GetCameraWorld();
  // bService stays false here, and PadTurn, PadScroll and PadHeight test it before using the sums.
  if (!world.HasPadService())
    return in;
  in.bService = true;
  RefreshPadSelection(world, fDt);
  uint32_t uCount = world.PadCount();
  for (uint32_t i = 0; i < uCount && i < 32; ++i) {
    if (!(s_PadSelection.uMask >> i & 1u))
      continue;
    Corvel::Point l = world.PadLeftStick(i), r = world.PadRightStick(i);
    in.nLeftX += l.x, in.nLeftY += l.y;
    in.nRightX += r.x, in.nRightY += r.y;
    in.nTrigger += world.PadRightTrigger(i);
  }
  return in;
}

void RtsCam::PadTurn(const PadInput& pads, float fDt)
{
  if (!pads.bService || !RightThumbFree())
    return;
  // The minus gives a stick pushed to positive x the same sign as the right key in TurnWithMouse.
  float a = m_fRotateSpeed * float(Pelgin::Var::vistra::CameraRTSPrecisionRotate) * SignedSquare(pads.nRightX) *
            fDt * -0.01f;
  // Steps of 0.001 radians or less are dropped, not saved up for later frames.
  if (std::fabs(a) > 0.001f)
    Rotate(a, 0.0f);
}

Corvel::Vec3F RtsCam::PadScroll(const PadInput& pads, float fDt, const Corvel::Vec3F& right,
                                const Corvel::Vec3F& forward) const
{
  if (!pads.bService || int32_t(Pelgin::Var::vistra::XBoxLeftThumbLocked) != 0)
    return Corvel::Vec3F{};
  // 64 bits because two full axes already reach 2^31 when squared and added, past the int32_t
  // range.
  int64_t nX = pads.nLeftX, nY = pads.nLeftY;
  // The dead zone is round: it tests the length of the summed stick, not each axis.
  if (int64_t(std::sqrt(double(nX * nX + nY * nY))) <= 2048)
    return Corvel::Vec3F{};
  // Zooming out speeds the scroll up, but a zoom below 1 does not slow it down.
  float f = m_fMoveSpeedNormal * std::fmax(1.0f, m_fZoom) * fDt;
  float k = f / 32768.0f * float(Pelgin::Var::vistra::CameraRTSPrecisionMove) * 0.01f;
  Corvel::Vec3F p = Corvel::Vec3Add(Corvel::Vec3Scale(right, float(nX)), Corvel::Vec3Scale(forward, float(nY)));
  p = Corvel::Vec3Scale(p, k);
  return p.x * p.x + p.y * p.y + p.z * p.z > 0.001f ? p : Corvel::Vec3F{};
}

void RtsCam::PadHeight(const PadInput& pads, float fDt)
{
  if (!pads.bService || !RightThumbFree())
    return;
  float s = float(m_nUpDownSpeed) * float(Pelgin::Var::vistra::CameraRTSPrecisionHeight) *
            SignedSquare(pads.nRightY) * fDt * 0.01f;
  if (std::fabs(s) <= 0.001f)
    return;
  if (!Pelgin::Var::const_::CameraControlInvertLook)
    s = -s;
  // With zooming on, the stick zooms until the trigger reaches its threshold, then changes the
  // height. A step s of 0.5 multiplies the zoom by 1.005 or adds 0.15 m of pending height. Update
  // limits the zoom afterwards.
  if (int32_t(Pelgin::Var::vistra::CameraRTSZoomingMode) != 0 &&
      pads.nTrigger < GetCameraWorld().PadTriggerThreshold())
    m_fZoom *= s * 0.01f + 1.0f;
  else
    m_fPendingHeight += s * 0.3f;
}

} // namespace Vistra
