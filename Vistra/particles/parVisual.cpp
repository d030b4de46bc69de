// Size, colour, opacity, spin and texture frames over a particle's life.
#include "Vistra/particles/parVisual.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crText.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;
// The largest value of the 12-bit hue field. ColorAt gives it to blended colours without
// saturation, whose hue has no meaning.
constexpr int32_t kGreyHue = 4095;

bool ShowsOverdraw()
{
  // While this is on, Colorize leaves uColor alone and FadeInOut forces full alpha.
  return Pelgin::Var::vistra::ParticlesShowOverdraw != 0;
}

uint32_t PackHSV(int32_t h, int32_t s, int32_t v)
{
  // Hue takes the top 12 bits, saturation and value 10 each. Nothing is masked, so a part too
  // large for its field would spill into its neighbour.
  return uint32_t(h) << 20 | uint32_t(s) << 10 | uint32_t(v);
}

// A packed HSV as ARGB, keeping the particle's alpha.
uint32_t WithAlpha(uint32_t uHSV, uint32_t uOld)
{
  return Corvel::HSVToRGB(uHSV) | (uOld & kAlphaMask);
}

// The emitter's frame grid; a side read as 0 or less counts as 1.
void FrameGrid(Behavior* pEmitter, int32_t& nColumns, int32_t& nRows)
{
  const RenderSettings* pSettings = pEmitter ? pEmitter->GetRenderSettings() : nullptr;
  nColumns = pSettings && pSettings->nFrameColumns > 0 ? pSettings->nFrameColumns : 1;
  nRows = pSettings && pSettings->nFrameRows > 0 ? pSettings->nFrameRows : 1;
}

void SetFrame(Particle& p, int32_t nColumn, int32_t nRow)
{
  p.nFrameColumn = int8_t(nColumn);
  p.nFrameRow = int8_t(nRow);
}

void SetFrameIndex(Particle& p, int32_t nFrame, int32_t nColumns)
{
  // Frames run row by row: frame 5 in a grid of 4 columns is column 1, row 1. nColumns must not be
  // zero, which FrameGrid ensures.
  SetFrame(p, nFrame % nColumns, nFrame / nColumns);
}

} // namespace

int32_t AnimModeOf(const char* pName)
{
  static const Corvel::StrID s_Cycle("Cycle"), s_PingPong("Ping-Pong"), s_CycleOnce("Cycle Once");
  Corvel::StrID name(pName);
  if (name == s_Cycle)
    return kAnimCycle;
  if (name == s_PingPong)
    return kAnimPingPong;
  return name == s_CycleOnce ? kAnimCycleOnce : kAnimRandom;
}

// Up through 0..T-1, then down through T-1..0: each end frame shows twice.
int32_t PingPongFrame(uint32_t n, int32_t nFrames)
{
  // With 4 frames the period is 8: n = 3 and n = 4 both give frame 3, n = 7 and n = 8 both give
  // frame 0.
  uint32_t uPeriod = 2u * uint32_t(nFrames);
  int32_t m = int32_t(n % uPeriod);
  return m < nFrames ? m : 2 * nFrames - 1 - m;
}

void Resize::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  // A source of another type still passes on its base part; the fields below then stay as they
  // were.
  const Resize* pSrc = dynamic_cast<const Resize*>(&src);
  if (!pSrc)
    return;
  for (int32_t i = 0; i < 2; ++i) {
    afStartMin[i] = pSrc->afStartMin[i];
    afStartMax[i] = pSrc->afStartMax[i];
    afMiddle[i] = pSrc->afMiddle[i];
    afEnd[i] = pSrc->afEnd[i];
    afMiddlePoint[i] = pSrc->afMiddlePoint[i];
  }
  m_bNonSquare = pSrc->m_bNonSquare;
}

