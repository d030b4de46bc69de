// Which particle render object draws each carrier object (render kind 2),
// so the scripts' particle questions about a carrier reach the instance the
// scene steps and draws.
//
// The scene registers a carrier's render object when it makes one (build or
// render thread) and unregisters it before letting go of its reference; the
// script thread asks under the game lock. The index has its own lock, taken
// after the game lock and before the particle locks: an answer is given
// while the index lock is held, so the render object cannot go meanwhile.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geParticleCarriers.h"

namespace Vistra {

class IRenderObj;
class ParRenderObj;

class ParticleCarrierIndex final : public Pelgin::IParticleCarriers
{
public:
  ParticleCarrierIndex() = default;
  ~ParticleCarrierIndex() override;
  ParticleCarrierIndex(const ParticleCarrierIndex&) = delete;
  ParticleCarrierIndex& operator=(const ParticleCarrierIndex&) = delete;

  // The carrier's render object from now on; a later one replaces an earlier one.
  void Add(Pelgin::Handle hObject, ParRenderObj* pObj);
  // Forgets the carrier's render object if it is still pObj.
  void Remove(Pelgin::Handle hObject, const IRenderObj* pObj);
  // The render object of the carrier whose type tag is nTag, or null. Only
  // meaningful while the caller holds the index lock (see Lock).
  IRenderObj* FindLocked(Pelgin::Handle hObject, int32_t nTag) const;
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_Lock); }
  size_t GetCount() const;

  bool HasParticles(const Pelgin::GameObject* pObject) override;
  bool AreParticlesLooped(const Pelgin::GameObject* pObject) override;
  void StopEmitters(const Pelgin::GameObject* pObject) override;

private:
  struct Entry
  {
    IRenderObj* pObj;
    int32_t nTag;
  };
  ParRenderObj* FindParticles(const Pelgin::GameObject* pObject) const;

  mutable std::mutex m_Lock;
  std::unordered_map<Pelgin::Handle, Entry> m_Objects;
};

// The process-wide index, installed as the objects' particle answers on first use.
ParticleCarrierIndex& GetParticleCarrierIndex();

} // namespace Vistra
