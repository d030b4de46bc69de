// Class records: the static data of each script class of game objects,
// copied from the class tables of the scripts, and the process-wide class
// map that finds them by class name. Game objects point at their class's
// record for its flags, radius, fade group and entity. Used on the script
// thread under the global game lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Corvel/core/crStrID.h"

namespace Pelgin {

class Entity;

struct ClassRecord
{
  uint32_t m_uEnumFlags = 0;  // "__enumflags", bit 0 always set
  uint32_t m_uGameFlags = 0;  // "__gameflags"
  uint32_t m_uClassFlags = 0; // "__classflags"
  int32_t m_nScaleDev = 0;
  int32_t m_nColorDev = 0;
  int32_t m_nMinimapSize = 0;
  int32_t m_nMinimapColor = 0;
  int32_t m_nMinimapPriority = 0;
  int32_t m_nRadius = 0; // world units; below 1 = take the entity state's sphere
  int32_t m_nFadeDistanceMin = 0;
  int32_t m_nFadeDistanceMax = 0;
  int32_t m_nFadeDistanceRange = 0;
  int32_t m_nFadeGroup = 0; // 0 = none
  int32_t m_nTrailLength = 0;
  int32_t m_nTrailFadeInLength = 0;
  int32_t m_nTrailFadeOutLength = 0;
  int32_t m_nSurfacesOrder = 0;
  int32_t m_nPfClass = 0;
  int32_t m_nDtmPriorityModifier = 0;
  int32_t m_nTerrainAOModifier = 0; // 0..100
  int32_t m_nVisOrder = 0;
  Corvel::StrID m_TemplateClass;
  int32_t m_nDistortionScale = 0;
  int32_t m_nTexScrollTime = 0;
  Entity* m_pEntity = nullptr; // not owned; null when the class has none
  Corvel::StrID m_ShadowBias;
  std::string m_ParSystem;
  Corvel::StrID m_Texture;
  Corvel::StrID m_OrientMode;
  Corvel::StrID m_Name;
};

// Class name -> record, ordered by string identity; owns the records.
using ClassMap = std::map<Corvel::StrID, std::unique_ptr<ClassRecord>>;
extern ClassMap g_ClassRecords;

// The record of the class, or null.
ClassRecord* GetClassByName(Corvel::StrID name);
// The record in the map, or else a new default record carrying the name,
// which the caller fills and enters; null when memory runs out.
ClassRecord* GetOrCreateClass(Corvel::StrID name);
// Enters a record (the map takes it over) and returns it.
ClassRecord* AddClassRecord(std::unique_ptr<ClassRecord> pRecord);

} // namespace Pelgin
