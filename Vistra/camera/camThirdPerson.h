// The third-person camera: it follows one or two attached objects from
// behind and above at a pitch, lets the player turn it with the mouse,
// trails walking characters, keeps its eye clear through the camera
// collision and blends scripted eye, look-at, pan, zoom and roll values.
// Rules: world units (1/100 m) and arc-minutes inside; times are ms of the
// game and real clocks. Objects are kept by handle, so a freed record is
// never followed. The object list has its own lock, which Update holds;
// the timed values are written by the script thread without it.
#pragma once

#include <mutex>
#include <vector>

#include "Vistra/camera/camController.h"

namespace Vistra {

// A value blended linearly from one time to another.
struct TimedInt
{
  int32_t from = 0, to = 0, start = 0, end = 0;
  int32_t At(int32_t nNow) const;
  void Set(int32_t v, int32_t nTime, int32_t nNow);
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
};

struct TimedPoint
{
  Corvel::Point from, to;
  int32_t start = 0, end = 0;
  Corvel::Point At(int32_t nNow) const;
  void Set(const Corvel::Point& v, int32_t nTime, int32_t nNow);
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
};

class ThirdPersonCam : public FrameController
{
public:
  static constexpr int32_t kNoPitchOverride = -5400;

  ThirdPersonCam();

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return Corvel::MakePersistTag("c3rd"); }
  void Activate() override;
  void Deactivate() override {}
  void ActivateRestored() override {}
  void OnRealmDone() override { DetachObjects(); }
  void Update(float fDt) override;
  ControllerKind GetKind() const override { return kThirdPersonCamKind; }

  void Reset();
  void AttachObject(uint32_t uHandle);
  void DetachObjects();
  bool HasObjects() const;
  std::vector<uint32_t> GetObjects() const;
  void OverrideDefaultPitch(int32_t nPitch, bool bImmediately);
  int32_t GetPitch() const;
  int32_t GetViewYaw() const;
  int32_t DistanceAtPitch(int32_t nPitch) const;
  void AlignBehindCharacter();
  static int32_t GetStartUpPitch();
  int32_t GetDefaultPitch() const;
  void SetMouseControl(bool bOn);

  // Timed values: getters at the present time of their clock; setters over ms.
  Corvel::Point GetLookAt() const;
  Corvel::Point GetEye() const;
  Corvel::Point GetPan() const;
  Corvel::Point GetLookAtOffset() const;
  Corvel::Point GetEyeOffset() const;
  int32_t GetZoom() const;
  int32_t GetRoll() const;
  int32_t GetRollOffset() const;
  void SetLookAt(const Corvel::Point& p, int32_t nTime);
  void SetEye(const Corvel::Point& p, int32_t nTime);
  void SetPan(const Corvel::Point& p, int32_t nTime);
  void SetLookAtOffset(const Corvel::Point& p, int32_t nTime);
  void SetEyeOffset(const Corvel::Point& p, int32_t nTime);
  void SetZoom(int32_t v, int32_t nTime);
  void SetRoll(int32_t v, int32_t nTime);
  void SetRollOffset(int32_t v, int32_t nTime);

  bool m_bFollow = true, m_bCollisionAdjust = true, m_bManual = false, m_bManualByPad = false;
  bool m_bPitchRestorePending = false;
  int32_t m_nPitch = 0;          // arc-minutes
  int32_t m_nReturnTimer = -1;   // ms, -1 = not running
  uint32_t m_uControllerMask = 0;
  bool m_bMouseControl = false, m_bMouseRecentre = false;
  int32_t m_nPitchOverride = kNoPitchOverride;
  TimedPoint m_Pan;
  TimedInt m_Zoom, m_Roll, m_RollOffset;
  TimedPoint m_LookAt, m_Eye, m_LookAtOffset, m_EyeOffset;

private:
  Corvel::ErrorCategory ReadOldObjectList(Corvel::IPersistStream* pStream);
  Corvel::Point Centre(const std::vector<Corvel::Point>& positions) const;
  float GroupScale(const std::vector<Corvel::Point>& positions) const;
  int32_t DistanceAtPitchScaled(int32_t nPitch, float fScale) const;
  void PlaceAround(Corvel::Point target, Corvel::Point dir, int32_t nPitch, bool bRaise, int32_t nTime, float fScale);
  void PlayerControl(float fDt, float fScale, bool& bPad, bool& bMouse);
  void Follow(float fDt, const std::vector<Corvel::Point>& positions, int32_t nFirstAngle, float fScale);
  // The live objects' positions at the time; the caller holds the object lock.
  std::vector<Corvel::Point> ObjectPositions(int32_t nNow, int32_t& nFirstAngle) const;
  void BuildTransform();

  mutable std::mutex m_ObjectsLock;
  std::vector<uint32_t> m_Objects;  // handles
};

} // namespace Vistra
