// Fades and interpolation of game objects: the angle and axis between their
// previous and current values, colour, opacity and alpha-reference fades,
// the ends of running interpolations, and the eleven fade groups.
#include "Pelgin/ge/geGameObject.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geWorld.h"

namespace Pelgin {

namespace {

// The table starts zeroed; scripts fill it at start-up.
struct FadeGroup
{
  int32_t nPercent = 0;
  int32_t distances[3] = {0, 0, 0};
};
// Groups outside the table read as 100 percent with zero distances, and writes to them are
// ignored.
FadeGroup s_FadeGroups[kFadeGroups];

bool IsFadeGroup(int32_t nGroup) { return nGroup >= 0 && nGroup < kFadeGroups; }

// Time since the start, held in [0, length].
int64_t Elapsed(int32_t t, int32_t nStart, int32_t nLength)
{
  // The length must not be negative, as clamp needs ordered bounds; callers check that first.
  return std::clamp<int64_t>(int64_t(t) - nStart, 0, nLength);
}

// Still before start + length (no 32-bit overflow).
bool Running(int32_t t, int32_t nStart, int32_t nLength)
{
  // A time before the start counts as running too, so a fade set for later is not taken as
  // finished.
  return nLength != 0 && int64_t(t) < int64_t(nStart) + nLength;
}

// Bytes 0 to 2 of a colour modifier hold the colour and byte 3 the opacity.
uint32_t Byte(uint32_t uWord, int nByte) { return (uWord >> (8 * nByte)) & 0xff; }

// Time left of one interpolation, 0 when none runs.
int32_t TimeLeft(const GameObject& root, int32_t nStart, int32_t nLength)
{
  if (!root.HasPrevPos() || nLength < 1)
    return 0;
  // The sum is made in 64 bits, so a start near the top of the 32-bit range does not wrap into the
  // past.
  int64_t nEnd = int64_t(nStart) + nLength;
  int64_t nNow = root.GetTime();
  return nEnd <= nNow ? 0 : int32_t(nEnd - nNow);
}

// The axis at fraction f / 4096 of the great circle from prev to cur, in
// single precision, truncated; the previous axis when either has no length,
// the current one when they are parallel or opposite.
Corvel::Point AxisBetween(const Corvel::Point& prev, const Corvel::Point& cur, int64_t nFraction)
{
  const float a[3] = {prev.x / 4096.0f, prev.y / 4096.0f, prev.z / 4096.0f};
  const float b[3] = {cur.x / 4096.0f, cur.y / 4096.0f, cur.z / 4096.0f};
  float fA = a[0] * a[0] + a[1] * a[1] + a[2] * a[2], fB = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  if (fA == 0.0f || fB == 0.0f)
    return prev;
  float fCos = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / std::sqrt(fA * fB);
  // Parallel and opposite axes would make the sine below zero and the weights a division by it.
  // Written as a negation, the test also catches a cosine that is not a number.
  if (!(fCos > -1.0f && fCos < 1.0f))
    return cur;
  float fAngle = std::acos(fCos), fSin = std::sin(fAngle), u = float(nFraction) / 4096.0f;
  // Halfway between (4096, 0, 0) and (0, 4096, 0) both weights are about 0.707, which gives (2896,
  // 2896, 0).
  float wA = std::sin((1.0f - u) * fAngle) / fSin, wB = std::sin(u * fAngle) / fSin;
  auto at = [&](int i) { return int32_t(4096.0f * (wA * a[i] + wB * b[i])); };
  return Corvel::Point(at(0), at(1), at(2));
}

} // namespace

// Blends from the previous angle to the current one, holding the previous before the start and the
// current after the end. The remainder keeps its sign, so a negative angle can come back.
int32_t GameObject::GetAngleAtTime(int32_t t) const
{
  const GameObjectEx& ex = *m_pEx;
  if (ex.m_ptPrevPos == InvalidPos || ex.m_timeAngleDelta <= 0)
    return m_angle;
  int64_t nElapsed = Elapsed(t, ex.m_timeAngle, ex.m_timeAngleDelta);
  int32_t nPrev = ex.m_PrevOrientation.angle;
  // The short way round.
  int32_t nDiff = (m_angle - nPrev) % Corvel::AngleFullTurn;
  // From 0.9 of a turn to 0.1 the plain difference is -0.8; adding a full turn makes it 0.2, so
  // halfway the angle passes through 0.
  if (nDiff < -Corvel::AngleHalfTurn)
    nDiff += Corvel::AngleFullTurn;
  else if (nDiff > Corvel::AngleHalfTurn)
    nDiff -= Corvel::AngleFullTurn;
  return int32_t((nPrev + nDiff * nElapsed / ex.m_timeAngleDelta) % Corvel::AngleFullTurn);
}

Corvel::Point GameObject::GetAxisAtTime(int32_t t) const
{
  const GameObjectEx& ex = *m_pEx;
  Corvel::Point current(m_axis[0], m_axis[1], m_axis[2]);
  if (ex.m_ptPrevPos == InvalidPos || ex.m_timeAxisDelta <= 0)
    return current;
  // The fraction is in 4096ths: 300 of 1200 elapsed gives 1024, a quarter of the way.
  int64_t nFraction = Elapsed(t, ex.m_timeAxis, ex.m_timeAxisDelta) * 4096 / ex.m_timeAxisDelta;
  const Corvel::Orientation& prev = ex.m_PrevOrientation;
  return AxisBetween(Corvel::Point(prev.x, prev.y, prev.z), current, nFraction);
}

// The top byte is 0xff during a fade and 0 otherwise; it is not the opacity, so callers that store
// the colour mask it off.
uint32_t GameObject::GetColorModifier(int32_t t) const
{
  const GameObjectEx& ex = *m_pEx;
  if (!Running(t, ex.m_timeColorModifier, ex.m_timeColorModifierDelta) || ex.m_timeColorModifierDelta < 0)
    return m_colorModifier & 0xffffff;
  int64_t nElapsed = Elapsed(t, ex.m_timeColorModifier, ex.m_timeColorModifierDelta);
  uint32_t uColor = 0xff000000; // marks a running colour fade
  for (int i = 0; i < 3; ++i) {
    int64_t nPrev = Byte(ex.m_prevColorModifier, i), nCur = Byte(m_colorModifier, i);
    // Each channel moves on its own: from 100 to 40, after 250 of 1000, it is 100 - 60 * 250 /
    // 1000 = 85.
    uColor |= (uint32_t(nPrev + (nCur - nPrev) * nElapsed / ex.m_timeColorModifierDelta) & 0xff) << (8 * i);
  }
  return uColor;
}

int32_t GameObject::GetOpacityAt(int32_t t) const
{
  const GameObjectEx& ex = *m_pEx;
  int32_t nCurrent = int32_t(Byte(m_colorModifier, 3));
  // Zero durations end here as well, which keeps the division below from dividing by zero.
  if (!Running(t, ex.m_timeOpacity, ex.m_timeOpacityDelta))
    return nCurrent;
  // Before the start the straight line goes on below the start value.
  int64_t nPrev = Byte(ex.m_prevColorModifier, 3);
  return int32_t(nPrev + (int64_t(t) - ex.m_timeOpacity) * (nCurrent - nPrev) / ex.m_timeOpacityDelta);
}

// Multiplies the opacity by the view's percentage and then by both values of each ancestor: 50
// under a parent at 50, with views at 100, gives 25. The view index is held to 0 or 1.
int32_t GameObject::GetEffectiveOpacity(int32_t nView, int32_t t) const
{
  nView = std::clamp(nView, 0, 1);
  int64_t nValue = int64_t(GetOpacityAt(t)) * m_viewOpacity[nView] / 100;
  for (const GameObject* p = m_pEx->m_pParent; p; p = p->m_pEx->m_pParent)
    nValue = (nValue * p->GetOpacityAt(t) / 100) * p->m_viewOpacity[nView] / 100;
  return int32_t(uint8_t(nValue));
}

void GameObject::SetOpacity(uint8_t uOpacity, int32_t nStart, int32_t nDuration)
{
  if (nDuration != 0) {
    // The opacity at the start time becomes the value to fade from, so a new fade takes over from
    // a running one without a jump. It must be read before the target below is replaced.
    uint32_t uNow = uint32_t(GetOpacityAt(nStart)) << 24;
    if (GetEx()) {
      m_pEx->m_prevColorModifier = uNow | (m_colorModifier & 0xffffff);
      m_pEx->m_timeOpacity = nStart;
      m_pEx->m_timeOpacityDelta = nDuration;
    }
  }
  // Opacity and colour share one word, so the colour bits are carried over.
  m_colorModifier = (m_colorModifier & 0xffffff) | uint32_t(uOpacity) << 24;
  UpdateFadeFlag();
  SetFlags(gofDirtyVisuals);
}

void GameObject::SetColorModifier(uint32_t uColor, int32_t nStart, int32_t nDuration)
{
  if (nDuration != 0) {
    // As in SetOpacity, the colour at the start is read while the old fade and target are still in
    // place.
    uint32_t uNow = GetColorModifier(nStart) & 0xffffff;
    if (GetEx()) {
      m_pEx->m_prevColorModifier = uNow | (m_colorModifier & 0xff000000);
      m_pEx->m_timeColorModifier = nStart;
      m_pEx->m_timeColorModifierDelta = nDuration;
    }
  }
  m_colorModifier = (m_colorModifier & 0xff000000) | (uColor & 0xffffff);
  UpdateFadeFlag();
  // A placed object with a billboard also reports its position to the map, since its colour has
  // changed there.
  if ((m_enumFlags & efHasBillboard) && m_pos != InvalidPos)
    if (IMap* pMap = GetRealmMap())
      pMap->NoteBillboardChange(m_pos);
  SetFlags(gofDirtyVisuals);
}

int32_t GameObject::GetAlphaRef() const
{
  if (!m_pEx)
    return 0;
  const uint32_t* pWords = m_pEx->m_packed;
  int32_t nEnd = int32_t(pWords[kAlphaRefEnd]), nStart = int32_t(pWords[kAlphaRefStart]);
  int32_t nTarget = int32_t(pWords[kAlphaRefTarget]), nFrom = int32_t(pWords[kAlphaRefStartValue]);
  int32_t nNow = GetTime();
  // Returning the target when end and start are equal also guards the division below. While
  // running, from 0 to 200 between 1000 and 2000, the value at 1250 is 50.
  if (nEnd <= nNow || nEnd == nStart)
    return nTarget;
  return int32_t(uint8_t(nFrom + int64_t(nTarget - nFrom) * (int64_t(nNow) - nStart) / (int64_t(nEnd) - nStart)));
}

void GameObject::SetAlphaRef(uint8_t uValue, int32_t nDuration)
{
  // The default value needs no record of its own.
  if (!OwnsEx() && uValue == 0 && nDuration == 0)
    return;
  if (!GetEx())
    return;
  uint32_t* pWords = m_pEx->m_packed;
  if (nDuration != 0) {
    int32_t nNow = GetTime();
    // GetAlphaRef works from the same four words, so the value now shown must be saved before the
    // others are overwritten.
    pWords[kAlphaRefStartValue] = uint32_t(GetAlphaRef());
    pWords[kAlphaRefEnd] = uint32_t(Corvel::WrapAdd(nNow, nDuration));
    pWords[kAlphaRefStart] = uint32_t(nNow);
    pWords[kAlphaRefTarget] = uValue;
    UpdateFadeFlag();
    return;
  }
  // An end of 0 is what UpdateFadeFlag reads as no alpha fade.
  pWords[kAlphaRefEnd] = 0;
  pWords[kAlphaRefTarget] = uValue;
  SetFlags(gofDirtyVisuals);
}

// Works from the stored durations and the alpha end word, not from the time, so it has to run
// after these are written. The alpha word counts just for classes that have cfAlphaRefAnim.
void GameObject::UpdateFadeFlag()
{
  const GameObjectEx& ex = *m_pEx;
  bool bAlphaAnim = m_pClass && (m_pClass->m_uClassFlags & cfAlphaRefAnim) && ex.m_packed[kAlphaRefEnd] != 0;
  if (ex.m_timeColorModifierDelta == 0 && ex.m_timeOpacityDelta == 0 && !bAlphaAnim)
    ClearFlags(gofFading);
  else
    SetFlags(gofFading);
}

// An object without a parent is its own root.
const GameObject* GameObject::GetRoot() const
{
  const GameObject* p = this;
  while (p->m_pEx->m_pParent)
    p = p->m_pEx->m_pParent;
  return p;
}

// An attached object moves with its hierarchy, so the root's interpolation is the one measured, as
// for the angle and axis below.
int32_t GameObject::GetTimeToPosInterpolationEnd() const
{
  const GameObject* pRoot = GetRoot();
  return TimeLeft(*pRoot, pRoot->m_pEx->m_timePos, pRoot->m_pEx->m_timePosDelta);
}

int32_t GameObject::GetTimeToAngleInterpolationEnd() const
{
  const GameObject* pRoot = GetRoot();
  return TimeLeft(*pRoot, pRoot->m_pEx->m_timeAngle, pRoot->m_pEx->m_timeAngleDelta);
}

int32_t GameObject::GetTimeToAxisInterpolationEnd() const
{
  const GameObject* pRoot = GetRoot();
  return TimeLeft(*pRoot, pRoot->m_pEx->m_timeAxis, pRoot->m_pEx->m_timeAxisDelta);
}

// Gives a point in time, where the functions above give time left. Ends of 1500, 2200 and 900 at
// time 1000 give 2200; with none running it is 0, which MoveAttached takes as no time remaining.
int32_t GameObject::GetLatestInterpolationEnd() const
{
  const GameObject* pRoot = GetRoot();
  const GameObjectEx& ex = *pRoot->m_pEx;
  int64_t nNow = pRoot->GetTime(), nLatest = 0;
  const int32_t periods[3][2] = {{ex.m_timePos, ex.m_timePosDelta},
                                 {ex.m_timeAngle, ex.m_timeAngleDelta},
                                 {ex.m_timeAxis, ex.m_timeAxisDelta}};
  for (const auto& period : periods) {
    int64_t nEnd = int64_t(period[0]) + period[1];
    // Finished interpolations and those without a length are passed over.
    if (period[1] > 0 && nEnd > nLatest && nEnd > nNow)
      nLatest = nEnd;
  }
  return int32_t(nLatest);
}

int32_t GetFadeGroupPercent(int32_t nGroup)
{
  // An unknown group reads as 100 percent, unlike an unfilled one, which reads as 0.
  return IsFadeGroup(nGroup) ? s_FadeGroups[nGroup].nPercent : 100;
}

void SetFadeGroupPercent(int32_t nGroup, int32_t nPercent)
{
  if (IsFadeGroup(nGroup))
    s_FadeGroups[nGroup].nPercent = nPercent;
}

void GetFadeGroupDistances(int32_t nGroup, int32_t out[3])
{
  // All three values are written even for an unknown group, so the caller's array holds no
  // leftovers.
  for (int i = 0; i < 3; ++i)
    out[i] = IsFadeGroup(nGroup) ? s_FadeGroups[nGroup].distances[i] : 0;
}

void SetFadeGroupDistances(int32_t nGroup, const int32_t distances[3])
{
  if (IsFadeGroup(nGroup))
    std::copy(distances, distances + 3, s_FadeGroups[nGroup].distances);
}

} // namespace Pelgin
