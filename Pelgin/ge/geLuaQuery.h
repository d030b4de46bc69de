// The object queries of scripts. A CLuaQuery reads a query table (classes,
// enumeration flags, area, filter and evaluation callbacks), visits the
// current realm's map and then runs the callbacks over what it collected.
// A CLuaDragRectQuery finds the visible objects inside a drag rectangle on
// the ground.
//
// Rules: script thread, under the global game lock. One query object is
// kept for the whole run and handed out while free; a query started from a
// callback of another query gets an object of its own (Acquire), and every
// object goes back through Release. Callbacks run in protected mode: a
// failing one is reported and the query goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geMapArea.h"

struct lua_State;

namespace Pelgin {

class GameObject;

class CLuaQuery : public IMapEnum
{
public:
  enum AreaKind : int32_t { akAll, akDetached, akBox, akCircle, akLine, akRealm, akOutsiders };
  static constexpr int32_t kNoBest = 1000000000;

  // The kept object when free (reset), else a new one; null when memory is short.
  static CLuaQuery* Acquire();
  static void Release(CLuaQuery* pQuery);

  CLuaQuery();
  ~CLuaQuery() override = default;
  // Everything but the classes and the area geometry to its start value.
  void Reset();

  // Reads the query table at stack index 1 and pushes its filter and its
  // "eval" (or "exec") function, which stay pushed while the query runs.
  // False, after the report, when the argument is no table.
  bool Parse(lua_State* L, const char* pName);
  // Visits the area's objects of the current realm's map, then calls the
  // callbacks; nothing without a map.
  void Run();
  // The same tests over a given list in place of the map.
  void RunOn(const std::vector<GameObject*>& objects);
  // A native evaluation in place of a script one: the distance to the point.
  void EvaluateDistanceTo(const Corvel::Point& p);
  void DropEval() { m_bHasEval = false; }

  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return m_uRequired; }
  uint32_t GetAnyFlags() override { return m_uAny; }

  std::vector<GameObject*> m_Results; // null entries were dropped by the filter
  int32_t m_nBest = kNoBest;
  int32_t m_nVisited = 0;
  GameObject* m_pBest = nullptr;
  bool m_bHasEval = false;
  bool m_bEvalKind = true;  // "eval" (minimised) rather than "exec"
  bool m_bHasFilter = false;
  bool m_bCountOnly = false;
  bool m_bSingleClass = false;
  uint32_t m_uRequired = 0;
  uint32_t m_uAny = 0xffffffffu;
  std::vector<Corvel::StrID> m_Classes;
  Corvel::StrID m_SingleClass;
  lua_State* m_pState = nullptr;
  int32_t m_nArea = akAll;
  Corvel::Box m_Box;
  Corvel::Point m_Centre{0, 0, Corvel::InvalidZ};
  int32_t m_nRadius = 100;
  Corvel::Point m_LineStart{0, 0, Corvel::InvalidZ};
  Corvel::Point m_LineEnd{0, 0, Corvel::InvalidZ};

private:
  void ParseClasses(lua_State* L);
  void ParseFlags(lua_State* L);
  void ParseArea(lua_State* L);
  void ParseAreaString(lua_State* L, const char* pText);
  int32_t ReadRadius(lua_State* L);
  void VisitMap();
  bool InArea(const GameObject* pObject) const;
  void PostPass();
  // False when the filter asked to stop.
  bool Filter(size_t i);
  void Evaluate(GameObject* pObject);

  int m_nFilterIndex = 0; // stack slots of the callbacks
  int m_nEvalIndex = 0;
  bool m_bNativeDistance = false;
  Corvel::Point m_DistanceTo;
  bool m_bInUse = false;  // the kept object only
};

// Camera heading in arc-minutes for the drag rectangle; 0 until a camera
// gives one.
using DragHeadingFn = int32_t (*)();
void SetDragHeadingSource(DragHeadingFn pfn);

class CLuaDragRectQuery : public IMapEnum
{
public:
  CLuaDragRectQuery();
  // Class names ("A" or "A, B"; empty: every class) and the two drag
  // points; fills m_Results and m_Corners.
  void Run(lua_State* L, const char* pClasses, const Corvel::Point& a, const Corvel::Point& b);
  int32_t Visit(GameObject* pObject) override;

  Corvel::Point m_Corners[4];
  std::vector<GameObject*> m_Results;
  std::vector<Corvel::StrID> m_Classes;
  Corvel::Box m_Box;
  bool m_bEveryClass = true; // no class names given

private:
  void BuildQuad(const Corvel::Point& a, const Corvel::Point& b);
};

} // namespace Pelgin
