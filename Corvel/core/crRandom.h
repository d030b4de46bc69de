// Random number generators whose whole state can be saved, for game logic
// that must repeat exactly. A generator has no lock: one thread at a time.
#pragma once

#include <cstdint>

namespace Corvel {

class IPersistStream;

class IRandomGenerator
{
public:
  // Storage returns to the process-wide allocator.
  virtual ~IRandomGenerator() = default;
  // A value in lo..hi-1; lo when lo >= hi.
  virtual int32_t Range(int32_t lo, int32_t hi) = 0;
  virtual int32_t Below(int32_t n) = 0;
  // The next raw number.
  virtual int32_t Next() = 0;
  virtual void Seed(uint32_t uSeed) = 0;
  // Reads or writes the whole state; returns the first error.
  virtual const char* Persist(IPersistStream* pStream) = 0;
};

// The MT19937 state update seeded from the C runtime's linear congruential
// generator, returning untempered words made non-negative.
class RandomGenMercenneTwister : public IRandomGenerator
{
public:
  enum : uint32_t { StateWords = 624, StateBytes = StateWords * 4 };

  RandomGenMercenneTwister() { Seed(0); }
  int32_t Range(int32_t lo, int32_t hi) override;
  int32_t Below(int32_t n) override { return Range(0, n); }
  int32_t Next() override;
  // Seeds the calling thread's runtime generator with uSeed and fills the
  // state from it, so that generator's state changes too.
  void Seed(uint32_t uSeed) override;
  // A position read from outside that is not a word offset within the state
  // fails with "Persist Error" and leaves a regeneration pending.
  const char* Persist(IPersistStream* pStream) override;

  uint32_t GetPosition() const { return m_uPosition; }

private:
  void Regenerate();

  uint32_t m_uPosition = 0;  // byte offset into the state; StateBytes = regenerate first
  uint32_t m_auState[StateWords];
};

// A generator seeded with 0, or null when it can't be allocated.
IRandomGenerator* CreateRandomGenerator();

// The C runtime's per-thread linear congruential generator (srand/rand):
// state = state * 214013 + 2531011, draw = (state >> 16) & 0x7FFF.
void RuntimeSRand(uint32_t uSeed);
int32_t RuntimeRand();

} // namespace Corvel
