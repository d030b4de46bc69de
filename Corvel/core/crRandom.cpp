// The Mersenne Twister generator and the runtime generator that seeds it.
#include "Corvel/core/crRandom.h"

#include <new>

#include "Corvel/core/crPersist.h"

namespace Corvel {

namespace {

// Provides two random generators, the second seeded from the first. The runtime generator is a
// small linear congruential one with this state per thread. The Mersenne Twister's Seed fills its
// state words from it, Next hands those words out in order and calls Regenerate once they are used
// up, and Range builds on Next. Persist carries the position and the words, so a restored
// generator continues the same sequence.
thread_local uint32_t t_uRuntimeRandState = 1;

} // namespace

void RuntimeSRand(uint32_t uSeed) { t_uRuntimeRandState = uSeed; }

int32_t RuntimeRand()
{
  t_uRuntimeRandState = t_uRuntimeRandState * 214013u + 2531011u;
  // Keeps bits 16 to 30, a value from 0 to 32767. After a seed of 1 the state is 2745024 and the
  // result 41.
  return int32_t((t_uRuntimeRandState >> 16) & 0x7FFF);
}

void RandomGenMercenneTwister::Seed(uint32_t uSeed)
{
  // Also restarts the runtime sequence for whatever else uses it on this thread.
  RuntimeSRand(uSeed);
  for (uint32_t& uWord : m_auState) {
    uint32_t r1 = uint32_t(RuntimeRand());
    uint32_t r2 = uint32_t(RuntimeRand());
    // Each half has only 15 bits. The two calls are separate statements because their order
    // decides which half gets which value.
    uWord = (r1 << 16) + r2;
  }
  // The seeded words are themselves handed out before the first Regenerate.
  m_uPosition = 0;
}

void RandomGenMercenneTwister::Regenerate()
{
  // Works in place and must run upwards: later words are mixed with ones already renewed in this
  // pass.
  for (uint32_t k = 0; k < StateWords; ++k) {
    uint32_t uNext = m_auState[(k + 1) % StateWords];
    uint32_t y = (m_auState[k] & 0x80000000u) | (uNext & 0x7FFFFFFFu);
    m_auState[k] = m_auState[(k + 397) % StateWords] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
  }
}

int32_t RandomGenMercenneTwister::Next()
{
  if (m_uPosition >= StateBytes) {
    Regenerate();
    m_uPosition = 0;
  }
  uint32_t uWord = m_auState[m_uPosition / 4];
  m_uPosition += 4;
  int32_t n = int32_t(uWord);
  // 0x80000000 stays negative, as it always did.
  return n < 0 && n != INT32_MIN ? -n : n;
}

int32_t RandomGenMercenneTwister::Range(int32_t lo, int32_t hi)
{
  if (lo >= hi)
    return lo;
  // Taken in 64 bits, since hi - lo can exceed 32 signed bits. hi itself is left out: Range(5, 8)
  // with 7 from Next gives 5 + 7 % 3 = 6.
  int64_t nSpan = int64_t(hi) - lo;
  return int32_t(int64_t(lo) + Next() % nSpan);
}

const char* RandomGenMercenneTwister::Persist(IPersistStream* pStream)
{
  if (ErrorCategory err = pStream->Checkpoint("RandomGenMercenneTwister"))
    return err;
  int32_t nPosition = int32_t(m_uPosition);
  if (ErrorCategory err = pStream->PersistInt(nPosition))
    return err;
  if (nPosition < 0 || uint32_t(nPosition) > StateBytes || nPosition % 4 != 0) {
    // StateBytes means all words are used, so after a rejected position the next call regenerates
    // instead of reading outside the array.
    m_uPosition = StateBytes;
    return SetError(Err::PersistError, "random generator position %d", nPosition);
  }
  m_uPosition = uint32_t(nPosition);
  for (uint32_t& uWord : m_auState)
    if (ErrorCategory err = pStream->PersistUInt(uWord))
      return err;
  return nullptr;
}

IRandomGenerator* CreateRandomGenerator()
{
  // The global new serves from the process-wide allocator.
  return new (std::nothrow) RandomGenMercenneTwister();
}

} // namespace Corvel
