// One view for the object-sound listener, standing at a fixed point on the
// ground (metres) and looking along +y.
#pragma once

#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geObjectSound.h"

namespace Bench {

class OneSoundView : public Pelgin::ISoundViews
{
public:
  explicit OneSoundView(const Corvel::Vec3F& at) : m_At(at) {}
  void MoveTo(const Corvel::Vec3F& at) { m_At = at; }
  int GetViewCount() override { return 1; }
  int GetCurrentView() override { return 0; }
  Pelgin::SoundView GetView(int) override
  {
    Pelgin::SoundView view;
    view.camera = view.anchor = m_At;
    view.fDir1 = 1.0f;
    return view;
  }

private:
  Corvel::Vec3F m_At;
};

} // namespace Bench
