// The third-person camera: timed values, object list, pitch and distance,
// activation and persistence. Player control, following and the view
// transform are in camThirdPerson_update.cpp.
#include "Vistra/camera/camThirdPerson.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

namespace TpVar = Pelgin::Var::const_;

namespace {

// Needs nEnd > nStart, which the At methods ensure before calling. The 64-bit product cannot
// overflow as a 32-bit one would. From 100 to 200 over times 1000 to 1500, time 1250 gives 100 +
// 100 * 250 / 500 = 150.
int32_t Blend(int32_t from, int32_t to, int32_t nNow, int32_t nStart, int32_t nEnd)
{
  return int32_t(int64_t(from) + (int64_t(to) - from) * (int64_t(nNow) - nStart) / (int64_t(nEnd) - nStart));
}

// The order of the list is the order in the stream, so changing it breaks existing saves. Stops at
// the first error; null means success.
Corvel::ErrorCategory PersistInts(Corvel::IPersistStream* pStream, std::initializer_list<int32_t*> values)
{
  for (int32_t* pValue : values)
    if (Corvel::ErrorCategory err = pStream->PersistInt(*pValue))
      return err;
  return nullptr;
}

} // namespace

int32_t TimedInt::At(int32_t nNow) const
{
  // An ended blend gives the target and one not yet begun gives the start, so Blend is reached
  // only with start < nNow < end and never divides by zero.
  if (end > nNow)
    return start >= nNow ? from : Blend(from, to, nNow, start, end);
  return to;
}

void TimedInt::Set(int32_t v, int32_t nTime, int32_t nNow)
{
  // Must come first, as At reads the fields overwritten below. A new blend thus starts from the
  // value on show: set halfway from 100 to 200, it starts at 150. With nTime 0 the end equals now
  // and At returns the target at once.
  from = At(nNow);
  to = v;
  start = nNow;
  end = nNow + nTime;
}

Corvel::ErrorCategory TimedInt::Persist(Corvel::IPersistStream* pStream)
{
  return PersistInts(pStream, {&from, &to, &start, &end});
}

// The same rules as TimedInt::At, with all three coordinates sharing one time span.
Corvel::Point TimedPoint::At(int32_t nNow) const
{
  if (end <= nNow)
    return to;
  if (start >= nNow)
    return from;
  return Corvel::Point(Blend(from.x, to.x, nNow, start, end), Blend(from.y, to.y, nNow, start, end),
                       Blend(from.z, to.z, nNow, start, end));
}

void TimedPoint::Set(const Corvel::Point& v, int32_t nTime, int32_t nNow)
{
  // Read before the other fields change, so that a point redirected in mid-blend does not jump.
  from = At(nNow);
  to = v;
  start = nNow;
  end = nNow + nTime;
}

Corvel::ErrorCategory TimedPoint::Persist(Corvel::IPersistStream* pStream)
{
  return PersistInts(pStream, {&from.x, &from.y, &from.z, &to.x, &to.y, &to.z, &start, &end});
}

ThirdPersonCam::ThirdPersonCam()
{
  for (TimedPoint* pValue : {&m_Pan, &m_LookAt, &m_Eye, &m_LookAtOffset, &m_EyeOffset})
    pValue->from.z = pValue->to.z = Corvel::InvalidZ;
  Reset();
}

void ThirdPersonCam::Reset()
{
  m_bFollow = m_bCollisionAdjust = true;
  // The override is cleared below, so this start-up value is also what GetDefaultPitch returns
  // afterwards.
  m_nPitch = GetStartUpPitch();
  m_uControllerMask = 0;
  m_bMouseControl = false;
  m_nPitchOverride = kNoPitchOverride;
  // With start and end at 0 the blends count as finished, and the At methods return the target
  // from time 0 on.
  for (TimedPoint* pValue : {&m_Pan, &m_LookAt, &m_Eye, &m_LookAtOffset, &m_EyeOffset})
    *pValue = TimedPoint{Corvel::Point(0, 0, 0), Corvel::Point(0, 0, 0), 0, 0};
  m_Roll = m_RollOffset = TimedInt{};
  m_Zoom = TimedInt{10000, 10000, 0, 0};
  DetachObjects();
}

// Handle 0 and handles already in the list are ignored; the others keep the order in which they
// were attached.
void ThirdPersonCam::AttachObject(uint32_t uHandle)
{
  std::lock_guard<std::mutex> lock(m_ObjectsLock);
  if (uHandle && std::find(m_Objects.begin(), m_Objects.end(), uHandle) == m_Objects.end())
    m_Objects.push_back(uHandle);
}

void ThirdPersonCam::DetachObjects()
{
  std::lock_guard<std::mutex> lock(m_ObjectsLock);
  m_Objects.clear();
}

bool ThirdPersonCam::HasObjects() const
{
  std::lock_guard<std::mutex> lock(m_ObjectsLock);
  return !m_Objects.empty();
}

