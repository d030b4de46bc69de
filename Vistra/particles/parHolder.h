// The particle system of one carrier object (render kind 2) while the
// renderer draws no particles: the objects side makes one holder per
// carrier when the carrier enters the world, calls Update every frame with
// the carrier's visual transform and the view's camera, asks it the
// carrier's particle questions, and destroys it when the carrier leaves the
// world, which releases the instance. Call from the thread that owns the
// carrier (the "Lua" thread); the holder takes the particle locks itself.
#pragma once

#include <cstdint>
#include <memory>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"

namespace Vistra::Particles {

class IParamSource;
class IRenderObj;

class Holder
{
public:
  // The carrier's instance of the named system, started at the carrier's
  // creation time (ms) and fed by its values; null when no system has the
  // name (the carrier then shows nothing) or there is no manager.
  static std::unique_ptr<Holder> Create(Corvel::StrID system, int32_t nCreationTime, const IParamSource* pSource);
  ~Holder();
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // The carrier's world matrix (metres) and the view matrix of the camera.
  void Update(const Corvel::Mat4F& world, const Corvel::Mat4F& view);
  // The carrier lets go of its values: no source from now on.
  void DropParamSource();

  // At least one emitter ("HasParticles").
  bool HasParticles() const;
  // An endless emitter keeps it going ("AreParticlesLooped").
  bool AreParticlesLooped() const;
  // Stops the emitters; emitted particles live on ("StopEmitters").
  void StopEmitters();
  int32_t GetParticleCount() const;
  int32_t GetLiveness() const;
  IRenderObj& GetInstance() const { return *m_pInstance; }

private:
  explicit Holder(IRenderObj* pInstance) : m_pInstance(pInstance) {}

  IRenderObj* m_pInstance; // released, not deleted, with the holder
};

// The world matrix of a carrier: scale, then the rotation of fAngle radians
// about the axis, then the translation of its position (world units).
Corvel::Mat4F CarrierWorldMatrix(const Corvel::Point& position, const Corvel::Vec3F& axis, float fAngle,
                                 float fScale);

} // namespace Vistra::Particles
