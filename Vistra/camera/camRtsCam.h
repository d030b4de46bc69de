// The strategy camera of normal play: it hovers above the ground looking at a
// point on it; keys, screen edges and the wheel scroll, turn and zoom it,
// and scripts place, turn, zoom and glide it (the glides play while locked).
// Rules: metres, radians and seconds inside. The handlers record input on
// the script thread; Update moves the camera on the build thread. The zoom
// accumulator is shared by all strategy cameras and changed atomically.
#pragma once

#include <atomic>

#include "Corvel/core/crTerminal.h"
#include "Vistra/camera/camController.h"

namespace Vistra {

class RtsCam : public FrameController, public Corvel::Terminal::Target
{
public:
  RtsCam();
  ~RtsCam() override;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return Corvel::MakePersistTag("crts"); }
  void Activate() override;
  void Deactivate() override;
  void ActivateRestored() override;
  void Update(float fDt) override;
  void Unlock() override;
  ControllerKind GetKind() const override { return kRtsCamKind; }

  int OnKeyboard(const Corvel::Terminal::KeyboardEvent& event) override;
  int OnMouse(const Corvel::Terminal::MouseEvent& event) override;

  // The four scroll keys from the script table MiscKeys, the arrows by default.
  void ReloadKeys();
  // World points (thousandths of them when precise); a time above 0 starts a
  // glide, otherwise the camera moves at once. Unlocked: clamped to the map.
  void SetCamera(const Corvel::Point& eye, const Corvel::Point& lookAt, float fTime, bool bPrecise);
  void SetTarget(const Corvel::Vec3F& eye, const Corvel::Vec3F& lookAt, float fTime);
  void Rotate(float fAngle, float fTime);
  void RotateYaw(float fAngle, Corvel::Vec3F& eye, Corvel::Vec3F& lookAt) const;
  void GetRotatedPosLookAt(float fAngle, Corvel::Point& eye, Corvel::Point& lookAt) const;
  void GetPosLookAt(Corvel::Point& eye, Corvel::Point& lookAt) const;
  // A fixed direction is used when the eye is straight above the look-at.
  void SetLookatDist(float fDist);
  void ClampToMap(Corvel::Vec3F& eye, Corvel::Vec3F& lookAt) const;
  void Normalize(Corvel::Vec3F& eye, Corvel::Vec3F& lookAt) const;
  void PosLookAtFromView(Corvel::Vec3F& eye, Corvel::Vec3F& lookAt) const;
  void PrepareUnlocking(float fTime);
  void SetMouseCapture(bool bOn);
  bool IsMoving() const;
  // The eye moved towards the look-at by the zoom and kept above the ground.
  Corvel::Vec3F ZoomedEye() const;

  // Which pads steer the strategy cameras (bit i: pad i); rebuilt on a
  // countdown. Reset starts over as at program start (for tests).
  static uint32_t GetPadSelection();
  static void ResetPadSelection();

  // The accumulator of wheel and key zoom steps shared by all strategy cameras.
  static std::atomic<int32_t> s_nZoomAccumulator;

  // Fields in persisted order; the script table writes them directly.
  Corvel::Vec3F m_Eye, m_LookAt;
  float m_fLookatDist = 40.0f, m_fHeight = 0.0f, m_fMaxHeight = 75.0f, m_fMinHeight = 20.0f;
  float m_fHeightInertia = 4.0f, m_fPendingHeight = 0.0f;
  float m_fMoveSpeedNormal = 40.0f, m_fMoveSpeedFast = 160.0f, m_fDragScale = 25.0f, m_fRotateSpeed = 3.0f;
  float m_fLowRotationRadius = 10.0f, m_fHighRotationRadius = 20.0f;
  float m_fZoom = 1.0f;
  bool m_bCameraYawRestore = true, m_bInvertX = false, m_bInvertY = false;
  std::atomic<bool> m_bMouseCaptured{false};
  float m_fMinZoom = 0.7f, m_fMaxZoom = 1.5f;
  int32_t m_Keys[4] = {38, 40, 37, 39};  // forward, back, left, right
  int32_t m_nLastCursorX = -1, m_nLastCursorY = -1, m_nSavedCursorX = -1, m_nSavedCursorY = -1;
  int32_t m_nUpDownSpeed = 5;
  Corvel::Vec3F m_TargetEye, m_TargetLookAt;
  float m_fZoomTarget = 1000.0f, m_fHandOverTime = 0.0f, m_fZoomTime = 0.0f;
  float m_fRotationElapsed = 0.0f, m_fRotationDuration = 0.0f, m_fRotationDone = 0.0f, m_fRotationTotal = 0.0f;

private:
  // The selected pads' sticks and right triggers summed for one frame.
  struct PadInput
  {
    bool bService = false;
    int32_t nLeftX = 0, nLeftY = 0, nRightX = 0, nRightY = 0, nTrigger = 0;
  };
  PadInput ReadPads(float fDt);
  void PadTurn(const PadInput& pads, float fDt);
  Corvel::Vec3F PadScroll(const PadInput& pads, float fDt, const Corvel::Vec3F& right,
                          const Corvel::Vec3F& forward) const;
  void PadHeight(const PadInput& pads, float fDt);
  void PlayScripted(float fDt);
  void ApplyTransform();
  void Scroll(float fDt, float fMx, float fMy, bool bFast, bool bAlt, const bool keys[4], const PadInput& pads);
  void TurnWithMouse(float fDt, float fMx, float fMy, const bool keys[4]);
  void EditorDrag(float fMx, float fMy);
  bool ApplyWheel();
  void ApplyHeight(float fDt, bool bQuick);
  void KeepAboveGround(float fDt);
  void RelativeZoom(const Corvel::Point& before);
  void AddZoomSteps(int32_t nSteps);
};

} // namespace Vistra
