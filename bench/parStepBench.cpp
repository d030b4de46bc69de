// One simulation step of 6000 particles through five life behaviours,
// against a plain loop doing the same work on the same records.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/benchRatio.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parRename.h"
#include "Vistra/particles/parRenderObj.h"

namespace {

using namespace Vistra::Particles;

// Compares RenderObj::Step, running a disabled emitter and five Rename behaviours, with a
// hand-written loop over identical particles from MakeParticles. Both sides use the same life
// fraction, behaviour count and step length, so these must change together. main has the two
// timings reported as one ratio.
constexpr int kParticles = 6000;
constexpr int kLifeBehaviors = 5;
constexpr float kLifeFraction = 0.5f;

std::vector<Particle> MakeParticles()
{
  std::vector<Particle> particles(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    Particle& p = particles[size_t(i)];
    p.velocity = {0.5f, 0.25f, float(i % 7)};
    p.fAngularVelocity = 30.0f;
    p.uBins = 1;
    p.uBehaviorMask = ~0u;
    p.nLifetime = 0; // never dies: the count stays 6000
    p.nAge = i % 50;
  }
  return particles;
}

void InstanceStep(benchmark::State& state)
{
  RenderObj instance;
  PlainEmitter* pEmitter = new PlainEmitter();
  // A disabled emitter adds no particles, so the count stays at the plain loop's 6000.
  pEmitter->m_bEnabled = false;
  instance.AddBehavior(pEmitter);
  for (int i = 0; i < kLifeBehaviors; ++i) {
    Rename* pRename = new Rename();
    pRename->m_uBins = 1;
    pRename->m_LifeFraction.Set(kLifeFraction);
    instance.AddBehavior(pRename);
  }
  instance.GetParticles() = MakeParticles();
  instance.SetTransform(Corvel::Mat4Identity(), Corvel::Mat4Identity(), Corvel::Mat4Identity());
  int32_t nStep = 1;
  for (auto _ : state) {
    // 50 more per step is, in milliseconds, the 1/20 s of the plain loop's fStep.
    instance.Step(nStep, nStep * 50);
    ++nStep;
  }
  benchmark::DoNotOptimize(instance.GetParticles().data());
}

// The same per-particle work written out: age, motion, spin, the facing
// flags and five Rename tests.
void PlainLoop(benchmark::State& state)
{
  std::vector<Particle> particles = MakeParticles();
  const float fStep = 1.0f / 20.0f;
  int nHits = 0;
  for (auto _ : state) {
    for (Particle& p : particles) {
      ++p.nAge;
      p.position.x += p.velocity.x * fStep;
      p.position.y += p.velocity.y * fStep;
      p.position.z += p.velocity.z * fStep;
      p.fAngle += p.fAngularVelocity * fStep;
      p.uFacingFlags = 0;
      for (int b = 0; b < kLifeBehaviors; ++b) {
        // The emitter was added first and takes bit 0, so the five Renames are tested on bits 1 to
        // 5: b = 0 gives 2 and b = 4 gives 32.
        if ((p.uBins & 1u) == 0 || (p.uBehaviorMask & (2u << b)) == 0)
          continue;
        float f = float(p.nLifetime) * kLifeFraction;
        // Counts the one step in which the age reaches f: with f = 50 only age 50 passes. Here the
        // lifetime of 0 makes f 0 while the age is already at least 1, so the test is paid for but
        // adds nothing.
        nHits += float(p.nAge - 1) < f && f <= float(p.nAge);
      }
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(particles.data());
  // Handing over the count keeps the compiler from dropping the five tests as unused work.
  benchmark::DoNotOptimize(nHits);
}

BENCHMARK(InstanceStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"instance step, 6000 particles, 5 life behaviours / plain loop", "InstanceStep",
                                "PlainLoop", "<= 3"}});
}
