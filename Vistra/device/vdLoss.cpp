// Simulated device loss.
#include "Vistra/device/vdLoss.h"

#include <algorithm>

namespace Vistra::vd3d {

// SimulateLoss arms a countdown that Test runs down from Lost to NotReset, where it stays until
// OnReset.
void LossController::SimulateLoss(uint32_t nFrames)
{
  m_nFramesLeft.store(std::max(1u, nFrames));
  m_state.store(State::Lost);
}

HRESULT LossController::Test()
{
  switch (m_state.load()) {
  case State::Operational:
    return S_OK;
  case State::Lost:
    // fetch_sub returns the old count: of 2 frames, the second test reads 1 and changes state,
    // still answering DEVICELOST.
    if (m_nFramesLeft.fetch_sub(1) <= 1)
      m_state.store(State::NotReset);
    return D3DERR_DEVICELOST;
  case State::NotReset:
    break;
  }
  return m_bInternalError.load() ? D3DERR_DRIVERINTERNALERROR : D3DERR_DEVICENOTRESET;
}

} // namespace Vistra::vd3d
