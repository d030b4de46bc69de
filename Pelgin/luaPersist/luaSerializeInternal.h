// What the serializer's files share: point values and the error report.
#pragma once

#include <cstdint>

struct lua_State;

namespace Corvel {
struct Point;
} // namespace Corvel

namespace Pelgin::SerializeDetail {

// The point value at the index, or null when it is no point.
const Corvel::Point* ToPoint(lua_State* L, int nIndex);
// Pushes a new point value.
void PushPoint(lua_State* L, int32_t x, int32_t y, int32_t z);
// A binding's failure report ("%s: %s").
void ReportFuncError(lua_State* L, const char* pFunction, const char* pMessage);

} // namespace Pelgin::SerializeDetail
