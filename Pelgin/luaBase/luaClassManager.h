// Script classes as engine code sees them. Game-object classes ("CObject"
// and its descendants) are defined by the scripts: each is a global table
// with "__parents" (direct parents, in order) and "__ancestors" (a set of
// every ancestor), listed in the global table "g_Classes", and the scripts
// offer "ClassDescendants" and "ClassDescendantsList".
//
// CLuaClassManager answers by reading the live script state (script thread,
// under the global game lock). CLuaStaticClassManager keeps a copy of every
// class's parents and ancestors and answers without the script state; the
// current one is reached through a ClassManagerReader from any thread, or
// through GetClassManager() on the script thread. A reload builds a new copy
// and swaps it in, so a reader never sees one half rewritten; a replaced copy
// is destroyed at a later swap that finds no ClassManagerReader alive (the
// copy replaced last always survives to the next swap), or at shutdown.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "Corvel/core/crStrID.h"

namespace Pelgin {

class IClassEnum
{
public:
  virtual ~IClassEnum() = default;
  virtual void Visit(Corvel::StrID name) = 0;
};

class IClassManager
{
public:
  virtual ~IClassManager() = default;
  // A class is a kind of itself (even a name that is no class) and of its ancestors.
  bool IsKindOf(Corvel::StrID cls, Corvel::StrID base) { return cls == base || HasAncestor(cls, base); }
  bool IsKindOfAny(Corvel::StrID cls, const std::vector<Corvel::StrID>& bases);
  // A class is never its own ancestor.
  virtual bool HasAncestor(Corvel::StrID cls, Corvel::StrID ancestor) = 0;
  // False for an empty list.
  virtual bool HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& names) = 0;
  virtual void GetParents(Corvel::StrID cls, std::vector<Corvel::StrID>& out) = 0;
  virtual void GetAncestors(Corvel::StrID cls, std::vector<Corvel::StrID>& out) = 0;
  virtual bool IsClass(Corvel::StrID name) = 0;
  // Visits every game-object class once.
  virtual void EnumClasses(IClassEnum& visitor) = 0;
};

class CLuaClassManager : public IClassManager
{
public:
  static CLuaClassManager& Instance();

  bool HasAncestor(Corvel::StrID cls, Corvel::StrID ancestor) override;
  bool HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& names) override;
  void GetParents(Corvel::StrID cls, std::vector<Corvel::StrID>& out) override;
  void GetAncestors(Corvel::StrID cls, std::vector<Corvel::StrID>& out) override;
  bool IsClass(Corvel::StrID name) override;
  // "CObject" first, then the keys of ClassDescendants("CObject"); nothing
  // (after the report) when that call fails.
  void EnumClasses(IClassEnum& visitor) override;

  bool IsNumberMember(Corvel::StrID cls, const char* pMember);
  bool IsStringMember(Corvel::StrID cls, const char* pMember);
  bool IsFunctionMember(Corvel::StrID cls, const char* pMember);
  // A number, 1/0 for a boolean; -1 for nil, a missing class and other types.
  int32_t GetIntMember(Corvel::StrID cls, const char* pMember);
  // A string's text; "" for anything else, numbers included.
  std::string GetStringMember(Corvel::StrID cls, const char* pMember);

private:
  // The member's type (LUA_TNONE without a state); its value is read by pfn
  // while it lies on the stack, which is restored afterwards.
  template <class Fn> auto WithMember(Corvel::StrID cls, const char* pMember, Fn fn);
};

class CLuaStaticClassManager : public IClassManager, public IClassEnum
{
public:
  // A copy of every class the scripts define now; null when memory runs out.
  static CLuaStaticClassManager* Create();

  bool HasAncestor(Corvel::StrID cls, Corvel::StrID ancestor) override;
  bool HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& names) override;
  void GetParents(Corvel::StrID cls, std::vector<Corvel::StrID>& out) override;
  void GetAncestors(Corvel::StrID cls, std::vector<Corvel::StrID>& out) override;
  bool IsClass(Corvel::StrID name) override { return m_Classes.count(name) != 0; }
  // In map order.
  void EnumClasses(IClassEnum& visitor) override;
  // Copies the class's parents and ancestors from the script state.
  void Visit(Corvel::StrID name) override;

private:
  struct Entry
  {
    std::vector<Corvel::StrID> parents, ancestors;
  };
  const Entry* Find(Corvel::StrID cls) const;

  std::map<Corvel::StrID, Entry> m_Classes; // ordered by string identity
};

// The current class manager, or null before the first reload. Other threads
// than the script thread hold it through a ClassManagerReader instead.
IClassManager* GetClassManager();
// Installs a manager (taking it over); the one it replaces is kept at least
// until the next swap, older ones are destroyed when no reader holds one.
void SetClassManager(IClassManager* pManager);

// The current manager (or null), kept alive while the reader lives.
class ClassManagerReader
{
public:
  ClassManagerReader();
  ~ClassManagerReader();
  ClassManagerReader(const ClassManagerReader&) = delete;
  ClassManagerReader& operator=(const ClassManagerReader&) = delete;
  IClassManager* Get() const { return m_pManager; }

private:
  IClassManager* m_pManager;
};
// Replaced managers not yet destroyed.
size_t GetRetiredClassManagerCount();
// Destroys the current and every replaced manager.
void DeleteClassManagers();

} // namespace Pelgin
