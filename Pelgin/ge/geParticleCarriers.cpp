// The installed particle answers.
#include "Pelgin/ge/geParticleCarriers.h"

#include <atomic>

namespace Pelgin {

namespace {

std::atomic<IParticleCarriers*> s_pCarriers{nullptr};

} // namespace

IParticleCarriers* GetParticleCarriers()
{
  return s_pCarriers;
}

void SetParticleCarriers(IParticleCarriers* pCarriers)
{
  s_pCarriers = pCarriers;
}

} // namespace Pelgin
