// The object map's reports: the statistics line and the usage report of its
// storage and objects.
#include "Pelgin/ge/geMap.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

using ClassCounts = std::map<Corvel::StrID, uint32_t>;

// Gathers figures about the map's objects and chunks and formats them as text. BuildUsageReport
// walks the outside cell, the cells, the unplaced table and the objects waiting for destruction,
// filling ObjectCounts with distinct objects per class and StorageCounts with how full the chunks
// are, and only then writes the text. UsageReport also prints the result to the debug channel.
// PrintStats is separate: it writes one line from running counters and restarts the area query
// count.
struct ObjectCounts
{
  ClassCounts all;   // objects per class
  ClassCounts owned; // objects with an own extension record per class
  std::set<const GameObject*> seen;

  // Counts an object the first time this instance meets it; null and repeats are skipped. Objects
  // without a class are counted together under a default StrID.
  void Add(const GameObject* pObject)
  {
    if (!pObject || !seen.insert(pObject).second)
      return;
    Corvel::StrID name = pObject->m_pClass ? pObject->m_pClass->m_Name : Corvel::StrID();
    ++all[name];
    if (pObject->OwnsEx())
      ++owned[name];
  }
};

void Append(std::string& text, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* pFormat, ...)
{
  // vsnprintf cuts a longer piece to 511 characters and the terminator, so long text must be added
  // in several calls or directly to the string.
  char buffer[512];
  va_list args;
  va_start(args, pFormat);
  vsnprintf(buffer, sizeof(buffer), pFormat, args);
  va_end(args);
  text += buffer;
}

// Keeps five names: the first five seen, then any name that beats the
// weakest kept one (the earliest of equal weakest ones is dropped).
void AppendTopList(std::string& text, const char* pTitle, const ClassCounts& counts)
{
  constexpr size_t kTop = 5;
  uint32_t uTotal = 0;
  std::vector<std::pair<Corvel::StrID, uint32_t>> held;
  for (const auto& entry : counts) {
    uTotal += entry.second;
    if (held.size() < kTop) {
      held.push_back(entry);
      continue;
    }
    // With 4, 9, 2, 7, 5 held, a count of 6 overwrites the 2 in place; a following 4 only equals
    // the smallest and is left out. The printed list is therefore not sorted by count, while the
    // total still includes the names left out.
    auto smallest = std::min_element(held.begin(), held.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
    if (entry.second > smallest->second)
      *smallest = entry;
  }
  Append(text, "Total %s : %d\nTop %d:\n", pTitle, int(uTotal), int(kTop));
  for (const auto& [name, uCount] : held)
    Append(text, "%s: %u\n", name.c_str(), uCount);
}

// Every column is six characters wide, so the rows line up as long as a count has at most five
// digits.
void AppendHistogram(std::string& text, const uint32_t* pCounts, int nBuckets)
{
  for (int i = 0; i < nBuckets; ++i)
    text += "+-----";
  text += "+\n";
  for (int i = 0; i < nBuckets; ++i)
    Append(text, "| %3d ", i);
  text += "|\n";
  for (int i = 0; i < nBuckets; ++i)
    Append(text, "|%5d", int(pCounts[i]));
  text += "|\n";
}

struct StorageCounts
{
  uint32_t uChunks = 0, uEmpty = 0;
  uint32_t uCellsWithChunks = 0, uPercentSum = 0, uMinPercent = 100, uMaxPercent = 0;
  // One bucket more than kEntries, since a chunk can hold from 0 to kEntries objects.
  uint32_t chunkHistogram[MapChunk::kEntries + 1] = {};
  uint32_t cellHistogram[16] = {};

  void Add(const CMapSlot& cell, ObjectCounts& objects)
  {
    uint32_t uCellChunks = 0, uCellUsed = 0;
    for (const MapChunk* p = cell.pFirst; p; p = p->pNext) {
      uint32_t uUsed = 0;
      for (const GameObject* pObject : p->pObjects) {
        uUsed += pObject != nullptr;
        objects.Add(pObject);
      }
      ++uCellChunks;
      uCellUsed += uUsed;
      uEmpty += MapChunk::kEntries - uUsed;
      ++chunkHistogram[uUsed];
    }
    uChunks += uCellChunks;
    ++cellHistogram[uCellChunks % 16];
    // A cell without chunks appears in the histogram but not in the percentages, which would
    // otherwise divide by zero.
    if (!uCellChunks)
      return;
    uint32_t uPercent = uCellUsed * 100 / (uCellChunks * MapChunk::kEntries);
    ++uCellsWithChunks;
    uPercentSum += uPercent;
    uMinPercent = std::min(uMinPercent, uPercent);
    uMaxPercent = std::max(uMaxPercent, uPercent);
  }
};

} // namespace

