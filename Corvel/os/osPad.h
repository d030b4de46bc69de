// Game pads of the OS layer, in the terms of the Xbox 360 controller: button
// bits, triggers 0..255 and sticks -32767..32767 with y up. A back end is
// used by the pad service's polling thread and by the game thread (vibration);
// its functions are thread-safe.
#pragma once

#include <cstdint>
#include <memory>

namespace Corvel::OS {

// The controller's state record (16 bytes). The packet number changes
// whenever the state changes.
struct PadState
{
  uint32_t uPacket = 0;
  uint16_t uButtons = 0;
  uint8_t uLeftTrigger = 0, uRightTrigger = 0;
  int16_t nLeftX = 0, nLeftY = 0, nRightX = 0, nRightY = 0;
};

enum PadButton : uint16_t {
  PadDpadUp = 0x0001, PadDpadDown = 0x0002, PadDpadLeft = 0x0004, PadDpadRight = 0x0008,
  PadStart = 0x0010, PadBack = 0x0020, PadLeftThumb = 0x0040, PadRightThumb = 0x0080,
  PadLeftShoulder = 0x0100, PadRightShoulder = 0x0200,
  PadA = 0x1000, PadB = 0x2000, PadX = 0x4000, PadY = 0x8000,
};

class IPadBackend
{
public:
  virtual ~IPadBackend() = default;
  // Makes the controller library ready; false when there is none.
  virtual bool Load() = 0;
  virtual void Unload() = 0;
  // The state of pad 0..3; false when no controller is there.
  virtual bool GetState(uint32_t uPad, PadState& out) = 0;
  // Motor speeds 0..65535 of the low- and high-frequency motors.
  virtual void SetVibration(uint32_t uPad, uint16_t uLeft, uint16_t uRight) = 0;
};

// The back end over the system's game-controller support.
std::unique_ptr<IPadBackend> CreateSystemPadBackend();

// A trigger axis of 0..32767 as 0..255.
uint8_t ScalePadTrigger(int32_t nAxis);
// A stick axis of -32768..32767 as -32767..32767, negated for a y axis that
// grows downwards.
int16_t ScalePadStick(int32_t nAxis, bool bFlip);

} // namespace Corvel::OS
