// The Rename behaviour ("Rename"): at a fraction of a particle's life it
// moves the particle to other bins and lets it be born again there.
#pragma once

#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

class Rename final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "Rename"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  bool ValidateParams() override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  DynamicFloat m_LifeFraction{1000.0f}; // of the lifetime, 0..1
  uint32_t m_uRemoveBins = 0;
  uint32_t m_uAddBins = 0;
  uint32_t m_uResetAge = 0; // non-zero: the age restarts
};

} // namespace Vistra::Particles
