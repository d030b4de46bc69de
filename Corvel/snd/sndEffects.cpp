// The reverb and the compressor of the mixer's groups.
#include "Corvel/snd/sndEffects.h"

#include <algorithm>
#include <cmath>

namespace Corvel {

namespace {

// Comb and all-pass lengths at 44.1 kHz; the right side's are longer by kSpread.
const int s_anCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int s_anAllPasses[4] = {556, 441, 341, 225};
constexpr int kSpread = 23;
// ProcessSide adds its eight comb outputs without dividing, so the signal entering them is scaled
// down by this first.
constexpr float kInputGain = 0.015f;
constexpr float kWetScale = 3.0f;
// Must cover the upper ends of both delay ranges below, 0.3 s + 0.1 s; a longer delay would make
// Process read the wrong place in its ring.
constexpr float kMaxPreDelay = 0.4f; // s: reflections delay and reverb delay at their largest

struct Range
{
  float fMin, fMax;
};
// Rows follow the order of ReverbParam. The lower bounds of decay time and HF ratio stay above
// zero because Update divides by both.
const Range s_Ranges[kReverbParamCount] = {
    {-10000, 0}, {-10000, 0},  {-10000, 0}, {0.1f, 20}, {0.1f, 2},  {-10000, 1000}, {0, 0.3f},
    {-10000, 2000}, {0, 0.1f}, {0, 100},    {0, 100},   {20, 20000}, {-10000, 0},   {20, 1000},
};
// The constructor copies these without clamping, so each has to lie within its range above.
const float s_afDefaults[kReverbParamCount] = {0, 0, 0, 1.0f, 0.5f, -10000, 0.02f, 0, 0.04f, 100, 100, 5000, 0, 250};

// The share of the distance to the input that a one-pole low-pass covers per sample: 5000 Hz at
// 44100 Hz gives about 0.51.
float OnePoleCoef(float fCutoff, int nRate)
{
  return 1.0f - std::exp(-2.0f * 3.14159265f * fCutoff / float(nRate));
}

} // namespace

// -2000 mB gives 0.1 and -10000 mB gives 0.00001, so the lowest level is very faint but not zero.
float MillibelsToGain(float fMillibels)
{
  return std::pow(10.0f, fMillibels / 2000.0f);
}

CReverb::CReverb(int nRate) : m_nRate(nRate)
{
  float fScale = float(nRate) / 44100.0f;
  for (int s = 0; s < 2; ++s) {
    // One sample more than the longest delay, since Update takes size - 1 as the length: at 44.1
    // kHz the first comb gets 1117 samples on the left and 1140 on the right.
    for (int i = 0; i < 8; ++i)
      m_Combs[s][i].line.buffer.assign(size_t(float(s_anCombs[i] + s * kSpread) * fScale) + 1, 0.0f);
    for (int i = 0; i < 4; ++i)
      m_AllPasses[s][i].line.buffer.assign(size_t(float(s_anAllPasses[i] + s * kSpread) * fScale) + 1, 0.0f);
  }
  m_PreDelay.buffer.assign(size_t(kMaxPreDelay * float(nRate)) + 2, 0.0f);
  std::copy(std::begin(s_afDefaults), std::end(s_afDefaults), m_afParams);
  Update();
}

void CReverb::SetParam(int nIndex, float fValue)
{
  // Clamping would let a NaN through, and it would then stay in the feedback loops, so non-finite
  // values are dropped here.
  if (nIndex < 0 || nIndex >= kReverbParamCount || !std::isfinite(fValue))
    return;
  m_afParams[nIndex] = std::clamp(fValue, s_Ranges[nIndex].fMin, s_Ranges[nIndex].fMax);
  Update();
}

// Derives all gains, delays and filter lengths from the parameters. The buffers keep their
// samples, so a sounding tail goes on through a change.
void CReverb::Update()
{
  const float* p = m_afParams;
  float fRoom = MillibelsToGain(p[kReverbRoom]);
  m_fDry = MillibelsToGain(p[kReverbDryLevel]);
  m_fEarly = fRoom * MillibelsToGain(p[kReverbReflectionsLevel]);
  m_fLate = fRoom * MillibelsToGain(p[kReverbLevel]) * kWetScale;
  m_fAllPass = 0.5f * p[kReverbDiffusion] / 100.0f;
  m_fHFGain = MillibelsToGain(p[kReverbRoomHF]);
  m_fHFCoef = OnePoleCoef(p[kReverbHFReference], m_nRate);
  m_fLFGain = MillibelsToGain(p[kReverbRoomLF]);
  m_fLFCoef = OnePoleCoef(p[kReverbLFReference], m_nRate);
  m_nEarlyDelay = int(p[kReverbReflectionsDelay] * float(m_nRate));
  m_nLateDelay = int(p[kReverbDelay] * float(m_nRate));
  // Denser rooms have longer combs, down to half their length.
  float fDensity = 0.5f + 0.5f * p[kReverbDensity] / 100.0f;
  float fDecaySamples = p[kReverbDecayTime] * float(m_nRate);
  for (Comb (&side)[8] : m_Combs)
    for (Comb& comb : side) {
      // The first left comb at 44.1 kHz runs 1116 samples at density 100 and 558 at density 0.
      comb.nLength = std::max(1, int(float(comb.line.buffer.size() - 1) * fDensity));
      // A shorter comb can leave the position past its new end, and ProcessSide wraps on equality
      // alone, so it would run out of the buffer.
      comb.line.nAt %= comb.nLength;
      // The gain per pass that yields -60 dB after the decay time: 1116 samples, 1 s and 44.1 kHz
      // give about 0.84.
      comb.fFeedback = std::pow(10.0f, -3.0f * float(comb.nLength) / fDecaySamples);
      float fRatio = std::min(p[kReverbDecayHFRatio], 1.0f);
      float r = std::pow(10.0f, -3.0f * float(comb.nLength) / (fDecaySamples * fRatio)) / comb.fFeedback;
      // Solves (1 - d) / (1 + d) = r, the low-pass gain at the highest frequency. Ratio 0.5 in the
      // case above gives r = 0.84 and d = 0.087; ratios from 1 up give no damping.
      comb.fDamp = std::clamp((1.0f - r) / (1.0f + r), 0.0f, 0.95f);
    }
  for (AllPass (&side)[4] : m_AllPasses)
    for (AllPass& pass : side)
      pass.nLength = int(pass.line.buffer.size() - 1);
}

// Makes one output sample: the combs run in parallel on the same input, then the all-passes in
// series on their sum.
float CReverb::ProcessSide(float fIn, Comb* pCombs, AllPass* pAllPasses)
{
  float fOut = 0.0f;
  for (int i = 0; i < 8; ++i) {
    Comb& c = pCombs[i];
    float fDelayed = c.line.buffer[size_t(c.line.nAt)];
    // The low-pass sits inside the feedback loop, so high frequencies lose more on each pass.
    c.fStore = fDelayed * (1.0f - c.fDamp) + c.fStore * c.fDamp;
    c.line.buffer[size_t(c.line.nAt)] = fIn + c.fStore * c.fFeedback;
    c.line.nAt = c.line.nAt + 1 == c.nLength ? 0 : c.line.nAt + 1;
    fOut += fDelayed;
  }
  for (int i = 0; i < 4; ++i) {
    AllPass& a = pAllPasses[i];
    float fDelayed = a.line.buffer[size_t(a.line.nAt)];
    a.line.buffer[size_t(a.line.nAt)] = fOut + fDelayed * m_fAllPass;
    a.line.nAt = a.line.nAt + 1 == a.nLength ? 0 : a.line.nAt + 1;
    fOut = fDelayed - fOut;
  }
  return fOut;
}

void CReverb::Process(const float* pInL, const float* pInR, float* pOutL, float* pOutR, int nFrames)
{
  int nSize = int(m_PreDelay.buffer.size());
  for (int i = 0; i < nFrames; ++i) {
    float x = (pInL[i] + pInR[i]) * 0.5f;
    // Splits off the part above the reference and scales it; at 0 mB the gain is 1 and x comes
    // back unchanged.
    m_fHFState += m_fHFCoef * (x - m_fHFState);
    x = m_fHFState + m_fHFGain * (x - m_fHFState);
    m_fLFState += m_fLFCoef * (x - m_fLFState);
    x = m_fLFGain * m_fLFState + (x - m_fLFState);
    m_PreDelay.buffer[size_t(m_PreDelay.nAt)] = x;
    // Adding nSize keeps the left side of % from going negative: position 0, delay 882 and size
    // 17642 read index 16760.
    int nEarlyAt = (m_PreDelay.nAt - m_nEarlyDelay + nSize) % nSize;
    int nLateAt = (m_PreDelay.nAt - m_nEarlyDelay - m_nLateDelay + 2 * nSize) % nSize;
    m_PreDelay.nAt = (m_PreDelay.nAt + 1) % nSize;
    float fEarly = m_PreDelay.buffer[size_t(nEarlyAt)] * m_fEarly;
    float fLate = m_PreDelay.buffer[size_t(nLateAt)] * kInputGain;
    pOutL[i] += m_fDry * pInL[i] + fEarly + m_fLate * ProcessSide(fLate, m_Combs[0], m_AllPasses[0]);
    pOutR[i] += m_fDry * pInR[i] + fEarly + m_fLate * ProcessSide(fLate, m_Combs[1], m_AllPasses[1]);
  }
}

CCompressor::CCompressor(int nRate) : m_nRate(nRate)
{
  const float afDefaults[4] = {0.0f, 50.0f, 50.0f, 0.0f};
  SetParams(afDefaults);
}

void CCompressor::SetParams(const float* pParams)
{
  // The share of the old envelope kept per sample: 50 ms at 44.1 kHz gives about 0.99955. Zero,
  // negative or non-finite times give 0, so the envelope jumps straight to the level.
  auto smoothing = [this](float fMs) {
    return fMs > 0.0f && std::isfinite(fMs) ? std::exp(-1000.0f / (fMs * float(m_nRate))) : 0.0f;
  };
  m_fThreshold = std::isfinite(pParams[0]) ? std::clamp(pParams[0], -60.0f, 0.0f) : 0.0f;
  m_fAttack = smoothing(pParams[1]);
  m_fRelease = smoothing(pParams[2]);
  m_fMakeup = std::isfinite(pParams[3]) ? std::pow(10.0f, std::clamp(pParams[3], 0.0f, 30.0f) / 20.0f) : 1.0f;
}

void CCompressor::Process(float* pL, float* pR, int nFrames)
{
  float fThreshold = std::pow(10.0f, m_fThreshold / 20.0f);
  for (int i = 0; i < nFrames; ++i) {
    float fLevel = std::max(std::fabs(pL[i]), std::fabs(pR[i]));
    float fCoef = fLevel > m_fEnvelope ? m_fAttack : m_fRelease;
    m_fEnvelope = fLevel + fCoef * (m_fEnvelope - fLevel);
    // With the threshold at 0.1 and the envelope at 1.0 the factor is 10^-0.75, about 0.18: 20 dB
    // above the threshold becomes 5 dB.
    float fGain = m_fMakeup;
    if (m_fEnvelope > fThreshold) // above it the level grows by 1/kRatio of its dB
      fGain *= std::pow(m_fEnvelope / fThreshold, 1.0f / kRatio - 1.0f);
    pL[i] *= fGain;
    pR[i] *= fGain;
  }
}

} // namespace Corvel
