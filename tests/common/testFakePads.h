// Shared test helper of the game pads: a controller library whose pads the
// test sets; the test owns the shared record the fake reports from.
#pragma once

#include <mutex>

#include "Corvel/os/osPad.h"

namespace Corvel::Test {

struct FakePads : OS::IPadBackend
{
  struct Shared
  {
    std::mutex lock;
    bool bLoadable = true;
    bool bLoaded = false;
    bool connected[4] = {true, false, false, false};
    OS::PadState state[4];
    uint16_t uLeftMotor = 0, uRightMotor = 0;
    int nVibrations = 0;

    // The pad's next state: a new packet with these controls.
    void Next(uint32_t uPad, uint16_t uButtons, uint8_t uLeftTrigger, int16_t nLeftX, int16_t nLeftY)
    {
      std::lock_guard<std::mutex> g(lock);
      OS::PadState& s = state[uPad];
      ++s.uPacket;
      s.uButtons = uButtons;
      s.uLeftTrigger = uLeftTrigger;
      s.nLeftX = nLeftX;
      s.nLeftY = nLeftY;
    }
  };
  Shared* p;
  explicit FakePads(Shared* pShared) : p(pShared) {}

  bool Load() override { std::lock_guard<std::mutex> g(p->lock); return p->bLoaded = p->bLoadable; }
  void Unload() override { std::lock_guard<std::mutex> g(p->lock); p->bLoaded = false; }
  bool GetState(uint32_t uPad, OS::PadState& out) override
  {
    std::lock_guard<std::mutex> g(p->lock);
    out = p->state[uPad];
    return p->connected[uPad];
  }
  void SetVibration(uint32_t, uint16_t uLeft, uint16_t uRight) override
  {
    std::lock_guard<std::mutex> g(p->lock);
    p->uLeftMotor = uLeft;
    p->uRightMotor = uRight;
    ++p->nVibrations;
  }
};

} // namespace Corvel::Test