void Resize::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  static const char* const s_apKeys[2][5] = {
      {"start_size_min", "start_size_max", "mid_size", "mid_point", "end_size"},
      {"start_size2_min", "start_size2_max", "mid_size2", "mid_point2", "end_size2"}};
  for (int32_t i = 0; i < 2; ++i) {
    Script::ReadScaled(key, s_apKeys[i][0], 0.001f, afStartMin[i]);
    Script::ReadScaled(key, s_apKeys[i][1], 0.001f, afStartMax[i]);
    Script::ReadScaled(key, s_apKeys[i][2], 0.001f, afMiddle[i]);
    Script::ReadScaled(key, s_apKeys[i][3], 0.001f, afMiddlePoint[i]);
    Script::ReadScaled(key, s_apKeys[i][4], 0.001f, afEnd[i]);
  }
  Script::ReadBool(key, "non_square_size", m_bNonSquare);
}

void Resize::Prepare()
{
  // A negative point is left alone, as -1 means no middle. Others are kept off both ends of the
  // life so that each half of the curve has some length.
  for (float& f : afMiddlePoint)
    if (f >= 0.0f)
      f = std::clamp(f, 0.01f, 0.99f);
}

void Resize::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  float s = RandomUniform(afStartMin[0], afStartMax[0]);
  float s2 = m_bNonSquare ? RandomUniform(afStartMin[1], afStartMax[1]) : s;
  // The birth size is kept apart from the current one because SizeAt works out each later size
  // from it, not from the previous step.
  p.afSize[0] = p.afBirthSize[0] = s;
  p.afSize[1] = p.afBirthSize[1] = s2;
}

// Start to end over the life, or start to middle before the middle step
// and middle to end from it on.
float Resize::SizeAt(const Particle& p, int32_t i) const
{
  float fStart = p.afBirthSize[i];
  int32_t nLife = p.nLifetime, nAge = p.nAge;
  if (afMiddlePoint[i] == -1.0f)
    return nLife == 0 ? fStart : fStart + (afEnd[i] - fStart) * float(nAge) / float(nLife);
  int32_t m = int32_t(float(nLife) * afMiddlePoint[i]);
  // Keeping m off 0 and off nLife protects both divisions below. A life of one step ends up with m
  // = 0, and then age 0 already takes the second half.
  if (m == 0)
    m = 1;
  if (m == nLife)
    m = nLife - 1;
  // With a life of 100, a middle point of 0.25 and sizes 1, 3 and 2, m is 25: age 10 gives 1 + 2 *
  // 10 / 25 = 1.8, and age 50 gives 3 - 25 / 75, about 2.67.
  if (nAge < m)
    return fStart + (afMiddle[i] - fStart) * float(nAge) / float(m);
  if (nLife == 0)
    return afMiddle[i];
  return afMiddle[i] + (afEnd[i] - afMiddle[i]) * float(nAge - m) / float(nLife - m);
}

void Resize::UpdateParticle(Particle& p, RenderObj& system)
{
  p.afSize[0] = SizeAt(p, 0);
  p.afSize[1] = m_bNonSquare ? SizeAt(p, 1) : p.afSize[0];
  // Rain overrides the height curve just computed with the minimum start height times the slant,
  // and sets the angle outright. Square sizes skip this.
  if (m_bNonSquare && system.IsRain()) {
    const RainState& rain = GetRainState();
    p.fAngle = float(rain.nAngle);
    p.afSize[1] = afStartMin[1] * rain.fSlant;
  }
}

void Colorize::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const Colorize* pSrc = dynamic_cast<const Colorize*>(&src);
  if (!pSrc)
    return;
  for (int32_t i = 0; i < kSlots; ++i) {
    m_aColor[i] = pSrc->m_aColor[i];
    // Atomics cannot be copied as a whole, so each is loaded by itself. The copy has its colours
    // already split.
    m_anHue[i] = pSrc->m_anHue[i].load();
    m_anSat[i] = pSrc->m_anSat[i].load();
    m_anValue[i] = pSrc->m_anValue[i].load();
  }
  m_nType = pSrc->m_nType;
  m_fMiddle = pSrc->m_fMiddle;
}

