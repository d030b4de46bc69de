// The wind: per channel (grass, tree, water) a random gust target every few
// seconds, smoothed and fed into a damped spring stepped every 10 ms; the
// spring's position, scaled by the channel's settings, is what effects read.
#include <cstdint>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace {

struct WindChannel
{
  int64_t nGustTime = 0; // ms
  float gust[2] = {}, smooth[2] = {}, pos[2] = {}, vel[2] = {};
};

struct WindState
{
  WindChannel channels[3];
  int64_t nLastStep = 0; // ms, moves in 10-ms steps
  uint32_t uSeed = 1;
};

WindState g_Wind;

// A catch-up after a long pause would otherwise run one step per 10 ms missed.
constexpr int64_t kMaxSpringSteps = 100;

uint32_t NextRandom15()
{
  g_Wind.uSeed = g_Wind.uSeed * 214013u + 2531011u;
  return (g_Wind.uSeed >> 16) & 0x7FFF;
}

struct ChannelSettings
{
  int32_t nStrength, nPeriod, nCoefX, nCoefY;
};

ChannelSettings Settings(int nChannel)
{
  namespace v = Pelgin::Var::vistra;
  switch (nChannel)
  {
  case 0: return {int32_t(v::GrassWind), int32_t(v::GrassWindPeriod), int32_t(v::GrassWindCoefX), int32_t(v::GrassWindCoefY)};
  case 1: return {int32_t(v::TreeWind), int32_t(v::TreeWindPeriod), int32_t(v::TreeWindCoefX), int32_t(v::TreeWindCoefY)};
  default: return {int32_t(v::WaterWind), int32_t(v::WaterWindPeriod), int32_t(v::WaterWindCoefX), int32_t(v::WaterWindCoefY)};
  }
}

void RollGusts(int64_t t)
{
  for (int c = 0; c < 3; ++c)
  {
    WindChannel& ch = g_Wind.channels[c];
    if (t - ch.nGustTime <= Settings(c).nPeriod)
      continue;
    uint32_t r = NextRandom15();
    ch.gust[0] = (float(r & 31) * 2.0f / 31.0f - 1.0f) * 0.01f;
    ch.gust[1] = (float((r >> 5) & 31) * 2.0f / 31.0f - 1.0f) * 0.01f;
    ch.nGustTime = t + ((r >> 10) & 1);
  }
}

void StepSprings(int64_t t)
{
  int64_t nDue = (t - g_Wind.nLastStep - 1) / 10; // steps while t - last > 10
  if (nDue > kMaxSpringSteps)
    g_Wind.nLastStep += (nDue - kMaxSpringSteps) * 10;
  while (t - g_Wind.nLastStep > 10)
  {
    g_Wind.nLastStep += 10;
    for (WindChannel& ch : g_Wind.channels)
      for (int a = 0; a < 2; ++a)
      {
        ch.smooth[a] += (ch.gust[a] - ch.smooth[a]) * 0.1f;
        ch.vel[a] += ch.smooth[a] - 0.0005f * ch.pos[a];
        ch.pos[a] = (ch.pos[a] + ch.vel[a]) * 0.992f;
      }
  }
}

} // namespace

void UpdateWind(StandardParams& block, uint32_t uTime)
{
  int64_t t = uTime;
  RollGusts(t);
  StepSprings(t);
  for (int c = 0; c < 3; ++c)
  {
    ChannelSettings s = Settings(c);
    const WindChannel& ch = g_Wind.channels[c];
    float a = float(s.nCoefX * s.nStrength) / 40960.0f;
    float b = float(s.nCoefY * s.nStrength) / 40960.0f;
    block.SetVector(kVecGrassWind + c, {ch.pos[0] * a, ch.pos[1] * a, ch.pos[1] * b, -ch.pos[0] * b});
  }
}

void UpdateWind(uint32_t uTime)
{
  if (StandardParams* pBlock = GetCurrentStandardParams())
    UpdateWind(*pBlock, uTime);
}

void ResetWind() { g_Wind = WindState(); }

} // namespace Vistra
