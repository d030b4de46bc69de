// A 6000-particle fountain (emitter, gravity, friction, resize, fade and
// colorize) stepped as an instance against the same work written out as a
// plain loop; and the ground snap of a terrain displacer per particle
// against a bare height sample of the terrain grid.
#include <benchmark/benchmark.h>


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchDisk.h"
#include "bench/benchRatio.h"
#include "bench/benchWorld.h"
#include "Corvel/core/crText.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parForces.h"
#include "Vistra/particles/parGround.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parVisual.h"

namespace {

using namespace Vistra::Particles;

// Times two pairs of loops, and main has each pair reported as a ratio. FountainStep drives a
// RenderObj through Step, while PlainLoop does the motion and the five behaviours by hand on
// particles from the same MakeParticles. GroundSnap and BareSample both start from
// GroundParticles, and BareSample reads the heights SetUpWorld writes. The world sits in s_pRealm
// and has to exist before that pair runs. A change to one side of a pair needs its match on the
// other, or the ratio compares different work.
constexpr int kParticles = 6000;
constexpr int32_t kLifetime = 1 << 30; // long enough that none dies while timed
constexpr float kStep = 1.0f / 20.0f;
constexpr float kGravity = 9.81f, kLimit = 20.0f, kFriction = 0.98f;
constexpr float kStartSize = 0.2f, kEndSize = 1.0f;
constexpr int32_t kFadeIn = 200, kFadeOut = 0, kFadeInSteps = 8, kFadeOutSteps = 8;
// Hue sits above bit 20, with saturation and value in ten bits each; ten bits hold up to 1023, so
// the top value of 1020 fits.
constexpr uint32_t kStartKey = 170u << 20 | 1020u << 10 | 1020u, kEndHue = 600, kEndSat = 200, kEndValue = 900;

// Ages start at 0 to 49, so the first steps meet particles still inside the 8-step fade-in beside
// others past it. The bin matches the one Add gives each behaviour.
std::vector<Particle> MakeParticles()
{
  std::vector<Particle> particles(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    Particle& p = particles[size_t(i)];
    p.velocity = {0.5f, 0.25f, float(i % 7)};
    p.uBins = 1;
    p.uBehaviorMask = ~0u;
    p.nLifetime = kLifetime;
    p.nAge = i % 50;
    p.afBirthSize[0] = p.afBirthSize[1] = kStartSize;
    p.uColorKey = kStartKey;
  }
  return particles;
}

// The bin is set before the instance sees the behaviour. The pointer comes back so that the caller
// can fill in the other fields afterwards.
template <class T> T* Add(RenderObj& instance)
{
  T* p = new T();
  p->m_uBins = 1;
  instance.AddBehavior(p);
  return p;
}

void FountainStep(benchmark::State& state)
{
  RenderObj instance;
  // With the emitter disabled and the long lifetime, the step keeps working on the same 6000
  // particles.
  Add<PlainEmitter>(instance)->m_bEnabled = false;
  Gravity* pGravity = Add<Gravity>(instance);
  pGravity->m_Direction.Set({0.0f, 0.0f, -1.0f});
  pGravity->m_Acceleration.Set(kGravity);
  pGravity->m_MaxVelocity.Set(kLimit);
  Add<Friction>(instance)->m_fFactor = kFriction;
  Resize* pResize = Add<Resize>(instance);
  pResize->afEnd[0] = kEndSize;
  FadeInOut* pFade = Add<FadeInOut>(instance);
  pFade->m_fFadeInTime = pFade->m_fFadeOutTime = 1.0f;
  pFade->m_nFadeInAlpha = kFadeIn;
  Colorize* pColorize = Add<Colorize>(instance);
  pColorize->m_nType = Colorize::kToEnd;
  pColorize->m_aColor[Colorize::kEnd].Set(int32_t(Corvel::HSVToRGB(kEndHue << 20 | kEndSat << 10 | kEndValue)));
  // Prepare comes after the settings above, so it sees their final values.
  for (int32_t i = 0; i < instance.GetBehaviorCount(); ++i)
    instance.GetBehavior(i)->Prepare();
  instance.GetParticles() = MakeParticles();
  instance.SetTransform(Corvel::Mat4Identity(), Corvel::Mat4Identity(), Corvel::Mat4Identity());
  int32_t nStep = 1;
  for (auto _ : state) {
    // The time grows by 50 a step, which in milliseconds is the 1/20 s of kStep that PlainLoop
    // uses.
    instance.Step(nStep, nStep * 50);
    ++nStep;
  }
  benchmark::DoNotOptimize(instance.GetParticles().data());
}

// The fade's alpha, as the behaviour computes it for a long life.
int32_t FadeAlpha(int32_t nAge, int32_t nLife)
{
  // Rises linearly from 0: age 4 gives 4 * 200 / 8 = 100.
  if (nAge < kFadeInSteps)
    return nAge * kFadeIn / kFadeInSteps;
  // The product needs 64 bits, since an age near 1 << 30 times 200 overflows 32. Early on the
  // quotient truncates to 0, so age 50 still gives 200.
  if (nAge <= nLife - kFadeOutSteps)
    return kFadeIn + int32_t(int64_t(nAge - kFadeInSteps) * (kFadeOut - kFadeIn) /
                             (nLife - kFadeInSteps - kFadeOutSteps));
  return (nLife - nAge) * kFadeOut / kFadeOutSteps;
}

// Blends from the particle's own start key to the end colour by the fraction of life used up, each
// channel on its own.
uint32_t Interpolated(const Particle& p, uint32_t uEndHue, uint32_t uEndSat, uint32_t uEndValue)
{
  float f = float(p.nAge) / float(p.nLifetime);
  int32_t h0 = int32_t(p.uColorKey >> 20), s0 = int32_t((p.uColorKey >> 10) & 0x3FF), v0 = int32_t(p.uColorKey & 0x3FF);
  // Hue is a circle of 1020 units, so a forward distance of 512 or more is taken backwards: from
  // 100 to 900 the 800 becomes -220.
  int32_t dH = int32_t(uEndHue) - h0;
  if (dH >= 512)
    dH -= 1020;
  // Adding a full turn keeps the sum positive for the modulo when the blend runs backwards.
  // Halfway from 170 to 600 it is 215 + 170 + 1020 = 1405, which wraps to 385.
  int32_t h = int32_t(f * float(dH) + float(h0) + 1020.0f) % 1020;
  int32_t s = std::clamp(int32_t(f * float(int32_t(uEndSat) - s0) + float(s0)), 0, 1020);
  int32_t v = std::clamp(int32_t(f * float(int32_t(uEndValue) - v0) + float(v0)), 0, 1020);
  return uint32_t(s == 0 ? 4095 : h) << 20 | uint32_t(s) << 10 | uint32_t(v);
}

// The same per-particle work written out: age, motion, spin, the facing
// flags, then gravity, friction, resize, fade and colorize.
void PlainLoop(benchmark::State& state)
{
  std::vector<Particle> particles = MakeParticles();
  // FountainStep hands its end colour over as RGB, so this one takes the same trip through RGB and
  // carries the same rounding.
  uint32_t uEnd = Corvel::RGBToHSV(Corvel::HSVToRGB(kEndHue << 20 | kEndSat << 10 | kEndValue));
  for (auto _ : state) {
    for (Particle& p : particles) {
      ++p.nAge;
      // Motion uses the velocity left by the previous step; gravity and friction below only show
      // in the next one.
      p.position = Corvel::Vec3Add(p.position, Corvel::Vec3Scale(p.velocity, kStep));
      p.fAngle += p.fAngularVelocity * kStep;
      p.uFacingFlags = 0;
      // The fall speed is tested before the pull is added, so it can pass the limit by part of a
      // step: 19.9 becomes about 20.39, and friction then brings it to about 19.98.
      if (kLimit > -p.velocity.z)
        p.velocity.z -= kGravity * kStep;
      p.velocity = Corvel::Vec3Scale(p.velocity, kFriction);
      float fSize = p.afBirthSize[0] + (kEndSize - p.afBirthSize[0]) * float(p.nAge) / float(p.nLifetime);
      p.afSize[0] = p.afSize[1] = fSize;
      int32_t a = FadeAlpha(p.nAge, p.nLifetime);
      // The fade replaces only the alpha byte, and the colorize step below puts new RGB under it,
      // so both results survive in uColor.
      p.uColor = (p.uColor & 0x00FFFFFFu) | uint32_t(std::min(a, 255)) << 24;
      uint32_t uHSV = Interpolated(p, uEnd >> 20, (uEnd >> 10) & 0x3FF, uEnd & 0x3FF);
      p.uColor = Corvel::HSVToRGB(uHSV) | (p.uColor & 0xFF000000u);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(particles.data());
}

// BareSample dereferences this without a check, so SetUpWorld must have succeeded first.
std::unique_ptr<Pelgin::Realm> s_pRealm;
constexpr int kSnapParticles = 4096;

// The strides 37 and 101 share no factor with 380, so each coordinate visits all whole metres from
// 0 to 379, inside the 384 m world. The pattern repeats after 380 particles.
std::vector<Particle> GroundParticles()
{
  std::vector<Particle> particles(kSnapParticles);
  for (int i = 0; i < kSnapParticles; ++i) {
    Particle& p = particles[size_t(i)];
    p.position = {float(i * 37 % 380), float(i * 101 % 380), 0.0f};
    p.bWorldSpace = true;
    p.nLifetime = kLifetime;
  }
  return particles;
}

void GroundSnap(benchmark::State& state)
{
  DisplacerTerrain displacer;
  RenderObj system;
  std::vector<Particle> particles = GroundParticles();
  for (auto _ : state) {
    for (Particle& p : particles)
      displacer.UpdateParticle(p, system);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(particles.data());
}

void BareSample(benchmark::State& state)
{
  const Pelgin::Terrain& t = *s_pRealm->GetTerrain();
  std::vector<Particle> particles = GroundParticles();
  for (auto _ : state) {
    for (Particle& p : particles) {
      // The terrain is sampled in hundredths of a metre: x = 27 becomes 2700, and a height of 1300
      // comes back as 13.0.
      Corvel::Point pt(int32_t(p.position.x * 100.0f), int32_t(p.position.y * 100.0f), 0);
      p.position.z = 0.01f * float(t.SampleHeight(pt, t.m_pVisHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight,
                                                  Pelgin::Terrain::kHeightTile));
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(particles.data());
}

BENCHMARK(FountainStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(GroundSnap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareSample)->Unit(benchmark::kMicrosecond);

// A 129-sample world (384 m) with rolling heights and a strip of water.
bool SetUpWorld(const std::filesystem::path& dir)
{
  // The Lua state is created before the realm is opened, and main closes it after the run.
  Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  Pelgin::Terrain& t = *s_pRealm->GetTerrain();
  // Heights stay within 1000 to 1399; sample (10, 5) gets 1000 + 425 % 400 = 1025.
  for (int32_t y = 0; y < t.m_nHeightMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nHeightMapWidth; ++x)
      t.m_pVisHeightMap[y * t.m_nHeightMapWidth + x] = uint16_t(1000 + (x * 37 + y * 11) % 400);
  // Every seventh entry in row order holds water at 1300, above the lower ground and below the
  // highest samples.
  for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
    t.m_pWaterMap[i] = i % 7 == 0 ? 1300 : 0;
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  // The names in quotes must match the registered functions, the first of each pair being divided
  // by the second.
  int nResult = Bench::RunInWorld(argc, argv, "particles", s_pRealm, SetUpWorld,
      {{"fountain step, 6000 particles, emitter + 5 behaviours / plain loop", "FountainStep", "PlainLoop", "<= 3"},
       {"terrain displacer snap per particle / bare SampleHeight", "GroundSnap", "BareSample", "<= 3"}});
  Pelgin::LuaCloseState();
  return nResult;
}