void Colorize::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  static const char* const s_apKeys[kSlots] = {"start_color_min", "start_color_max", "mid_color", "end_color"};
  for (int32_t i = 0; i < kSlots; ++i)
    Script::ReadDynamicUnsigned(key, s_apKeys[i], m_aColor[i]);
  Script::ReadScaled(key, "middle_pos", 0.001f, m_fMiddle);
  std::string type;
  if (!Script::ReadString(key, "type", type))
    return;
  static const char* const s_apTypes[] = {"Start color only", "Interpolate to end", "Interpolate through mid"};
  for (int32_t i = 0; i < 3; ++i)
    if (type == s_apTypes[i]) {
      // The names stand in the order of the Type values, so the index is the type.
      m_nType = i;
      return;
    }
  m_nType = kStartOnly;
  CR_PRINT_ERROR(Corvel::g_chDebug, "Unsupported colorization type %s specified in particle system %s", type.c_str(),
                 pSystem);
}

void Colorize::SplitColors()
{
  for (int32_t i = 0; i < kSlots; ++i) {
    uint32_t uHSV = Corvel::RGBToHSV(uint32_t(m_aColor[i].Get()) & 0x00FFFFFFu);
    // The parts are stored one by one with no order between them, so a particle update running at
    // the same time may mix old and new parts of a colour.
    m_anHue[i].store(int32_t(uHSV >> 20), std::memory_order_relaxed);
    m_anSat[i].store(int32_t((uHSV >> 10) & 0x3FF), std::memory_order_relaxed);
    m_anValue[i].store(int32_t(uHSV & 0x3FF), std::memory_order_relaxed);
  }
}

bool Colorize::ValidateParams()
{
  bool bStatic = Behavior::ValidateParams();
  bool bDynamic = false;
  for (DynamicInt& color : m_aColor) {
    // All colours are refreshed before SplitColors reads them. A single dynamic colour is enough
    // to make the result false.
    color.Refresh(GetParamSource());
    bDynamic |= color.IsDynamic();
  }
  SplitColors();
  return bStatic && !bDynamic;
}

namespace {

// lo + ((hi - lo) * R >> 20) in unsigned 32-bit arithmetic, masked to the field.
int32_t DrawComponent(const std::atomic<int32_t>& lo, const std::atomic<int32_t>& hi, uint32_t uMask)
{
  uint32_t uLo = uint32_t(lo.load(std::memory_order_relaxed)), uHi = uint32_t(hi.load(std::memory_order_relaxed));
  // The wrap makes a high end below the low one work too. For lo 600, hi 100 and a draw of 524288
  // the shifted product is 3846, and (600 + 3846) & 0x3FF is 350, halfway between them. This holds
  // because both masks cover a range that divides 4096.
  uint32_t uSpread = ((uHi - uLo) * uint32_t(Random20())) >> 20;
  return int32_t((uLo + uSpread) & uMask);
}

int32_t Component(float f, int32_t nMax)
{
  return std::clamp(int32_t(f), 0, nMax);
}

} // namespace

void Colorize::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  // Each part has its own draw, so a birth colour can mix, say, the hue of one end with the
  // saturation of the other.
  int32_t v = DrawComponent(m_anValue[kStartMin], m_anValue[kStartMax], 0x3FF);
  int32_t s = DrawComponent(m_anSat[kStartMin], m_anSat[kStartMax], 0x3FF);
  int32_t h = DrawComponent(m_anHue[kStartMin], m_anHue[kStartMax], 0xFFF);
  // Stored even while overdraw is shown, because ColorAt takes it as the start colour for the rest
  // of the life.
  p.uColorKey = PackHSV(h, s, v);
  if (!ShowsOverdraw())
    p.uColor = WithAlpha(p.uColorKey, p.uColor);
}

