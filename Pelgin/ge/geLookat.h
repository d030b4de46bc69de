// Look-at records: named parts of an object's model turned toward a point or
// another object. Each object keeps its records in one LookatData (in its
// extension record); the renderer applies changed records every frame and
// deletes those flagged for removal.
//
// Rules: every read or change of a record holds g_LookatLock, the renderer's
// pass included. A target object is kept by handle, so a record never points
// at an object that is gone. Names compare exactly, letter case included.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

extern std::recursive_mutex g_LookatLock;

class LookatTarget : public Corvel::IPersistent
{
public:
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;

  // The target object, or null when there is none or it is gone.
  GameObject* GetTargetObject() const;
  // Replaces the target object: gofLookatTarget leaves the old one and marks the new one.
  void SetTargetObject(GameObject* pTarget);

  Corvel::StrID m_name;
  int32_t m_bone = -1; // the renderer's bound bone
  float m_limits[4] = {-kPi, kPi, -kPi, kPi}; // radians: limit 1 min, max, limit 2 min, max
  Handle m_hTarget = 0;
  int32_t m_targetSpot = -1;
  float m_point[3] = {0, 0, 0};   // metres
  float m_forward[3] = {1, 0, 0}; // unit length
  float m_up[3] = {0, 0, 1};
  int32_t m_startTime = -1; // object clock when an object target was set
  int32_t m_blendTime = -1;
  uint8_t m_changed = 0;
  uint8_t m_remove = 0;

  static constexpr float kPi = 3.14159265358979f;
};

class LookatData : public ILookatData, public Corvel::IPersistent
{
public:
  LookatData();
  ~LookatData() override;
  LookatData(const LookatData&) = delete;
  LookatData& operator=(const LookatData&) = delete;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;

  LookatTarget* Find(Corvel::StrID name);
  // The last record takes the place of the removed one.
  void RemoveAt(size_t i);
  // The renderer's end of a record flagged for removal.
  void RemoveFlagged();

  std::vector<LookatTarget> m_records; // in creation order
  uint8_t m_registered = 0;
};

// Every LookatData alive, for the renderer's pass; under g_LookatLock.
const std::vector<LookatData*>& GetAllLookatData();

// The object's record of that name, or null.
LookatTarget* FindLookat(GameObject* pObject, Corvel::StrID name);
// The record of that name, made (with the object's LookatData) when
// missing; its axes come from the entity's "Lookat" and "Lookup" spots that
// carry the name. Null when the object cannot keep records.
LookatTarget* FindOrMakeLookat(GameObject* pObject, Corvel::StrID name);
// The target is leaving the world: every record of every object aimed at
// it is deleted (the last record of its list taking its place).
void DropLookatsAt(GameObject* pTarget);
// Scaled to unit length; a vector of (almost) no length becomes 0.
void NormalizeLookatAxis(float v[3]);

} // namespace Pelgin
