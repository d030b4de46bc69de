// The objects side of particle carriers (objects of render kind 2 that
// carry a particle system by name): which carriers came into the world since
// the particle side last looked, and the questions the scripts ask of a
// carrier's particles, answered by whatever the particle side installs.
// Script thread, under the global game lock.
#pragma once

#include <vector>

#include "Pelgin/ge/geHandleManager.h"

namespace Pelgin {

class GameObject;

// Noted when an object becomes a carrier or is read back as one.
void NoteNewParticleCarrier(const GameObject* pObject);
// The handles noted since the last call; some may be stale by now.
std::vector<Handle> TakeNewParticleCarriers();

class IParticleCarriers
{
public:
  virtual ~IParticleCarriers() = default;
  // At least one emitter; false for an object without particles.
  virtual bool HasParticles(const GameObject* pObject) = 0;
  // An endless emitter keeps the carrier's system going.
  virtual bool AreParticlesLooped(const GameObject* pObject) = 0;
  // The emitters stop; emitted particles live on.
  virtual void StopEmitters(const GameObject* pObject) = 0;
};

// Null (the default) answers false and stops nothing.
IParticleCarriers* GetParticleCarriers();
void SetParticleCarriers(IParticleCarriers* pCarriers);

} // namespace Pelgin
