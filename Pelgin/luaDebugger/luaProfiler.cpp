// The script time profiler over the call and return hook, and its report.
#include "Pelgin/luaDebugger/luaProfiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Corvel/core/crProfiler.h"
#include "Corvel/fs/fsBlockStream.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/os/osClock.h"
#include "lua.hpp"

namespace Pelgin {

namespace {

// Times script functions between a start and a stop call and writes the result as an HTML page.
// Start installs a hook under which a call pushes a frame and a return pops it, adding the elapsed
// ticks to that function's statistics and to its caller's child time. Stop puts the previous hook
// back, turns the statistics into report records and has them sorted, formatted and written. One
// process-wide state links these steps, so one session runs at a time, and calling start or stop
// out of turn raises a script error.
constexpr const char* kReportPath = "Write/profile.html";
// Has no truncate flag, so what the file already holds stays and the new pieces go after it.
constexpr uint32_t kAppendMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_SHARE_WRITE;
constexpr uint32_t kCreateMode =
    Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE | Corvel::FS::OPEN_SHARE_WRITE;
constexpr const char* kSeparator = "<br/><hr/><br/>\n";
// Picks the largest unit that gives at least 1: 2500 ticks at 1000000 per second are 0.0025 s,
// shown as "2.500ms". Zero ticks or a zero frequency end in the last branch as "0.000ns".
std::string TimeCell(int64_t nTicks, int64_t nFrequency)
{
  double s = nFrequency ? double(nTicks) / double(nFrequency) : 0.0;
  char value[64];
  if (s >= 1)
    snprintf(value, sizeof(value), "%.3fs", s);
  else if (s * 1000 >= 1)
    snprintf(value, sizeof(value), "%.3fms", s * 1000);
  else if (s * 1000000 >= 1)
    snprintf(value, sizeof(value), "%.3fus", s * 1000000);
  else
    snprintf(value, sizeof(value), "%.3fns", s * 1000000000);
  return std::string("\t\t\t<td align = \"right\">\n\t\t\t") + value + "\n\t\t\t</td>\n";
}

std::string TableHead(const char* pTitle)
{
  return std::string("\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n") + "\t\t<tr>\n" +
         "\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n" +
         "<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n" +
         "<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n" + "<th colspan=\"4\">" + pTitle +
         "\n\t\t\t</th>\n" + "\t\t<tr>\n" + "\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n" +
         "\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n" + "\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n" +
         "\t\t</tr>\n";
}

// Lua gives "=[C]" as the source of a C function, so "print - =[C]" is shown as "print - C/C++
// export".
std::string ShownLabel(const std::string& label)
{
  std::string shown = label;
  size_t at = shown.find("=[C]");
  if (at != std::string::npos)
    shown.replace(at, std::min<size_t>(5, shown.size() - at), "C/C++ export");
  return shown;
}

// The share is a whole percentage, rounded down, of the summed local times in both tables. In the
// total table it can pass 100: a 100 tick call containing a 90 tick call of itself totals 190
// ticks against 100 local ones.
std::string Row(const ProfileRecord& r, bool bLocal, int64_t nTotal, int64_t nFrequency)
{
  int64_t nTime = bLocal ? r.localTime : r.totalTime;
  char text[128];
  std::string row = "\t\t<tr>\n\t\t\t<td align = \"left\">\n" + ShownLabel(r.label) + "\n\t\t\t</td>\n";
  // A profile of no time at all has no shares: 0 rather than a division by zero.
  snprintf(text, sizeof(text), "\t\t\t%2d%%\n", int(nTotal ? nTime * 100 / nTotal : 0));
  row += std::string("\t\t\t<td align =\"right\">\n") + text + "\t\t\t</td>\n";
  snprintf(text, sizeof(text), "%d", int(r.calls));
  row += std::string("\t\t\t<td align = \"right\">\n") + text + "\t\t\t</td>\n";
  row += TimeCell(bLocal ? r.maxLocal : r.maxTotal, nFrequency);
  // A function that was entered but had not returned by the stop has a record with zero calls, so
  // there is no average to divide out.
  if (r.calls == 0)
    row += "\t\t\t<td align = \"right\">\n\t\t\tNA\n\t\t\t</td>\n";
  else
    row += TimeCell(nTime / int64_t(r.calls), nFrequency);
  row += TimeCell(nTime, nFrequency);
  return row + "\t\t</tr>\n";
}

// The page as pieces, each written separately so a failure stops at its piece.
std::vector<std::string> BuildPage(ProfileReport& report, bool bAppend)
{
  // Local times leave out callees, so their sum counts each tick once; summing total times would
  // count nested calls repeatedly.
  int64_t nTotal = 0;
  for (const ProfileRecord& r : report.records)
    nTotal += r.localTime;
  std::vector<std::string> pieces;
  pieces.push_back(bAppend ? "<br/>" : Corvel::g_ProfileReportHead);
  // Each pass sorts the caller's records in place, so the report is left ordered by total time.
  for (bool bLocal : {true, false}) {
    std::sort(report.records.begin(), report.records.end(), [bLocal](const ProfileRecord& a, const ProfileRecord& b) {
      return bLocal ? a.localTime > b.localTime : a.totalTime > b.totalTime;
    });
    pieces.push_back(Corvel::g_ProfileReportLinks);
    if (bLocal) {
      pieces.push_back("<a name = \"lua_local\"></a><br/>");
      pieces.push_back("Total profiled time :" + TimeCell(nTotal, report.frequency) + "<br/>");
    } else {
      pieces.push_back("<a name = \"lua_total\"></a><br/>");
    }
    pieces.push_back(TableHead(bLocal ? "Local time" : "Total time"));
    for (const ProfileRecord& r : report.records)
      pieces.push_back(Row(r, bLocal, nTotal, report.frequency));
    pieces.push_back("\t\t<pr/>\n\t</table>\n");
    pieces.push_back(kSeparator);
  }
  return pieces;
}

// One open call of the profiler's stack.
struct Frame
{
  // Finds the statistics again on return, when no function details are queried.
  std::string key;
  int64_t nStart;
  int64_t nChildren;  // ticks spent in callees
};

// Local time excludes callees and total time includes them; both grow only when a call returns.
struct FunctionStats
{
  std::string source, name;
  int line = -1;
  int64_t localTime = 0, totalTime = 0, maxLocal = 0, maxTotal = 0;
  uint32_t calls = 0;
};

// The order list keeps first-call order, which the unordered map can't give.
struct ProfilerState
{
  bool bRunning = false;
  // Lua keeps hooks per thread, so stop must restore the hook on this thread, whichever one calls
  // it.
  lua_State* L = nullptr;
  lua_Hook pfnSavedHook = nullptr;
  int nSavedMask = 0, nSavedCount = 0;
  std::vector<Frame> stack;
  std::vector<std::string> order;
  std::unordered_map<std::string, FunctionStats> stats;
};

ProfilerState& Prof()
{
  static ProfilerState s_State;
  return s_State;
}

int64_t Now()
{
  return int64_t(Corvel::OS::GetCounter());
}

// The key joins source, defining line and the name used by the caller, so one function called
// under two names gets two entries.
void OnCall(lua_State* L, lua_Debug* ar)
{
  ProfilerState& p = Prof();
  lua_getinfo(L, "Sn", ar);
  std::string key = std::string(ar->source ? ar->source : "?") + "\n" + std::to_string(ar->linedefined) + "\n" +
                    (ar->name ? ar->name : "?");
  auto [it, bNew] = p.stats.try_emplace(key);
  if (bNew) {
    it->second.source = ar->source ? ar->source : "?";
    it->second.name = ar->name ? ar->name : "?";
    it->second.line = ar->linedefined;
    p.order.push_back(key);
  }
  // The clock is read after the lookup above, which keeps that work out of the callee's time.
  p.stack.push_back({key, Now(), 0});
}

void OnReturn()
{
  ProfilerState& p = Prof();
  if (p.stack.empty())
    return;  // a function that was running before start
  Frame f = p.stack.back();
  p.stack.pop_back();
  int64_t nTotal = Now() - f.nStart;
  // A call of 100 ticks whose callees took 30 has 70 local ticks.
  int64_t nLocal = nTotal - f.nChildren;
  FunctionStats& s = p.stats[f.key];
  s.totalTime += nTotal;
  s.localTime += nLocal;
  s.maxTotal = std::max(s.maxTotal, nTotal);
  s.maxLocal = std::max(s.maxLocal, nLocal);
  ++s.calls;
  // The caller is charged the whole time, not the local part, so deeper calls are covered through
  // their direct callee.
  if (!p.stack.empty())
    p.stack.back().nChildren += nTotal;
}

// After a tail call Lua sends an extra tail return event for the frame that was replaced, so both
// kinds of return must pop one frame to keep the stack in step.
void ProfilerHook(lua_State* L, lua_Debug* ar)
{
  if (ar->event == LUA_HOOKCALL)
    OnCall(L, ar);
  else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET)
    OnReturn();
}

int l_ProfilerStart(lua_State* L)
{
  ProfilerState& p = Prof();
  if (p.bRunning)
    return luaL_error(L, "the profiler is running already");
  p = ProfilerState();
  p.bRunning = true;
  p.L = L;
  p.pfnSavedHook = lua_gethook(L);
  p.nSavedMask = lua_gethookmask(L);
  p.nSavedCount = lua_gethookcount(L);
  // The first event is normally the return of start itself, which finds the stack empty and is
  // ignored.
  lua_sethook(L, &ProfilerHook, LUA_MASKCALL | LUA_MASKRET, 0);
  return 0;
}

int l_ProfilerStop(lua_State* L)
{
  ProfilerState& p = Prof();
  if (!p.bRunning)
    return luaL_error(L, "the profiler is stopped already");
  // The hook comes off before the report is built, and frames still open here add no time.
  lua_sethook(p.L, p.pfnSavedHook, p.nSavedMask, p.nSavedCount);
  p.bRunning = false;
  ProfileReport report;
  for (const std::string& key : p.order) {
    const FunctionStats& s = p.stats[key];
    AddProfileRecord(report, s.source.c_str(), s.name.c_str(), s.localTime, s.totalTime, s.maxLocal, s.maxTotal,
                     s.calls, s.line);
  }
  WriteProfileReport(report);
  p.stats.clear();
  p.order.clear();
  p.stack.clear();
  return 0;
}

} // namespace

