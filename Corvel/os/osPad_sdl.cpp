// Game pads over SDL2's game controllers.
#include "Corvel/os/osPad.h"

#include <SDL.h>

#include <cstring>
#include <mutex>

namespace Corvel::OS {

namespace {

// Presents up to four SDL game controllers as pad state records. Load starts SDL's controller
// subsystem; GetState then refreshes SDL, binds a controller to the slot if it has none, and
// translates buttons and axes; Unload closes the controllers and stops the subsystem. One mutex
// guards the loaded flag and the slots: the public methods take it, and Attach and InUse rely on
// their caller holding it.
struct ButtonMap
{
  SDL_GameControllerButton sdl;
  uint16_t uBit;
};

const ButtonMap s_Buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadDpadUp}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadDpadLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadDpadRight},
    {SDL_CONTROLLER_BUTTON_START, PadStart}, {SDL_CONTROLLER_BUTTON_BACK, PadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadLeftThumb}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadLeftShoulder}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, PadA}, {SDL_CONTROLLER_BUTTON_B, PadB},
    {SDL_CONTROLLER_BUTTON_X, PadX}, {SDL_CONTROLLER_BUTTON_Y, PadY},
};

class SdlPadBackend : public IPadBackend
{
public:
  ~SdlPadBackend() override { Unload(); }

  bool Load() override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // SDL counts subsystem starts, so a repeated Load must not start it again: Unload stops it
    // only once.
    if (!m_bLoaded)
      m_bLoaded = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return m_bLoaded;
  }

  void Unload() override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_bLoaded)
      return;
    // Controllers are closed while the subsystem still runs. Resetting the slot also puts its
    // packet number back to 0.
    for (Slot& slot : m_Slots) {
      if (slot.pController)
        SDL_GameControllerClose(slot.pController);
      slot = Slot();
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_bLoaded = false;
  }

  bool GetState(uint32_t uPad, PadState& out) override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_bLoaded || uPad >= 4)
      return false;
    SDL_GameControllerUpdate();
    Slot& slot = m_Slots[uPad];
    if (!Attach(uPad))
      return false;
    PadState state = Read(slot.pController);
    // A new packet number marks every change, as the controller library does.
    state.uPacket = slot.state.uPacket;
    // The 12 bytes from uButtons on are 2 of buttons, 2 of triggers and 8 of sticks. A field added
    // to PadState changes this size.
    if (memcmp(&state.uButtons, &slot.state.uButtons, 12) != 0)
      ++state.uPacket;
    slot.state = state;
    out = state;
    return true;
  }

  void SetVibration(uint32_t uPad, uint16_t uLeft, uint16_t uRight) override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Slots get their controller in GetState, so vibration set before the first successful
    // GetState has no effect.
    if (m_bLoaded && uPad < 4 && m_Slots[uPad].pController)
      SDL_GameControllerRumble(m_Slots[uPad].pController, uLeft, uRight, 0xFFFF);
  }

private:
  struct Slot
  {
    SDL_GameController* pController = nullptr;
    PadState state;
  };

  // Keeps the pad's controller open, taking the next free one when it went.
  bool Attach(uint32_t uPad)
  {
    Slot& slot = m_Slots[uPad];
    // A controller that is still attached keeps its slot, so pad numbers don't shift when another
    // one is unplugged.
    if (slot.pController && SDL_GameControllerGetAttached(slot.pController))
      return true;
    if (slot.pController)
      SDL_GameControllerClose(slot.pController);
    // The slot's last state stays, so packet numbers count on when another controller takes over.
    slot.pController = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      // Device indexes shift as devices come and go, so controllers held by other slots are
      // recognised by instance ID.
      if (!SDL_IsGameController(i) || InUse(SDL_JoystickGetDeviceInstanceID(i)))
        continue;
      slot.pController = SDL_GameControllerOpen(i);
      if (slot.pController)
        return true;
    }
    return false;
  }

  bool InUse(SDL_JoystickID id) const
  {
    for (const Slot& slot : m_Slots) {
      if (slot.pController &&
          SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.pController)) == id)
        return true;
    }
    return false;
  }

  static PadState Read(SDL_GameController* pController)
  {
    PadState state;
    for (const ButtonMap& b : s_Buttons) {
      if (SDL_GameControllerGetButton(pController, b.sdl))
        state.uButtons |= b.uBit;
    }
    state.uLeftTrigger = ScalePadTrigger(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.uRightTrigger = ScalePadTrigger(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.nLeftX = ScalePadStick(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTX), false);
    // SDL's y axes grow downwards, the record's upwards.
    state.nLeftY = ScalePadStick(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTY), true);
    state.nRightX = ScalePadStick(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTX), false);
    state.nRightY = ScalePadStick(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTY), true);
    return state;
  }

  std::mutex m_Lock;
  bool m_bLoaded = false;
  Slot m_Slots[4];
};

} // namespace

std::unique_ptr<IPadBackend> CreateSystemPadBackend()
{
  return std::make_unique<SdlPadBackend>();
}

uint8_t ScalePadTrigger(int32_t nAxis)
{
  if (nAxis <= 0)
    return 0;
  if (nAxis >= 32767)
    return 255;
  // Rounds down: 16384 * 255 / 32767 gives 127.
  return uint8_t(nAxis * 255 / 32767);
}

int16_t ScalePadStick(int32_t nAxis, bool bFlip)
{
  // Negating in 32 bits keeps -32768 from overflowing: it becomes 32768 and is cut to 32767 below.
  int32_t n = bFlip ? -nAxis : nAxis;
  if (n > 32767)
    n = 32767;
  if (n < -32767)
    n = -32767;
  return int16_t(n);
}

} // namespace Corvel::OS
