// The flying camera: the mouse turns the view with the cursor held at the
// window's centre, W A S D or the arrows, Space and Q fly it, Ctrl flies
// fast, and the wheel narrows or widens the field of view by 5 degrees.
// Rules: metres, radians and seconds; the wheel handler (script thread)
// and Update (build thread) share the accumulator through atomics.
#pragma once

#include <atomic>

#include "Corvel/core/crTerminal.h"
#include "Vistra/camera/camController.h"

namespace Vistra {

class FlyingCam : public FrameController, public Corvel::Terminal::Target
{
public:
  ~FlyingCam() override;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return Corvel::MakePersistTag("cfly"); }
  void Activate() override;
  void Deactivate() override;
  void ActivateRestored() override;
  void Update(float fDt) override;
  ControllerKind GetKind() const override { return kFlyingCamKind; }
  int OnKeyboard(const Corvel::Terminal::KeyboardEvent&) override { return 1; }
  int OnMouse(const Corvel::Terminal::MouseEvent& event) override;

  void SetCamera(const Corvel::Point& eye, const Corvel::Point& lookAt);
  void SetSpeed(float v) { m_fFastSpeed = v < 0.0f ? 1.0f : v; }
  void SetScrollSpeed(float v) { m_fNormalSpeed = v <= 0.0f ? 1.0f : v; }

  float m_fPitch = 0.0f, m_fYaw = 0.0f;
  float m_fFastSpeed = 150.0f, m_fNormalSpeed = 80.0f;
  int32_t m_nSavedFov = 90;
  std::atomic<int32_t> m_nWheel{0};

private:
  void AnglesFromView();
};

} // namespace Vistra