uint32_t Colorize::ColorAt(const Particle& p) const
{
  int32_t aStart[3] = {int32_t(p.uColorKey >> 20), int32_t((p.uColorKey >> 10) & 0x3FF),
                       int32_t(p.uColorKey & 0x3FF)};
  if (p.nLifetime == 0 || m_nType == kStartOnly)
    return p.uColorKey;
  const std::atomic<int32_t>* apParts[3] = {m_anHue, m_anSat, m_anValue};
  int32_t aOut[3] = {};
  float fLife = float(p.nLifetime), fAge = float(p.nAge);
  if (m_nType == kToEnd) {
    float f = fAge / fLife;
    int32_t dH = apParts[0][kEnd].load(std::memory_order_relaxed) - aStart[0];
    // Hue is a circle of 1020 here, and a forward distance of 512 or more is turned backwards:
    // from 100 to 900 it becomes 800 - 1020 = -220, so halfway gives -110 + 100 + 1020 = 1010. The
    // added 1020 keeps the remainder from going negative.
    if (dH >= 512)
      dH -= 1020;
    aOut[0] = int32_t(f * float(dH) + float(aStart[0]) + 1020.0f) % 1020;
    for (int32_t c = 1; c < 3; ++c)
      aOut[c] = Component(f * float(apParts[c][kEnd].load(std::memory_order_relaxed) - aStart[c]) + float(aStart[c]),
                          1020);
  } else {
    float m = m_fMiddle;
    // With a life of 100, m = 0.4 and parts 200, 600 and 300, age 20 gives about 400 and age 70
    // about 450. A middle of 0 never enters the first half, so nothing is divided by it. Hue is
    // blended as a plain number here, not round the circle.
    bool bFirst = fLife * m > fAge;
    for (int32_t c = 0; c < 3; ++c) {
      float fMid = float(apParts[c][kMiddle].load(std::memory_order_relaxed));
      float fEnd = float(apParts[c][kEnd].load(std::memory_order_relaxed));
      if (bFirst)
        aOut[c] = Component(fAge / fLife * (fMid - float(aStart[c])) / m + float(aStart[c]), 1023);
      else
        aOut[c] = m < 1.0f ? Component((fAge - fLife * m) / fLife * (fEnd - fMid) / (1.0f - m) + fMid, 1023)
                           : Component(fMid, 1023);
    }
  }
  if (aOut[1] == 0)
    aOut[0] = kGreyHue;
  return PackHSV(aOut[0], aOut[1], aOut[2]);
}

void Colorize::UpdateParticle(Particle& p, RenderObj&)
{
  // The old alpha is kept, so FadeInOut's result survives whichever of the two runs first.
  if (!ShowsOverdraw())
    p.uColor = WithAlpha(ColorAt(p), p.uColor);
}

void FadeInOut::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const FadeInOut* pSrc = dynamic_cast<const FadeInOut*>(&src);
  if (!pSrc)
    return;
  m_fFadeInTime = pSrc->m_fFadeInTime;
  m_fFadeOutTime = pSrc->m_fFadeOutTime;
  m_nFadeInSteps = pSrc->m_nFadeInSteps;
  m_nFadeOutSteps = pSrc->m_nFadeOutSteps;
  m_nTotalSteps = pSrc->m_nTotalSteps;
  m_nFadeInAlpha = pSrc->m_nFadeInAlpha;
  m_nFadeOutAlpha = pSrc->m_nFadeOutAlpha;
  m_nAlphaDifference = pSrc->m_nAlphaDifference;
}

void FadeInOut::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadScaled(key, "fade_in_time", 0.001f, m_fFadeInTime);
  Script::ReadScaled(key, "fade_out_time", 0.001f, m_fFadeOutTime);
  Script::ReadInt(key, "fade_in_alpha", m_nFadeInAlpha);
  Script::ReadInt(key, "fade_out_alpha", m_nFadeOutAlpha);
}

