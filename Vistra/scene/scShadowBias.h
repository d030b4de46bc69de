// The shadow-bias table: named depth-bias records read from the script table
// "ShadowBias". Record 0 is everyone's default, record 1 the terrain's. Each
// script class names its entity's record through its "ShadowBias" field; the
// entity keeps the index, and a render op's state word carries index + 1 in
// its low five bits, so only records 0..30 reach the queue that way.
//
// Init changes the table's size and runs at the renderer's game set-up under
// the global game lock; Read only rewrites values in place (also from the
// script thread), so the render thread may look records up without a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vistra/queue/rqRenderQueue.h"

struct lua_State;

namespace Pelgin {
class IClassManager;
struct ClassRecord;
} // namespace Pelgin

namespace Vistra {

struct ShadowBiasRecord
{
  std::string m_name; // case-sensitive
  float m_sssb = 0, m_ssdb = 0, m_ssrb = 0; // single-sided: slope, depth, third value
  float m_tssb = 0, m_tsdb = 0, m_tsrb = 0; // two-sided
  int32_t m_faces = 1; // cull mode of the casters: 1 none, 2 clockwise, 3 counter-clockwise
};

class ShadowBias final : public IShadowBias
{
public:
  using MessageSink = std::function<void(const std::string&)>;

  // Rebuilds the records from the script table (starting empty) and gives
  // every class's entity its record index.
  void Init(lua_State* L, Pelgin::IClassManager& classes);
  // Rereads each record's values; a missing table leaves them as they are.
  void Read(lua_State* L);
  // Record 0 for an index out of range.
  const ShadowBiasRecord& GetRecord(int32_t nIndex) const;
  int32_t GetRecordCount() const { return int32_t(m_records.size()); }
  // The two records "Default" and "Terrain".
  void SetDefaults();
  void AssignClass(const Pelgin::ClassRecord& cls);
  // Where error texts go (the debug channel unless replaced).
  void SetMessageSink(MessageSink sink) { m_sink = std::move(sink); }

  // The queue's view: entry i is record i's bias pairs.
  uint32_t GetCount() const override { return uint32_t(m_entries.size()); }
  const ShadowBiasEntry& GetEntry(uint32_t i) const override;

  // "front" 3, "back" 2, anything else 1.
  static int32_t FacesFromText(const std::string& text);

private:
  void Message(const std::string& text);
  void MoveNamed(const char* pName, size_t uTarget);
  void RefreshEntry(size_t i);

  std::vector<ShadowBiasRecord> m_records;
  std::vector<int32_t> m_faces; // beside the records, same index
  std::vector<ShadowBiasEntry> m_entries; // the queue's copies of the bias pairs
  MessageSink m_sink;
  bool m_bReportedWide = false; // an index above 30 was reported this Init
};

} // namespace Vistra