std::string CMap::BuildUsageReport()
{
  ObjectCounts objects, waiting;
  StorageCounts storage;
  storage.Add(m_Outside, objects);
  for (const CMapSlot& cell : m_Cells)
    storage.Add(cell, objects);
  {
    // QueueForGC and RunGC change the queue and the stages under this same lock; being recursive,
    // it also admits a caller that already holds it.
    std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
    for (const auto& entry : m_Unplaced)
      objects.Add(entry.first);
    for (const GameObject* pObject : m_GCQueue)
      waiting.Add(pObject);
    for (const auto& stage : m_GCStages)
      for (const GameObject* pObject : stage)
        waiting.Add(pObject);
  }
  std::string text = "\n*************** Map Usage ***************\n";
  for (ObjectCounts* pCounts : {&objects, &waiting}) {
    if (pCounts == &waiting)
      text += "Waiting for GC:\n";
    AppendTopList(text, "GameObject", pCounts->all);
    text += "\n";
    AppendTopList(text, "GameObjectEx", pCounts->owned);
    text += "\n\n";
  }
  uint32_t uCapacity = storage.uChunks * MapChunk::kEntries;
  // Using at least 1 as the divisor makes a map without chunks report 0% used.
  Append(text, "Chunks created: %d(x%d Objects supported: %d), Wasted Objects: %d, Used: %d%%\n",
         int(storage.uChunks), MapChunk::kEntries, int(uCapacity), int(storage.uEmpty),
         int((uCapacity - storage.uEmpty) * 100 / std::max(uCapacity, 1u)));
  // The average weighs cells equally, whatever their size: one full chunk in one cell and three
  // chunks at 20% in another average 60%, though only 40% of all entries are used. Without such
  // cells the minimum prints 0 instead of its starting value of 100.
  uint32_t uCells = storage.uCellsWithChunks;
  Append(text, "Chunk usage --> Avg : %d%%, Min: %d%%, Max: %d%%\n", int(uCells ? storage.uPercentSum / uCells : 0),
         int(uCells ? storage.uMinPercent : 0), int(storage.uMaxPercent));
  text += "Histogram of chunks, by object count in each chunk:\n";
  AppendHistogram(text, storage.chunkHistogram, MapChunk::kEntries + 1);
  text += "Histogram of slots, by chunk count in each slot:\n";
  AppendHistogram(text, storage.cellHistogram, 16);
  // Starts empty so that the line below still prints when there is no chunk allocator.
  char line[256] = "";
  if (Corvel::FixedSizeAllocator* pChunks = GetChunkAllocator())
    pChunks->PrintStats(0, 0, 1, line, sizeof(line));
  Append(text, "ChunkAllocator: %s", line);
  text += "****************************************************\n";
  return text;
}

std::string CMap::UsageReport()
{
  std::string text = BuildUsageReport();
  // The report contains percent signs, so it is passed as an argument and not as the format.
  CR_PRINT(Corvel::g_chDebug, "%s", text.c_str());
  return text;
}

uint32_t CMap::PrintStats(float fElapsed, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  // Returns before the counter is reset, so a call at a lower level does not lose the queries
  // counted so far.
  if (nLevel < 1)
    return 0;
  // 120 area queries over 2 seconds give 60.00; a zero or negative time gives 0 instead of a
  // division.
  double fPerSecond = fElapsed > 0 ? m_uAreaQueries / double(fElapsed) : 0.0;
  uint32_t uWritten = FormatStats(pBuffer, uSize, "Map objects for GC: %d, GetObjects(area) per sec: %0.2f, GetObjects(): %d\n",
                                  int(m_GCQueue.size()), fPerSecond, int(m_uQueries));
  m_uAreaQueries = 0;
  return uWritten;
}

} // namespace Pelgin
