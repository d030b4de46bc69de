// Movement trails of game objects for debugging: up to 2500 objects, each
// with a ring of 200 samples, drawn as debug vectors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Vistra {

struct UnitLogSample
{
  Corvel::Point pos;
  uint32_t uColor = 0;
  int32_t nTime = 0;
};

class UnitLog
{
public:
  static constexpr int32_t kRecords = 2500, kSamples = 200;
  using VectorFn = std::function<void(const Corvel::Point& origin, const Corvel::Point& vector, uint32_t uColor)>;

  UnitLog();
  // Adds a sample unless it is within 10 m and 5 s of the one before; false
  // when the object has no record and none is free.
  bool Log(const void* pObject, const Corvel::Point& pos, uint32_t uColor, int32_t nTime);
  // Hands the trail, oldest first, to fn as vectors lifted by nHeight.
  void Draw(const void* pObject, int32_t nHeight, const VectorFn& fn) const;
  // The object left the world: its record is free again.
  void Release(const void* pObject);
  int32_t SampleCount(const void* pObject) const;

private:
  struct Record
  {
    std::array<UnitLogSample, kSamples> samples;
    int32_t nWrite = 0, nCount = 0;
    bool bInUse = false;
  };
  Record* Bind(const void* pObject);

  // Logging and drawing run on the script thread; an object can leave the
  // world on another one.
  mutable std::mutex m_Lock;
  std::vector<Record> m_Records;
  std::unordered_map<const void*, int32_t> m_Bound;
};

// The run's log (script thread, under the game lock).
UnitLog& GetUnitLog();

} // namespace Vistra