void AddProfileRecord(ProfileReport& report, const char* pSource, const char* pName, int64_t localTime,
                      int64_t totalTime, int64_t maxLocal, int64_t maxTotal, uint32_t calls, int line)
{
  // Longer labels are cut to 511 characters.
  char label[512];
  if (line == -1)
    snprintf(label, sizeof(label), "%s - %s", pName, pSource);
  else
    snprintf(label, sizeof(label), "%s - %s(%d)", pName, pSource, line);
  // The record's fields are in another order than the parameters: both maxima come before the
  // times.
  report.records.push_back({label, maxLocal, maxTotal, localTime, totalTime, calls});
}

Corvel::ErrorCategory WriteProfileReport(ProfileReport& report)
{
  // Overwrites any frequency the caller set, and must come before the page is built because its
  // time cells divide by it.
  report.frequency = int64_t(Corvel::OS::GetCounterFrequency());
  bool bAppend = false;
  if (Corvel::FS::GetRoot()) {
    Corvel::FS::ScopedFSLock lock;
    // An existing file alone is not enough: unless the engine's profiler wrote its report in this
    // run, the file is truncated and started afresh.
    bAppend = Corvel::FS::GetRoot()->Exists(kReportPath) && Corvel::Profiler::WasReportWritten();
  }
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(block, kReportPath, bAppend ? kAppendMode : kCreateMode))
    return err;
  Corvel::RCPtr<Corvel::IWriteStream> stream;
  Corvel::CreateAppendBlockStream(stream, block);
  if (!stream)
    return Corvel::Err::OutOfMemory;
  for (const std::string& piece : BuildPage(report, bAppend))
    if (Corvel::ErrorCategory err = stream->Write(piece.data(), uint32_t(piece.size())))
      return err;
  return nullptr;
}

int OpenProfilerLib(lua_State* L)
{
  static const luaL_Reg s_Functions[] = {
      {"start", &l_ProfilerStart},
      {"stop", &l_ProfilerStop},
      {nullptr, nullptr},
  };
  // Leaves the module table on the stack, which is the one result returned.
  luaL_register(L, "profiler", s_Functions);
  return 1;
}

} // namespace Pelgin
