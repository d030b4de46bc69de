// The max camera for inspecting scenes and the map editor: the wheel moves
// the view along its direction, a middle drag pans it, Alt with a middle
// drag orbits the selection (turns in place without one) and Z flies to it.
// Rules: metres; the handlers run on the script thread and Update on the
// build thread; they share the wheel accumulator, which Update takes with
// one atomic exchange.
#pragma once

#include <atomic>

#include "Corvel/core/crTerminal.h"
#include "Vistra/camera/camController.h"

namespace Vistra {

class MaxCam : public FrameController, public Corvel::Terminal::Target
{
public:
  ~MaxCam() override;

  uint32_t GetTag() const override { return Corvel::MakePersistTag("cmax"); }
  void Activate() override;
  void Deactivate() override;
  void Update(float fDt) override;
  ControllerKind GetKind() const override { return kMaxCamKind; }
  int OnKeyboard(const Corvel::Terminal::KeyboardEvent& event) override;
  int OnMouse(const Corvel::Terminal::MouseEvent& event) override;

  void SetCamera(const Corvel::Point& eye, const Corvel::Point& lookAt, bool bPrecise);
  // Outputs untouched without a view.
  void GetPosLookAt(Corvel::Point& eye, Corvel::Point& lookAt) const;
  // Thousandths of world units; roll in radians.
  void SetPositionLookatAndRoll(const Corvel::Point& pos, const Corvel::Point& lookAt, float fRoll);

  static std::atomic<int32_t> s_nWheel;
  static std::atomic<bool> s_bAltDown, s_bMiddleDown;

  float m_fPrevMouseX = 0.0f, m_fPrevMouseY = 0.0f;
  Corvel::Vec3F m_SelectionTarget{-1000.0f, 0.0f, 0.0f};  // x <= -100: no flight

private:
  void Orbit(const Corvel::Vec3F& centre, float fDx, float fDy, float fOldX, float fOldY);
};

} // namespace Vistra
