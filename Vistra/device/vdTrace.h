// Reading a device trace back: the calls by name, the draws with their
// effective state, order checks and windows. Tests use it instead of
// comparing whole texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vistra::vd3d {

struct TraceRecord
{
  uint32_t uSeq = 0;
  std::string call;              // "Clear"
  std::vector<std::string> args; // the words after the call, up to " = " or "@S"
  std::string result;            // "D3DERR_INVALIDCALL", empty for S_OK
  std::string state;             // "S2" for draws
  std::string text;              // the record without its number
};

class Trace
{
public:
  // Reads a trace's text; lines that are neither records nor states are kept out.
  static Trace Parse(const std::string& text);

  const std::vector<TraceRecord>& Records() const { return m_Records; }
  // The first line ("vtrace 1 backend=null config=...").
  const std::string& Header() const { return m_Header; }
  // Every record of that call, in order.
  std::vector<TraceRecord> Calls(const std::string& call) const;
  // Every draw record, in order.
  std::vector<TraceRecord> Draws() const;
  // The effective state of the n-th draw (from 0) as key -> value; empty when there is no such draw.
  std::map<std::string, std::string> StateAt(size_t nDraw) const;
  // True when records starting with these texts occur in this order (others may come between).
  bool InOrder(std::initializer_list<std::string> texts) const;
  // The records from the first that starts with `from` up to and including
  // the next that starts with `to` (to the end when `to` is empty or absent).
  Trace Window(const std::string& from, const std::string& to = "") const;

private:
  std::string m_Header;
  std::vector<TraceRecord> m_Records;
  std::shared_ptr<const std::map<std::string, std::string>> m_pStates; // "S1" -> its text
};

} // namespace Vistra::vd3d
