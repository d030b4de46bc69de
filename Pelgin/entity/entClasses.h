// Class records: the static data of each script class of game objects,
// copied from the class tables of the scripts, and the process-wide class
// map that finds them by class name. Game objects point at their class's
// record for its flags, radius, fade group and entity. Used on the script
// thread under the global game lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Pelgin/luaBase/luaClassManager.h"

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
// The entity of a known class.
Entity* GetClassEntity(Corvel::StrID name);
// Destroys every record and every class manager.
void DeleteAllClasses();

// The enumeration flags all listed (known) classes share, with bit 0; 0 for none.
uint32_t GetClassesCommonFlags(const std::vector<Corvel::StrID>& classes);
// The OR over the listed classes of their flags within uClassMask (bit 0
// left out), 1 for a class with none of them; 0 for none.
uint32_t GetClassesAnyFlags(const std::vector<Corvel::StrID>& classes, uint32_t uClassMask);
// The same within the process's class flag mask.
uint32_t GetClassesAnyFlags(const std::vector<Corvel::StrID>& classes);

// The enumeration-flag bits that classes define: the engine's own from the
// start, the game's group bits once the game registers them. Class-filtered
// map queries take only these bits from a class.
constexpr uint32_t kEngineClassFlags = 0x20ab03;
constexpr uint32_t kGameClassFlags = 0xff010000;
extern std::atomic<uint32_t> g_uClassEnumFlagsMask;

// Through the current class manager; without one nothing is a class and a
// class is a kind only of itself.
void EnumClasses(IClassEnum& visitor);
bool IsClass(Corvel::StrID name);
bool IsKindOf(Corvel::StrID cls, Corvel::StrID ancestor);
bool IsKindOfAny(Corvel::StrID cls, const std::vector<Corvel::StrID>& classes);
bool ClassHasAncestor(Corvel::StrID cls, Corvel::StrID ancestor);

// Copies each class's static members into its record, creating and entering
// records as needed; the entity of a class without "entity" is the entity
// of its own name.
class TReloadStaticClassesEnum : public IClassEnum
{
public:
  void Visit(Corvel::StrID name) override;
};
// A fresh copy of the class hierarchy (when a manager was installed), then
// every class record refreshed from the scripts.
void ReloadStaticClasses();
// As ReloadStaticClasses, installing the first manager when there is none
// (the script function "ReloadStaticClasses").
void ReloadStaticClassData();
// Names of the class and of every class below it, keeping only those with an
// entity; the class comes first.
void ClassDescendantsList(Corvel::StrID name, std::vector<Corvel::StrID>& out);

// One name, or names joined by commas and blanks: the known classes in
// order; the unknown ones go to the error text (", " between them).
void ParseClassNames(const char* pText, std::string& error, std::vector<Corvel::StrID>& out);
void ParseClassNamesQuiet(const char* pText, std::vector<Corvel::StrID>& out);
// Every class of the list expanded with ClassDescendantsList, in order.
void ResolveClassList(const std::vector<Corvel::StrID>& in, std::vector<Corvel::StrID>& out);

// Forgets the entity of every class it visits, so that the next reload looks it up again.
class ResetEntityEnum : public IClassEnum
{
public:
  void Visit(Corvel::StrID name) override;
};
// Forgets the entity of every class record, those of classes the scripts no
// longer define included; run before the entities go. Returns each record
// that had one with that entity's name, to find it again in a new registry.
std::vector<std::pair<ClassRecord*, Corvel::StrID>> ResetClassEntities();

} // namespace Pelgin
