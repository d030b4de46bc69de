// A sound entity: a named, script-described sound that picks one of its
// weighted files (or silence) each time it starts. Entities are shared by the
// system's map and by callers holding references; the system reads and
// changes them only under the sound lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"

namespace Corvel {

class ISoundLib;
struct SoundEntityDesc;

class CSound : public CRefCounted
{
public:
  CSound() = default;
  // The entity a description gives: files with an empty name or a negative
  // frequency are left out; "mindistance" 0 becomes 1000.
  explicit CSound(const SoundEntityDesc& desc);

  // The file to play next, or null for silence. With three files or more the
  // file picked last is left out, unless that leaves nothing to pick.
  const char* Pick();
  // The length of the longest file, measured through the library once.
  int32_t GetLength(ISoundLib* pLib);

  StrID m_Type;
  int32_t m_nOffset = 0;         // ms
  bool m_bLooping = false;
  int32_t m_nVolume = 100;       // percent
  int32_t m_nMinDistance = 1000; // world units
  int32_t m_nLength = -1;        // ms, -1 until measured
  int32_t m_nLastPick = -1;      // index into m_Files, -1 for none
  int64_t m_nTotalWeight = 0;    // the files' weights and the silence weight
  std::vector<std::string> m_Files;
  std::vector<int32_t> m_Weights;
};

} // namespace Corvel
