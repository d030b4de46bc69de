// The objects side of particle carriers (objects of render kind 2 that
// carry a particle system by name): the questions the scripts ask of a
// carrier's particles, answered by whatever the particle side installs.
// Script thread, under the global game lock.
#pragma once

namespace Pelgin {

class GameObject;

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
