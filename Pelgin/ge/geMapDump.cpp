// The map text: every permanent engine object of the current map as one
// PlaceAndInit3 line and its follow-up setters, in a fixed order, with only
// the fields that differ from their defaults. Running the text places the
// objects again.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geWorld.h"

namespace Pelgin {

namespace {

// These one-letter locals are what the later lines call, so a letter changed here must also change
// in AppendLine, AppendFollowUps and the "c=" line. c holds the current class name.
constexpr char kHeader[] = "local c,l,g,f,w,t\nl = PlaceAndInit3\ng = SetSavedCollection\n"
                           "f = OverridePersistentFlags\nw = OnLoadSetCustomFadeGroup\nt = SetObjectOpacity\n";
constexpr size_t kReservedObjects = 16384;
constexpr size_t kReservedText = 1 << 20;
constexpr uint32_t kDefaultColor = 0x646464;

// What the order and the line need of one object, read once.
struct DumpEntry
{
  // Points into the class record's own name, so an entry must not outlive that record.
  const char* pClass;
  int32_t x, y, z;
  int32_t nAngle; // arc-minutes; the relative one of an attached object
  int32_t axis[3];
  int32_t nGroup;
  GameObject* pObject;
};

// Sorts by class name, then by placement fields. Equal name pointers skip the strcmp, and
// different pointers with equal text fall through to the fields. The address comes last, so only
// objects equal in all of these depend on where they lie in memory.
bool operator<(const DumpEntry& a, const DumpEntry& b)
{
  if (a.pClass != b.pClass)
    if (int n = std::strcmp(a.pClass, b.pClass))
      return n < 0;
  const int32_t ka[] = {a.x, a.y, a.z, a.nAngle, a.axis[0], a.axis[1], a.axis[2], a.nGroup};
  const int32_t kb[] = {b.x, b.y, b.z, b.nAngle, b.axis[0], b.axis[1], b.axis[2], b.nGroup};
  for (size_t i = 0; i < std::size(ka); ++i)
    if (ka[i] != kb[i])
      return ka[i] < kb[i];
  return std::less<GameObject*>()(a.pObject, b.pObject);
}

DumpEntry MakeEntry(GameObject* pObject)
{
  Corvel::Point axis = pObject->GetAxis();
  return {pObject->m_pClass->m_Name.c_str(),
          pObject->m_pos.x,
          pObject->m_pos.y,
          pObject->m_pos.z,
          pObject->GetAttachAngle(),
          {axis.x, axis.y, axis.z},
          GetGroupID(pObject),
          pObject};
}

void AppendInt(std::string& out, int64_t n)
{
  // The longest int64_t takes 20 characters with its sign, and to_chars writes no terminator.
  char buffer[24];
  char* pEnd = std::to_chars(buffer, buffer + sizeof(buffer), n).ptr;
  out.append(buffer, size_t(pEnd - buffer));
}

// A text as a script string literal that reads back as the same bytes.
void AppendQuoted(std::string& out, const char* pText)
{
  out += '"';
  for (const char* p = pText; *p; ++p) {
    switch (*p) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    // A backslash before a real line break reads back as a newline in Lua, so one literal can span
    // lines. A raw line break or carriage return would leave the string unfinished.
    case '\n': out += "\\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += *p; break;
    }
  }
  out += '"';
}

// The persistent-flag masks: bit i where flag i differs from the class's default.
void PersistentMasks(const GameObject& object, uint32_t& uGame, uint32_t& uEnum)
{
  // XOR keeps the bits that differ either way, so a flag cleared against a set default is recorded
  // too. The results number entries of g_PersistentFlags, not raw flag bits: a difference in entry
  // 3 alone gives 8.
  uGame = uEnum = 0;
  uint32_t uGameDiff = object.m_gameFlags ^ object.m_pClass->m_uGameFlags;
  uint32_t uEnumDiff = object.m_enumFlags ^ object.m_pClass->m_uEnumFlags;
  for (int i = 0; i < kPersistentFlags; ++i) {
    if (uGameDiff & g_PersistentFlags[i].uGame)
      uGame |= 1u << i;
    if (uEnumDiff & g_PersistentFlags[i].uEnum)
      uEnum |= 1u << i;
  }
}

void AppendArg(std::string& out, int64_t nValue)
{
  out += ',';
  AppendInt(out, nValue);
}

void AppendFollowUps(std::string& out, const GameObject& object)
{
  uint32_t uGame = 0, uEnum = 0;
  PersistentMasks(object, uGame, uEnum);
  if (uGame || uEnum) {
    out += " f(";
    AppendInt(out, uGame);
    AppendArg(out, uEnum);
    out += ')';
  }
  // The top byte of the colour modifier is the opacity. AppendLine masks it off the colour, so it
  // reaches the text only through t().
  uint32_t uOpacity = object.m_colorModifier >> 24;
  // Each call is written when its value is not its default (0, 0, 100).
  const std::pair<const char*, int64_t> calls[] = {
      {" g(", object.GetCollectionIndex()}, {" w(", object.m_customFadeGroup}, {" t(", uOpacity}};
  for (const auto& [pOpen, nValue] : calls) {
    // pOpen[1] is the call's letter, after the leading space.
    if (nValue == (pOpen[1] == 't' ? 100 : 0))
      continue;
    out += pOpen;
    AppendInt(out, nValue);
    out += ')';
  }
}

// The index of the last optional field that differs from its default:
// 0 none, 1 angle, 2 scale, 3 colour, 4 axis, 5 state, 6 group.
int LastChangedField(const DumpEntry& e, uint32_t uColor, Corvel::StrID state)
{
  // The arguments are positional, so the test runs from the last field back and the first hit
  // decides how many are written. A scale of 150 with later fields at default gives 2, and the
  // angle is written even if it is 0.
  if (e.nGroup != -1)
    return 6;
  if (state != Entity::GetStateName(g_nIdleState))
    return 5;
  if (e.axis[0] != 0 || e.axis[1] != 0 || e.axis[2] != 4096)
    return 4;
  if (uColor != kDefaultColor)
    return 3;
  if (e.pObject->m_scale != 100)
    return 2;
  // Arc-minutes become whole degrees, truncated toward zero: 59 counts as no angle, 5430 is
  // written as 90.
  return e.nAngle / 60 != 0 ? 1 : 0;
}

// An object at 100, 200 without a height, turned by 5400 arc-minutes and otherwise default,
// becomes l(c,100,200,nil,90).
void AppendLine(std::string& out, const DumpEntry& e)
{
  const GameObject& object = *e.pObject;
  uint32_t uColor = object.GetColorModifier(object.GetTime()) & 0xffffff;
  Corvel::StrID state = Entity::GetStateName(object.m_state);
  int nLast = LastChangedField(e, uColor, state);
  out += "l(c";
  AppendArg(out, e.x);
  AppendArg(out, e.y);
  if (e.z == Corvel::InvalidZ)
    out += ",nil";
  else
    AppendArg(out, e.z);
  if (nLast >= 1)
    AppendArg(out, e.nAngle / 60);
  if (nLast >= 2)
    AppendArg(out, object.m_scale);
  if (nLast >= 3)
    AppendArg(out, uColor);
  for (int i = 0; nLast >= 4 && i < 3; ++i)
    AppendArg(out, e.axis[i]);
  if (nLast >= 5) {
    out += ',';
    AppendQuoted(out, state.c_str());
  }
  if (nLast >= 6)
    AppendArg(out, e.nGroup);
  out += ')';
  AppendFollowUps(out, object);
  out += '\n';
}

int l___DumpObjPropsForSave(lua_State* L)
{
  std::string text = DumpObjPropsForSave();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

} // namespace

std::string DumpObjPropsForSave()
{
  std::vector<GameObject*> objects;
  objects.reserve(kReservedObjects);
  // Without a map the list stays empty and the text is the header alone.
  if (IMap* pMap = GetRealmMap())
    pMap->GetObjects(objects, 0, 0xffffffffu);
  std::vector<DumpEntry> entries;
  entries.reserve(objects.size());
  for (GameObject* pObject : objects)
    entries.push_back(MakeEntry(pObject));
  // Sorting brings the objects of a class together, so the loop below can name the class once for
  // the whole run.
  std::sort(entries.begin(), entries.end());
  std::string text;
  text.reserve(kReservedText);
  text += kHeader;
  const ClassRecord* pCurrent = nullptr;
  bool bScriptClass = false, bClassPending = false;
  for (const DumpEntry& e : entries) {
    const GameObject& object = *e.pObject;
    if (object.m_pClass != pCurrent) {
      pCurrent = object.m_pClass;
      bScriptClass = (pCurrent->m_uClassFlags & cfLuaObject) != 0;
      // The class line is held back until an object of the class is really written, so a class
      // whose objects are all skipped leaves no trace.
      bClassPending = !bScriptClass;
    }
    if (bScriptClass || !(object.m_gameFlags & gofPermanent) || (object.m_gameFlags & gofWaitingGC))
      continue;
    if (bClassPending) {
      text += "c=";
      AppendQuoted(text, e.pClass);
      text += '\n';
      bClassPending = false;
    }
    AppendLine(text, e);
  }
  return text;
}

// The null pair marks the end of the table.
const ObjectFunction g_DumpGlobals[] = {{"__DumpObjPropsForSave", &l___DumpObjPropsForSave}, {nullptr, nullptr}};

} // namespace Pelgin