// Hands out a copy made under the lock, so the caller can walk it while the list changes.
std::vector<uint32_t> ThirdPersonCam::GetObjects() const
{
  std::lock_guard<std::mutex> lock(m_ObjectsLock);
  return m_Objects;
}

int32_t ThirdPersonCam::GetStartUpPitch()
{
  // Pitch is kept in sixtieths of the constant's unit: 45 becomes 2700. The pitch limits in
  // DistanceAtPitchScaled are converted the same way.
  return int32_t(TpVar::CameraStartUpPitch) * 60;
}

int32_t ThirdPersonCam::GetDefaultPitch() const
{
  return m_nPitchOverride != kNoPitchOverride ? m_nPitchOverride : GetStartUpPitch();
}

// Passing kNoPitchOverride returns to the start-up pitch. The old default is read before the
// change, so a pending restore is flagged only when the effective default really differs.
void ThirdPersonCam::OverrideDefaultPitch(int32_t nPitch, bool bImmediately)
{
  int32_t nOld = GetDefaultPitch();
  m_nPitchOverride = nPitch;
  if (bImmediately)
    m_nPitch = GetDefaultPitch();
  else
    m_bPitchRestorePending = GetDefaultPitch() != nOld;
}

void ThirdPersonCam::SetMouseControl(bool bOn)
{
  m_bMouseControl = bOn;
  // Only switching on requests a recentring; switching off leaves an earlier request as it is.
  if (bOn)
    m_bMouseRecentre = true;
}

// Measured from the current eye and look-at, blends included, and not taken from m_nPitch. It is
// positive when the eye is above the look-at.
int32_t ThirdPersonCam::GetPitch() const
{
  Corvel::Point eye = GetEye(), look = GetLookAt();
  return Corvel::ATan2(Corvel::WrapSub(eye.z, look.z), eye.Dist2D(look));
}

int32_t ThirdPersonCam::GetViewYaw() const
{
  Corvel::Point eye = GetEye(), look = GetLookAt();
  return Corvel::ATan2(Corvel::WrapSub(look.y, eye.y), Corvel::WrapSub(look.x, eye.x));
}

// The distance is 100% of the base at the default pitch and changes evenly to the modifier at the
// maximum or minimum pitch. With default 40, maximum 70 and modifier 160, a pitch of 55 gives 900
// * 60 / 1800 + 100 = 130%, so a base of 1000 becomes 1300. Pitches beyond the limits are not
// clamped but follow the same line.
int32_t ThirdPersonCam::DistanceAtPitchScaled(int32_t nPitch, float fScale) const
{
  int32_t nBase = int32_t(fScale * float(int32_t(TpVar::CameraHorizontalOffset)));
  int32_t d = GetDefaultPitch();
  if (nPitch == d)
    return nBase;
  int32_t m, r;
  if (nPitch > d) {
    m = int32_t(TpVar::CameraDistModAtMaxPitch) - 100;
    r = int32_t(TpVar::CameraMaxPitch) * 60 - d;
  } else {
    m = 100 - int32_t(TpVar::CameraDistModAtMinPitch);
    r = d - int32_t(TpVar::CameraMinPitch) * 60;
  }
  // The default pitch sits on the limit itself, so there is no range to spread the change over and
  // the division below would fail.
  if (r == 0)
    return nBase;
  return int32_t(((int64_t(nPitch) - d) * m / r + 100) * nBase / 100);
}

int32_t ThirdPersonCam::DistanceAtPitch(int32_t nPitch) const
{
  int32_t nAngle = 0;
  std::vector<Corvel::Point> positions;
  {
    // ObjectPositions runs under the lock, while the scale is worked out from the copy after
    // release. The mutex is not recursive, so HasObjects or GetObjects must not be called inside
    // this block.
    std::lock_guard<std::mutex> lock(m_ObjectsLock);
    positions = ObjectPositions(GetCameraWorld().GameTime(), nAngle);
  }
  return DistanceAtPitchScaled(nPitch, GroupScale(positions));
}

