// Parsing and querying device traces.
#include "Vistra/device/vdTrace.h"

#include <sstream>

namespace Vistra::vd3d {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsNumber(const std::string& word)
{
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

TraceRecord ParseRecord(const std::string& number, const std::string& rest)
{
  TraceRecord r;
  r.uSeq = uint32_t(std::stoul(number));
  r.text = rest;
  std::istringstream words(rest);
  words >> r.call;
  std::string word;
  while (words >> word) {
    // A lone "=" starts the result; a word such as "stride=20" holds the sign inside and stays an
    // argument. Reading stops after the result, so a bracketed cause behind it is found just in
    // text.
    if (word == "=") {
      words >> r.result;
      break;
    }
    if (word.size() > 2 && word[0] == '@' && word[1] == 'S')
      r.state = word.substr(1);
    else
      r.args.push_back(word);
  }
  return r;
}

} // namespace

Trace Trace::Parse(const std::string& text)
{
  Trace trace;
  auto pStates = std::make_shared<std::map<std::string, std::string>>();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t nSpace = line.find(' ');
    if (nSpace == std::string::npos)
      continue;
    std::string first = line.substr(0, nSpace);
    // The first word tells the lines apart: "S1 rt=..." is a state, "12 Clear ..." a record.
    if (StartsWith(line, "vtrace "))
      trace.m_Header = line;
    else if (first.size() > 1 && first[0] == 'S' && IsNumber(first.substr(1)))
      (*pStates)[first] = line.substr(nSpace + 1);
    else if (IsNumber(first))
      trace.m_Records.push_back(ParseRecord(first, line.substr(nSpace + 1)));
  }
  trace.m_pStates = pStates;
  return trace;
}

std::vector<TraceRecord> Trace::Calls(const std::string& call) const
{
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : m_Records) {
    if (r.call == call)
      out.push_back(r);
  }
  return out;
}

std::vector<TraceRecord> Trace::Draws() const
{
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : m_Records) {
    if (StartsWith(r.call, "Draw"))
      out.push_back(r);
  }
  return out;
}

std::map<std::string, std::string> Trace::StateAt(size_t nDraw) const
{
  std::map<std::string, std::string> out;
  std::vector<TraceRecord> draws = Draws();
  if (nDraw >= draws.size() || !m_pStates)
    return out;
  // nDraw counts within this trace's own records, so in a Window 0 is the window's first draw.
  auto it = m_pStates->find(draws[nDraw].state);
  if (it == m_pStates->end())
    return out;
  std::istringstream words(it->second);
  std::string word;
  while (words >> word) {
    // The first "=" splits the word, so "t0=A,B=C" gives the key t0 with the value "A,B=C".
    size_t nEq = word.find('=');
    if (nEq != std::string::npos)
      out[word.substr(0, nEq)] = word.substr(nEq + 1);
  }
  return out;
}

bool Trace::InOrder(std::initializer_list<std::string> texts) const
{
  auto it = texts.begin();
  for (const TraceRecord& r : m_Records) {
    if (it == texts.end())
      break;
    // One record satisfies at most one text, so the same text given twice needs two records. An
    // empty list is true.
    if (StartsWith(r.text, *it))
      ++it;
  }
  return it == texts.end();
}

Trace Trace::Window(const std::string& from, const std::string& to) const
{
  Trace out;
  out.m_Header = m_Header;
  // The window shares the state map, so the refs of its draws still resolve although state lines
  // are not records.
  out.m_pStates = m_pStates;
  bool bInside = false;
  for (const TraceRecord& r : m_Records) {
    // The opening record is not tested against `to`, so equal texts give a window from one match
    // to the next, both included.
    if (!bInside && StartsWith(r.text, from))
      bInside = true;
    else if (bInside && !to.empty() && StartsWith(r.text, to)) {
      out.m_Records.push_back(r);
      break;
    }
    if (bInside)
      out.m_Records.push_back(r);
  }
  return out;
}

} // namespace Vistra::vd3d