// Fades count in steps of "vistra.ParticlesFPS", not of the system's rate.
void FadeInOut::Prepare()
{
  m_fFadeInTime = std::max(m_fFadeInTime, 0.0f);
  m_fFadeOutTime = std::max(m_fFadeOutTime, 0.0f);
  float fFps = float(int32_t(Pelgin::Var::vistra::ParticlesFPS));
  // Steps are cut to whole numbers: 0.25 s at 30 steps a second gives 7.
  m_nFadeInSteps = int32_t(fFps * m_fFadeInTime);
  m_nFadeOutSteps = int32_t(fFps * m_fFadeOutTime);
  m_nTotalSteps = m_nFadeInSteps + m_nFadeOutSteps;
  m_nAlphaDifference = m_nFadeOutAlpha - m_nFadeInAlpha;
}

void FadeInOut::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  // A particle that fades in is born with alpha 0; with no fade-in steps it starts at the fade-in
  // alpha at once.
  p.uColor &= ~kAlphaMask;
  if (m_nFadeInSteps == 0)
    p.uColor |= uint32_t(std::clamp(m_nFadeInAlpha, 0, 255)) << 24;
}

// With 10 steps in, 20 out, alphas 200 and 100 and a life of 100, age 5 gives 100, age 45 gives
// 200 - 35 * 100 / 70 = 150, and age 90 gives 10 * 100 / 20 = 50.
int32_t FadeInOut::AlphaAt(int32_t nAge, int32_t nLife) const
{
  int32_t nIn = m_nFadeInSteps, nOut = m_nFadeOutSteps;
  if (nLife == 0)
    return m_nFadeInAlpha;
  if (nAge < nIn)
    return int32_t(int64_t(nAge) * m_nFadeInAlpha / nIn);
  // The second test keeps the divisor positive. A life no longer than both fades skips this
  // stretch, so the alpha may jump: with a life of 25 in the example above it goes from 180 at age
  // 9 to 75 at age 10.
  if (nAge <= nLife - nOut && nLife > m_nTotalSteps)
    return m_nFadeInAlpha + int32_t(int64_t(nAge - nIn) * m_nAlphaDifference / (nLife - m_nTotalSteps));
  // A fade-out of no steps on a life no longer than the fade-in.
  if (nOut == 0)
    return m_nFadeOutAlpha;
  return int32_t(int64_t(nLife - nAge) * m_nFadeOutAlpha / nOut);
}

void FadeInOut::UpdateParticle(Particle& p, RenderObj&)
{
  int32_t a = ShowsOverdraw() ? 255 : AlphaAt(p.nAge, p.nLifetime);
  p.uColor &= ~kAlphaMask;
  // An age past the lifetime can make the alpha negative; the cleared bits then stay 0.
  if (a >= 0)
    p.uColor |= uint32_t(std::min(a, 255)) << 24;
}

void Rotate::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const Rotate* pSrc = dynamic_cast<const Rotate*>(&src);
  if (!pSrc)
    return;
  m_fStartMin = pSrc->m_fStartMin;
  m_fStartMax = pSrc->m_fStartMax;
  m_fEndMin = pSrc->m_fEndMin;
  m_fEndMax = pSrc->m_fEndMax;
}

void Rotate::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadScaled(key, "start_rpm_min", 0.01f, m_fStartMin);
  Script::ReadScaled(key, "start_rpm_max", 0.01f, m_fStartMax);
  Script::ReadScaled(key, "end_rpm_min", 0.01f, m_fEndMin);
  Script::ReadScaled(key, "end_rpm_max", 0.01f, m_fEndMax);
}

// Turns per minute to degrees per second.
void Rotate::Prepare()
{
  // One turn a minute is 360 / 60 = 6 degrees a second, so a script value of 1050 becomes 10.5 and
  // then 63. The fields are scaled in place, so this must run once per reading.
  for (float* p : {&m_fStartMin, &m_fStartMax, &m_fEndMin, &m_fEndMax})
    *p *= 6.0f;
}

