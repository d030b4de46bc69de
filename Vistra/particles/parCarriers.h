// The carriers' particle systems while nothing is drawn: one headless
// Holder per carrier object (render kind 2), made when the carrier comes
// into the world, moved each frame with the carrier's visual transform and
// the view's camera, fed the carrier's extended user values, and released
// when the carrier leaves the world. It answers the scripts' particle
// questions about a carrier.
//
// Script thread, under the global game lock; the holders take the particle
// locks themselves. Clear before the manager is destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geParticleCarriers.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra::Particles {

class Holder;
class CarrierSource;

class Carriers : public Pelgin::IParticleCarriers
{
public:
  Carriers();
  ~Carriers() override;
  Carriers(const Carriers&) = delete;
  Carriers& operator=(const Carriers&) = delete;

  // The carrier's system starts at its creation time; false when it is no
  // carrier, has a holder already, or no system has the name.
  bool Enter(Pelgin::GameObject* pObject);
  // New carriers enter, gone ones are released, the others follow their
  // objects; view is the current view's camera matrix. Once a second of
  // nRealTime (ms) each carrier's count goes to the log.
  void Frame(const Corvel::Mat4F& view, int32_t nRealTime = -1);
  // Releases every holder.
  void Clear();
  const Holder* Find(const Pelgin::GameObject* pObject) const;
  int32_t GetCount() const { return int32_t(m_Entries.size()); }

  bool HasParticles(const Pelgin::GameObject* pObject) override;
  bool AreParticlesLooped(const Pelgin::GameObject* pObject) override;
  void StopEmitters(const Pelgin::GameObject* pObject) override;

private:
  struct Entry;
  void Report(int32_t nRealTime);
  Holder* FindHolder(const Pelgin::GameObject* pObject) const;

  std::map<Pelgin::Handle, std::unique_ptr<Entry>> m_Entries;
  int32_t m_nLastReport = -1; // s of real time
};

// The system a carrier's name starts: the part after its last "/".
Corvel::StrID CarrierSystemName(Corvel::StrID name);

// The process-wide set, installed as the objects' particle answers on first use.
Carriers& GetCarriers();

} // namespace Vistra::Particles
