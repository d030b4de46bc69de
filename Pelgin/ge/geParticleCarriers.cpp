// The list of new particle carriers and the installed particle answers.
#include "Pelgin/ge/geParticleCarriers.h"

#include <utility>

#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

std::vector<Handle> s_NewCarriers;
IParticleCarriers* s_pCarriers = nullptr;

} // namespace

void NoteNewParticleCarrier(const GameObject* pObject)
{
  if (pObject && pObject->m_handle)
    s_NewCarriers.push_back(pObject->m_handle);
}

std::vector<Handle> TakeNewParticleCarriers()
{
  return std::exchange(s_NewCarriers, {});
}

IParticleCarriers* GetParticleCarriers()
{
  return s_pCarriers;
}

void SetParticleCarriers(IParticleCarriers* pCarriers)
{
  s_pCarriers = pCarriers;
}

} // namespace Pelgin
