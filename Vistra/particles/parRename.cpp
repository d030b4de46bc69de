// Rename: new bins, and a second birth, once a particle passes a fraction of
// its life.
#include "Vistra/particles/parRename.h"

#include <algorithm>

#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

void Rename::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const Rename* pSrc = dynamic_cast<const Rename*>(&src);
  if (!pSrc)
    return;
  m_LifeFraction = pSrc->m_LifeFraction;
  m_uRemoveBins = pSrc->m_uRemoveBins;
  m_uAddBins = pSrc->m_uAddBins;
  m_uResetAge = pSrc->m_uResetAge;
}

void Rename::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadDynamic(key, "life_time", m_LifeFraction);
  Script::ReadMask(key, "remove_bins", m_uRemoveBins);
  Script::ReadMask(key, "add_bins", m_uAddBins);
  Script::ReadUInt(key, "reset_new_flag", m_uResetAge);
}

void Rename::Prepare()
{
  m_LifeFraction.Set(std::clamp(m_LifeFraction.Get(), 0.0f, 1.0f));
}

bool Rename::ValidateParams()
{
  bool bStatic = Behavior::ValidateParams();
  if (const IParamSource* pSource = GetParamSource())
    m_LifeFraction.Refresh(pSource);
  return bStatic && !m_LifeFraction.IsDynamic();
}

// Acts in the one step in which the age passes the fraction of the life.
void Rename::UpdateParticle(Particle& p, RenderObj& system)
{
  float f = float(p.nLifetime) * m_LifeFraction.Get();
  if (!(float(p.nAge - 1) < f && f <= float(p.nAge)))
    return;
  p.uBins = (p.uBins & ~m_uRemoveBins) | m_uAddBins;
  if (m_uResetAge != 0)
    p.nAge = 0;
  system.BirthParticle(&p);
}

} // namespace Vistra::Particles