void Rotate::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  float fStart = RandomUniform(m_fStartMin, m_fStartMax);
  float fEnd = RandomUniform(m_fEndMin, m_fEndMax);
  // Added to the velocity the particle already has, not set in its place.
  p.fAngularVelocity += fStart;
  p.fSpinChange = fStart - fEnd;
}

void Rotate::UpdateParticle(Particle& p, RenderObj&)
{
  if (p.nLifetime != 0)
    p.fAngularVelocity += p.fSpinChange / float(p.nLifetime);
}

void TexturePickFrame::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const TexturePickFrame* pSrc = dynamic_cast<const TexturePickFrame*>(&src)) {
    m_nMode = pSrc->m_nMode;
    // A copy carries on the sequence from here until its own Prepare sets the counter back to 0.
    m_uCounter = pSrc->m_uCounter;
  }
}

void TexturePickFrame::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  std::string mode;
  if (Script::ReadString(Script::Key{pSystem, nIndex}, "anim_type", mode))
    m_nMode = AnimModeOf(mode.c_str());
}

// "Cycle Once" picks no frame: the particle keeps the emitter's first.
void TexturePickFrame::InitParticle(Particle& p, ParticleList&, Behavior* pCreator)
{
  int32_t x = 1, y = 1;
  FrameGrid(pCreator, x, y);
  int32_t nFrames = x * y;
  switch (m_nMode) {
  case kAnimRandom:
    SetFrameIndex(p, RandomRange(0, nFrames), x);
    break;
  case kAnimCycle:
    // In a grid of 4 by 2, birth 5 gets column 1, row 1, and birth 8 starts again at the first
    // frame.
    SetFrame(p, int32_t(m_uCounter % uint32_t(x)), int32_t(m_uCounter / uint32_t(x) % uint32_t(y)));
    ++m_uCounter;
    break;
  case kAnimPingPong:
    SetFrameIndex(p, PingPongFrame(m_uCounter, nFrames), x);
    ++m_uCounter;
    break;
  default:
    break;
  }
}

void TextureAnimate::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const TextureAnimate* pSrc = dynamic_cast<const TextureAnimate*>(&src)) {
    m_nMode = pSrc->m_nMode;
    m_uFps = pSrc->m_uFps;
  }
}

void TextureAnimate::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  std::string mode;
  if (Script::ReadString(key, "anim_type", mode))
    m_nMode = AnimModeOf(mode.c_str());
  Script::ReadUInt(key, "fps", m_uFps);
}

// The frame changes only on the steps where the frame count moves on.
void TextureAnimate::UpdateParticle(Particle& p, RenderObj& system)
{
  int64_t nRate = std::max(system.GetSimulFps(), 1);
  // At 10 frames a second and 30 steps a second, ages 9 and 10 both give 3 and nothing changes;
  // age 12 gives 4 after 3 and sets a new frame. The product is 64-bit so that a long life or high
  // rate does not overflow, and an fps of 0 keeps the birth frame.
  int64_t n = int64_t(p.nAge) * m_uFps / nRate;
  if (n == int64_t(p.nAge - 1) * m_uFps / nRate)
    return;
  int32_t x = 1, y = 1;
  FrameGrid(system.GetBehavior(p.nCreator), x, y);
  int32_t nFrames = x * y;
  uint32_t uFrame = uint32_t(n);
  switch (m_nMode) {
  case kAnimRandom:
    SetFrameIndex(p, RandomRange(0, nFrames), x);
    break;
  case kAnimCycleOnce:
    // Holds the last frame once the sweep is over, then shares the grid arithmetic of the plain
    // cycle.
    uFrame = uint32_t(std::min<int64_t>(n, nFrames - 1));
    [[fallthrough]];
  case kAnimCycle:
    SetFrame(p, int32_t(uFrame % uint32_t(x)), int32_t(uFrame / uint32_t(x) % uint32_t(y)));
    break;
  default:
    SetFrameIndex(p, PingPongFrame(uFrame, nFrames), x);
    break;
  }
}

} // namespace Vistra::Particles
