// The developer reports behind the scripts' debug functions: the object
// memory report and the blocks in use of the engine's named pools.
// Script thread, under g_GameLock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Pelgin {

// What the object-memory visit of a map counts.
struct ObjectMemoryCounts
{
  int32_t nObjects = 0;
  int32_t nOwnEx = 0;                              // objects with an extension record of their own
  std::map<std::string, int32_t> objectsByClass;
  std::map<std::string, int32_t> ownExByClass;
  int32_t nObjectSize = 68;                        // bytes of an object record
  int32_t nExSize = 307;                           // bytes of an extension record
  int32_t nInlineSize = 371;                       // bytes of an object holding its extension inline
};

// The three console lines of the totals and, on the "Debug" channel, the
// classes whose objects have extension records, by class name.
void PrintObjectMemoryReport(const ObjectMemoryCounts& counts);
// The totals line: memory used, and saved against objects that all hold
// their extension inline; a map without objects saves 0 %.
std::string FormatObjectMemoryTotal(const ObjectMemoryCounts& counts);

// Blocks in use of the fixed-size pool of that name; 0 when there is none.
int32_t PoolBlocksInUse(const char* pName);

} // namespace Pelgin
