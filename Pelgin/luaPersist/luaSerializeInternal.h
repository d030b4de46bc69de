// What the serializer's files share: point values and the error report.
#pragma once

#include <cstdint>

struct lua_State;

namespace Pelgin::SerializeDetail {

// The x, y, z of the point value at the index, or null when it is no point.
const int32_t* ToPoint(lua_State* L, int nIndex);
// Pushes a new point value.
void PushPoint(lua_State* L, int32_t x, int32_t y, int32_t z);
// A binding's failure report ("%s: %s").
void ReportFuncError(lua_State* L, const char* pFunction, const char* pMessage);

} // namespace Pelgin::SerializeDetail
