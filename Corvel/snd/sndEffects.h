// The two effects of the mixer's groups: a reverb of eight damped comb
// filters and four all-pass filters per side (with early reflections and a
// pre-delay) taking the environmental reverb parameters, and a compressor.
// Both are set and run on the audio callback's thread and never allocate
// after construction.
#pragma once

#include <cstdint>
#include <vector>

namespace Corvel {

// Reverb parameters, in the order the group's effect takes them.
enum ReverbParam : int {
  kReverbDryLevel,        // mB
  kReverbRoom,            // mB, the level of all reverberation
  kReverbRoomHF,          // mB, its level at the high reference
  kReverbDecayTime,       // s, the late reverberation falls by 60 dB over this time
  kReverbDecayHFRatio,    // high-frequency decay time over the decay time
  kReverbReflectionsLevel,// mB, early reflections relative to Room
  kReverbReflectionsDelay,// s
  kReverbLevel,           // mB, late reverberation relative to Room
  kReverbDelay,           // s, late reverberation after the early reflections
  kReverbDiffusion,       // %
  kReverbDensity,         // %
  kReverbHFReference,     // Hz
  kReverbRoomLF,          // mB, its level at the low reference
  kReverbLFReference,     // Hz
  kReverbParamCount
};

class CReverb
{
public:
  explicit CReverb(int nRate);
  // Stores one parameter (clamped to its range) and recomputes the filters.
  void SetParam(int nIndex, float fValue);
  float GetParam(int nIndex) const { return m_afParams[nIndex]; }
  // Adds the dry and the reverberated input to the outputs.
  void Process(const float* pInL, const float* pInR, float* pOutL, float* pOutR, int nFrames);

private:
  struct Delay
  {
    std::vector<float> buffer;
    int nAt = 0;
  };
  struct Comb
  {
    Delay line;
    int nLength = 0;
    float fFeedback = 0.0f;
    float fDamp = 0.0f;
    float fStore = 0.0f;
  };
  struct AllPass
  {
    Delay line;
    int nLength = 0;
  };

  void Update();
  float ProcessSide(float fIn, Comb* pCombs, AllPass* pAllPasses);

  int m_nRate;
  float m_afParams[kReverbParamCount];
  Comb m_Combs[2][8];
  AllPass m_AllPasses[2][4];
  Delay m_PreDelay;
  int m_nEarlyDelay = 0;  // frames
  int m_nLateDelay = 0;   // frames
  float m_fDry = 1.0f, m_fEarly = 0.0f, m_fLate = 0.0f, m_fAllPass = 0.5f;
  float m_fHFCoef = 0.0f, m_fHFGain = 1.0f, m_fLFCoef = 0.0f, m_fLFGain = 1.0f;
  float m_fHFState = 0.0f, m_fLFState = 0.0f;
};

// A feed-forward compressor with a fixed ratio of 4:1 above its threshold,
// following the louder side's peak with its attack and release times.
class CCompressor
{
public:
  static constexpr float kRatio = 4.0f;

  explicit CCompressor(int nRate);
  // Threshold (dB), attack (ms), release (ms), gain makeup (dB).
  void SetParams(const float* pParams);
  void Process(float* pL, float* pR, int nFrames);

private:
  int m_nRate;
  float m_fThreshold = 0.0f; // dB
  float m_fAttack = 0.0f;    // per-sample smoothing of a rising level
  float m_fRelease = 0.0f;   // per-sample smoothing of a falling level
  float m_fMakeup = 1.0f;    // linear
  float m_fEnvelope = 0.0f;  // linear peak level
};

// Millibels to a linear gain: 10^(mB / 2000).
float MillibelsToGain(float fMillibels);

} // namespace Corvel
