// Simulated device loss, shared by every back end: a loss lasts a number of
// cooperative-level tests, then the device waits for a Reset. The state is
// atomic so that a debug variable or the window may trigger it from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

class LossController
{
public:
  enum class State { Operational, Lost, NotReset };

  // Loses the device; TestCooperativeLevel answers DEVICELOST nFrames times
  // (at least once), then DEVICENOTRESET.
  void SimulateLoss(uint32_t nFrames);
  // The answer of TestCooperativeLevel, advancing the loss by one test.
  HRESULT Test();
  // A successful Reset makes the device operational again.
  void OnReset() { m_state.store(State::Operational); }
  State GetState() const { return m_state.load(); }
  bool IsLost() const { return m_state.load() != State::Operational; }
  // While not reset, Test answers DRIVERINTERNALERROR instead (scriptable).
  void SetInternalError(bool bOn) { m_bInternalError.store(bOn); }

private:
  std::atomic<State> m_state{State::Operational};
  std::atomic<uint32_t> m_nFramesLeft{0};
  std::atomic<bool> m_bInternalError{false};
};

} // namespace Vistra::vd3d
