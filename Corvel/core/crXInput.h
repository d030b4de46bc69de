// The game-pad service: up to four Xbox 360 style controllers. A polling
// thread reads every pad, applies dead zones and accumulates what happened
// between two game frames (buttons pressed, strongest trigger pull, farthest
// stick deflection); each frame the game asks every pad for an Update and
// then reads the snapshot that made. Reads never touch the records the thread
// writes: both sides copy them under the game-pad lock.
#pragma once

#include <cstdint>
#include <memory>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel::OS {
class IPadBackend;
}

namespace Corvel {

// The pad record: packet number, button bits, triggers, sticks (16 bytes).
struct XInputPadState
{
  uint32_t uPacket = 0;
  uint16_t uButtons = 0;
  uint8_t uLeftTrigger = 0, uRightTrigger = 0;
  int16_t nLeftX = 0, nLeftY = 0, nRightX = 0, nRightY = 0;
};

class IXInput : public virtual IRefCounted
{
public:
  virtual void Start() = 0;
  // Ends the polling thread (from another thread) and unloads the library.
  virtual void Stop() = 0;
  // 4 when the controller library is loaded, else 0.
  virtual uint32_t GetPadCount() = 0;
  virtual bool IsConnected(uint32_t uPad) = 0;
  // A disabled pad is not polled.
  virtual void SetEnabled(uint32_t uPad, bool bEnabled) = 0;
  virtual bool IsEnabled(uint32_t uPad) = 0;
  virtual void SetVibration(uint32_t uPad, uint16_t uLeft, uint16_t uRight) = 0;
  // Takes the snapshots; true when the pad changed since the last Update.
  virtual bool Update(uint32_t uPad) = 0;
  // Any bit of the mask held at the last Update.
  virtual bool IsButtonHeld(uint32_t uPad, uint16_t uMask) = 0;
  // Any bit of the mask pressed at some time before the last Update.
  virtual bool IsButtonDown(uint32_t uPad, uint16_t uMask) = 0;
  virtual uint8_t GetLatestLeftTrigger(uint32_t uPad) = 0;
  virtual uint8_t GetLeftTrigger(uint32_t uPad) = 0;
  virtual uint8_t GetLatestRightTrigger(uint32_t uPad) = 0;
  virtual uint8_t GetRightTrigger(uint32_t uPad) = 0;
  // Sticks as (x, y, InvalidZ); (0, 0, InvalidZ) for a pad that isn't there.
  virtual Point GetLatestLeftStick(uint32_t uPad) = 0;
  virtual Point GetLeftStick(uint32_t uPad) = 0;
  virtual Point GetLatestRightStick(uint32_t uPad) = 0;
  virtual Point GetRightStick(uint32_t uPad) = 0;
  // The accumulated snapshot of the last Update; null when not loaded.
  virtual const XInputPadState* GetState(uint32_t uPad) = 0;
  // The raw snapshot of the last Update; null when not loaded, the
  // disconnected marker when the pad was not connected then.
  virtual const XInputPadState* GetLatestState(uint32_t uPad) = 0;
  virtual uint8_t GetTriggerThreshold() = 0;
  virtual int16_t GetLeftStickDeadZone() = 0;
  virtual int16_t GetRightStickDeadZone() = 0;
};

// The marker GetLatestState returns for a pad that was not connected.
const XInputPadState* XInputDisconnected();

class CXInput : public IXInput, public CRefCounted
{
public:
  // Uses the back end (the system's when null); without a polling thread the
  // owner drives PollPad itself.
  explicit CXInput(std::unique_ptr<OS::IPadBackend> pBackend = nullptr, bool bPollThread = true);
  ~CXInput() override;

  void Start() override;
  void Stop() override;
  uint32_t GetPadCount() override;
  bool IsConnected(uint32_t uPad) override;
  void SetEnabled(uint32_t uPad, bool bEnabled) override;
  bool IsEnabled(uint32_t uPad) override;
  void SetVibration(uint32_t uPad, uint16_t uLeft, uint16_t uRight) override;
  bool Update(uint32_t uPad) override;
  bool IsButtonHeld(uint32_t uPad, uint16_t uMask) override;
  bool IsButtonDown(uint32_t uPad, uint16_t uMask) override;
  uint8_t GetLatestLeftTrigger(uint32_t uPad) override;
  uint8_t GetLeftTrigger(uint32_t uPad) override;
  uint8_t GetLatestRightTrigger(uint32_t uPad) override;
  uint8_t GetRightTrigger(uint32_t uPad) override;
  Point GetLatestLeftStick(uint32_t uPad) override;
  Point GetLeftStick(uint32_t uPad) override;
  Point GetLatestRightStick(uint32_t uPad) override;
  Point GetRightStick(uint32_t uPad) override;
  const XInputPadState* GetState(uint32_t uPad) override;
  const XInputPadState* GetLatestState(uint32_t uPad) override;
  uint8_t GetTriggerThreshold() override { return 30; }
  int16_t GetLeftStickDeadZone() override { return 11849; }
  int16_t GetRightStickDeadZone() override { return 12689; }

  // One polling step of one pad (the polling thread's work).
  void PollPad(uint32_t uPad);
  // One pass of the polling thread: every connected pad, or every pad.
  void PollPass(bool bAllPads);

private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// Creates the process-wide service and starts it, unless the XInput setting
// is 0; the previous service is released.
void CreateXInput();
// The process-wide service, or null. The reference holds it alive.
RCPtr<IXInput> GetXInput();
// Stops and releases the process-wide service.
void ReleaseXInput();
// Makes the service the process-wide one, stopping the one it replaces
// (null leaves none); for back ends made elsewhere and for tests.
void SetXInput(RCPtr<IXInput> pService);

// Settings the configuration variables feed (config.XInput, default 1;
// config.Vibration, default 1; config.XInputRefreshTime in ms, default 5).
void SetXInputSetting(int32_t nValue);
void SetVibrationSetting(int32_t nValue);
void SetXInputRefreshTime(int32_t nMs);
int32_t GetXInputSetting();
int32_t GetVibrationSetting();
int32_t GetXInputRefreshTime();

} // namespace Corvel
