// The UI layer's renderer callback: an object that the UI layer calls once
// per UI frame to fill its draw list. The UI layer owns every renderer handed
// to it and deletes it; Render may be called from the render thread.
#pragma once

namespace Vistra {

class IUILRenderer
{
public:
  virtual ~IUILRenderer() = default;
  // Fills the UI frame; reports its own failures.
  virtual void Render() = 0;
};

} // namespace Vistra