// Pan, look-at, eye, zoom and roll run on game time, the three offsets on real time. Each getter
// must use the same clock as its setter below, or a blend would be compared with unrelated times.
Corvel::Point ThirdPersonCam::GetLookAt() const { return m_LookAt.At(GetCameraWorld().GameTime()); }
Corvel::Point ThirdPersonCam::GetEye() const { return m_Eye.At(GetCameraWorld().GameTime()); }
Corvel::Point ThirdPersonCam::GetPan() const { return m_Pan.At(GetCameraWorld().GameTime()); }
Corvel::Point ThirdPersonCam::GetLookAtOffset() const { return m_LookAtOffset.At(GetCameraWorld().RealTime()); }
Corvel::Point ThirdPersonCam::GetEyeOffset() const { return m_EyeOffset.At(GetCameraWorld().RealTime()); }
int32_t ThirdPersonCam::GetZoom() const { return m_Zoom.At(GetCameraWorld().GameTime()); }
int32_t ThirdPersonCam::GetRoll() const { return m_Roll.At(GetCameraWorld().GameTime()); }
int32_t ThirdPersonCam::GetRollOffset() const { return m_RollOffset.At(GetCameraWorld().RealTime()); }
void ThirdPersonCam::SetLookAt(const Corvel::Point& p, int32_t t) { m_LookAt.Set(p, t, GetCameraWorld().GameTime()); }
void ThirdPersonCam::SetEye(const Corvel::Point& p, int32_t t) { m_Eye.Set(p, t, GetCameraWorld().GameTime()); }
void ThirdPersonCam::SetPan(const Corvel::Point& p, int32_t t) { m_Pan.Set(p, t, GetCameraWorld().GameTime()); }
void ThirdPersonCam::SetLookAtOffset(const Corvel::Point& p, int32_t t)
{
  m_LookAtOffset.Set(p, t, GetCameraWorld().RealTime());
}
void ThirdPersonCam::SetEyeOffset(const Corvel::Point& p, int32_t t)
{
  m_EyeOffset.Set(p, t, GetCameraWorld().RealTime());
}
void ThirdPersonCam::SetZoom(int32_t v, int32_t t) { m_Zoom.Set(v, t, GetCameraWorld().GameTime()); }
void ThirdPersonCam::SetRoll(int32_t v, int32_t t) { m_Roll.Set(v, t, GetCameraWorld().GameTime()); }
void ThirdPersonCam::SetRollOffset(int32_t v, int32_t t) { m_RollOffset.Set(v, t, GetCameraWorld().RealTime()); }

// Saves before version 7 held the attached objects; they come back as the
// handles of the objects that still exist. Whole records in the list are
// copies the camera's stream made, which nothing keeps: their pool blocks go
// back once the list is read.
Corvel::ErrorCategory ThirdPersonCam::ReadOldObjectList(Corvel::IPersistStream* pStream)
{
  std::vector<Pelgin::GameObject*> objects;
  Pelgin::ObjectReadScope scope;
  Corvel::ErrorCategory err = Pelgin::PersistObjectVector(pStream, objects);
  // Names the records that the read itself made; they are told apart from live objects here and
  // destroyed at the end.
  const std::vector<Pelgin::GameObject*>& created = scope.GetCreated();
  // On an error the attached list stays as it was, but the records made so far are still destroyed
  // below.
  if (!err) {
    std::lock_guard<std::mutex> lock(m_ObjectsLock);
    m_Objects.clear();
    for (Pelgin::GameObject* pObject : objects)
      if (pObject && pObject->m_handle && std::find(created.begin(), created.end(), pObject) == created.end() &&
          std::find(m_Objects.begin(), m_Objects.end(), pObject->m_handle) == m_Objects.end())
        m_Objects.push_back(pObject->m_handle);
  }
  // Must come after the loop above, which still reads the handles through these pointers.
  for (Pelgin::GameObject* pObject : created)
    Pelgin::DestroyObjectRecord(pObject);
  return err;
}

Corvel::ErrorCategory ThirdPersonCam::Persist(Corvel::IPersistStream* pStream)
{
  // Saves are written without the object list (its handles do not outlive
  // the session); the camera's objects are attached again by the scripts.
  Corvel::ErrorCategory err = FrameController::Persist(pStream);
  // Newer saves have no list at this place, so reading one would shift everything that follows.
  // The version is checked only when loading.
  if (!err && !pStream->IsWriting() && GetCameraSaveVersion() < 7)
    err = ReadOldObjectList(pStream);
  // From here on the order of the calls is the save layout, for reading and writing alike. After
  // the first error every later step is skipped and that error is returned.
  for (bool* pFlag : {&m_bFollow, &m_bCollisionAdjust, &m_bManual, &m_bManualByPad, &m_bPitchRestorePending})
    if (!err) err = pStream->PersistBool(*pFlag);
  if (!err) err = PersistInts(pStream, {&m_nPitch, &m_nReturnTimer});
  if (!err) err = pStream->PersistUInt(m_uControllerMask);
  if (!err) err = pStream->PersistBool(m_bMouseControl);
  if (!err) err = pStream->PersistInt(m_nPitchOverride);
  // The recentring request is not saved; a camera loaded with mouse control on asks for it again,
  // as SetMouseControl does.
  if (!err && !pStream->IsWriting())
    m_bMouseRecentre = m_bMouseControl;
  for (TimedInt* pValue : {&m_Zoom, &m_Roll, &m_RollOffset})
    if (!err) err = pValue->Persist(pStream);
  for (TimedPoint* pValue : {&m_LookAt, &m_Eye, &m_Pan, &m_LookAtOffset, &m_EyeOffset})
    if (!err) err = pValue->Persist(pStream);
  return err;
}

} // namespace Vistra
