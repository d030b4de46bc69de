// Pieces shared by the persister's writer and reader: record codes and the
// reference table kept in the registry.
#pragma once

#include "lua.hpp"

namespace Pelgin::PlutoDetail {

constexpr int kTypeProto = 9;
constexpr int kTypeUpval = 10;
constexpr int kTypePermanent = 101;

// Marks a persist or unpersist call under way. A call made inside another
// one (from a __persist or rebuilding function) must not clear the outer
// call's registry table, so it works on a fresh table of its own.
class RefTableUse
{
public:
  RefTableUse();
  ~RefTableUse();
  RefTableUse(const RefTableUse&) = delete;
  RefTableUse& operator=(const RefTableUse&) = delete;
};

// Pushes the registry table "pluto_reftbl" cleared of all pairs (for the
// outermost call), or a fresh table, with a new weak-keys metatable.
void PushRefTable(lua_State* L);
// Removes every pair of the table at the index.
void ClearTable(lua_State* L, int nIndex);

} // namespace Pelgin::PlutoDetail
