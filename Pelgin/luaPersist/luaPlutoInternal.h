// Pieces shared by the persister's writer and reader: record codes and the
// reference table kept in the registry.
#pragma once

#include "lua.hpp"

namespace Pelgin::PlutoDetail {

constexpr int kTypeProto = 9;
constexpr int kTypeUpval = 10;
constexpr int kTypePermanent = 101;

// Pushes the registry table "pluto_reftbl" cleared of all pairs, or a fresh
// table, with a new weak-keys metatable.
void PushRefTable(lua_State* L);
// Removes every pair of the table at the index.
void ClearTable(lua_State* L, int nIndex);

} // namespace Pelgin::PlutoDetail
