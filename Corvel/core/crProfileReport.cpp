// The profiler report: an HTML page grouped by section or a semicolon-separated
// table, written through the engine's file system.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Corvel/core/crProfiler.h"
#include "Corvel/fs/fsBlockStream.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/core/crText.h"

namespace Corvel {

namespace {

// Turns the profiler's counters into a report file. Profiler::WriteReport stops a running profiler
// so that the totals are complete, then chooses by the path's extension: TextReport builds the
// table in memory for WriteText to store, while WriteHtml sorts the counters with BuildRows and
// streams the page through an HtmlWriter. Both ways leave out counters without samples and split
// labels with SplitLabel. Times are kept in ticks until they are printed, and are then converted
// with a tick rate derived from the run's own totals.
constexpr uint32_t kReportMode = FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE | FS::OPEN_SHARE_WRITE;

// Set as soon as the HTML file is open, before any of the page is written; nothing resets it.
std::atomic<bool> s_bReportWritten{false};

} // namespace

// A const array at namespace scope is local to its file by default; the extern declaration in
// crProfiler.h is what lets other files use this one.
const char g_ProfileReportHead[] =
    "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
        "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
        "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ font-size: "
        "11 pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; }</style>\n\t</head>\n";

// The names after # must match the anchors in the page; WriteHtml writes the one called C.
const char g_ProfileReportLinks[] =
    "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  </a> <br/> <a href = "
    "\"#lua_total\" >lua script:total time</a><br/>";

namespace {

// One sampled counter, copied together with the run's tick rate so that PutRow can print it
// without the profiler. fFraction is the share of the run's ticks and fPercent is the same times
// 100.
struct Row
{
  std::string section, name;
  int32_t nCount;
  uint64_t uTicksPerMs, uMax, uTotal;
  float fFraction, fPercent;
};

// Splits at the first bar only: "AI|Path|Find" gives section "AI" and name "Path|Find". Without a
// bar the section is empty and the whole label is the name.
void SplitLabel(const char* pLabel, std::string& section, std::string& name)
{
  const char* pBar = strchr(pLabel, '|');
  section = pBar ? std::string(pLabel, size_t(pBar - pLabel)) : std::string();
  name = pBar ? pBar + 1 : pLabel;
}

bool IsHtmlPath(const char* pPath)
{
  size_t n = strlen(pPath);
  // Keeps pPath + n - 5 inside the string. "a.htm" just passes, while a bare ".htm" counts as a
  // text path.
  if (n < 5)
    return false;
  return CompareNoCase(pPath + n - 5, ".HTML") == 0 || CompareNoCase(pPath + n - 4, ".HTM") == 0;
}

// Doubles each quote, so that a name containing quotes stays one field inside the quoted column of
// the table.
std::string QuoteDoubled(const std::string& text)
{
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '"')
      out += '"';
  }
  return out;
}

std::string TextReport(Profiler& p)
{
  uint32_t uMs = p.GetTotalMs();
  std::string text = Format("%.2g;(name);(called);(min time);(max time);(mean time);(total time);(total fraction);"
                            "(percentage)\n",
                            uMs * 0.001);
  // A run of 0 ms has no tick rate to divide by, so the table ends here with a rate of 1 and no
  // counters.
  if (uMs == 0)
    return text + "1;;;;;;;;\n";
  // Ticks per microsecond: 3,000,000,000 ticks over 1000 ms give 3000. The cast keeps uMs * 1000
  // from overflowing 32 bits.
  uint64_t uTicksPerUs = p.GetTotalTicks() / (uint64_t(uMs) * 1000);
  text += Format("%lld;;;;;;;;\n", static_cast<long long>(uTicksPerUs));
  // A rate below one tick per microsecond truncates to 0. The line above still prints that 0, but
  // the divisions below need at least 1.
  uint64_t uDiv = uTicksPerUs ? uTicksPerUs : 1;
  for (uint32_t i = 0; i < p.GetCounterCount(); ++i) {
    const ProfileCounter& c = p.GetCounter(i);
    if (!c.uCount)
      continue;
    std::string section, name;
    SplitLabel(c.label, section, name);
    double fraction = p.GetTotalTicks() ? double(c.uTotal) / double(p.GetTotalTicks()) : 0.0;
    // The quotes are doubled in the output only: the record keeps its label.
    text += Format("\"%s\";\"%s\";%d;%lld;%lld;%lld;%lld;%1.5f;%2.2f\n", section.c_str(), QuoteDoubled(name).c_str(),
                   int(c.uCount), static_cast<long long>(c.uMin / uDiv), static_cast<long long>(c.uMax / uDiv),
                   static_cast<long long>(c.uTotal / (uint64_t(c.uCount) * uDiv)),
                   static_cast<long long>(c.uTotal / uDiv), fraction, fraction * 100.0);
  }
  return text;
}

ErrorCategory WriteText(const char* pPath, const std::string& text)
{
  RCPtr<IBlock> block;
  if (ErrorCategory err = FS::Open(block, pPath, kReportMode))
    return err;
  // The block gets its final size before the single write at offset 0; an error from any of the
  // three calls goes back to WriteReport's caller.
  if (ErrorCategory err = block->SetSize(uint32_t(text.size())))
    return err;
  return block->Write(0, text.data(), uint32_t(text.size()));
}

std::vector<Row> BuildRows(Profiler& p)
{
  std::vector<Row> rows;
  uint32_t uMs = p.GetTotalMs();
  // Without a run time there is no tick rate; the empty list makes WriteHtml write only the head.
  if (uMs == 0)
    return rows;
  uint64_t uTicksPerMs = p.GetTotalTicks() / uMs;
  for (uint32_t i = 0; i < p.GetCounterCount(); ++i) {
    const ProfileCounter& c = p.GetCounter(i);
    if (!c.uCount)
      continue;
    Row row;
    SplitLabel(c.label, row.section, row.name);
    row.nCount = int32_t(c.uCount);
    row.uTicksPerMs = uTicksPerMs;
    row.uMax = c.uMax;
    row.uTotal = c.uTotal;
    row.fFraction = p.GetTotalTicks() ? float(double(c.uTotal) / double(p.GetTotalTicks())) : 0.0f;
    row.fPercent = row.fFraction * 100.0f;
    rows.push_back(row);
  }
  // Sorting by section brings rows of one section together, which WriteHtml relies on to start
  // each table once. Within a section the largest share comes first, and equal shares keep the
  // order of the counters. Rows without a section come before all others.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    int n = strcmp(a.section.c_str(), b.section.c_str());
    return n != 0 ? n < 0 : a.fFraction > b.fFraction;
  });
  return rows;
}

// Writes pieces of the page; the first failure sticks and ends the report.
class HtmlWriter
{
public:
  explicit HtmlWriter(IWriteStream& stream) : m_Stream(stream) {}
  void Put(const std::string& text)
  {
    if (!m_pError)
      m_pError = m_Stream.Write(text.data(), uint32_t(text.size()));
  }
  ErrorCategory GetError() const { return m_pError; }

private:
  // Held by reference, so the stream must outlive the writer; WriteHtml declares it first for that
  // reason.
  IWriteStream& m_Stream;
  ErrorCategory m_pError = nullptr;
};

void PutTableHead(HtmlWriter& w, const std::string& section)
{
  w.Put("\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n");
  w.Put("\t\t<tr>\n");
  w.Put("\t\t\t<th class=\"alleft\" style=\"width:35%\">");
  w.Put(Format("Section%s name", section.c_str()));
  w.Put("</th>\n");
  w.Put("\t\t\t<th style=\"width:10%\">Fraction</th>");
  w.Put("\t\t\t<th style=\"width:10%\"># of calls</th>\n");
  w.Put("\t\t\t<th style=\"width:15%\">Avg time</th>\n");
  w.Put("\t\t\t<th style=\"width:15%\">Max time</th>\n");
  w.Put("\t\t\t<th style=\"width:15%\">Total time</th>\n");
  w.Put("\t\t</tr>\n");
}

void PutTableEnd(HtmlWriter& w)
{
  w.Put("\t\t<pr/>\n");
  w.Put("\t</table>\n");
}

} // namespace

// Divides ticks by samples times rate and picks the largest unit that gives at least 1. With
// 3,000,000 ticks per ms and 4 samples, 30,000,000 ticks print as 2.500ms. 6,000,000 ticks give 0
// whole ms, then 6,000,000 * 1000 / 12,000 = 500,000 ns, printed as 500us. Zero samples or a zero
// rate print 0ns instead of dividing by zero.
std::string FormatProfileTimeCell(uint64_t uTicks, uint64_t uSamples, uint64_t uTicksPerMs)
{
  std::string cell = "\t\t\t<td align =\"right\">\n";
  uint64_t uPerMs = uTicksPerMs * uSamples;
  uint64_t uMs = uPerMs ? uTicks / uPerMs : 0;
  if (uMs >= 1000) {
    cell += Format("\t\t\t%.3fs\n", double(uMs) * 0.001);
  } else if (uMs > 0) {
    cell += Format("\t\t\t%.3fms\n", double(uTicks) / double(uPerMs));
  } else {
    uint64_t uPerUs = (uTicksPerMs / 1000) * uSamples;
    uint64_t uNs = uPerUs ? uTicks * 1000 / uPerUs : 0;
    if (uNs >= 1000)
      cell += Format("\t\t\t%lldus\n", static_cast<long long>(uNs / 1000));
    else
      cell += Format("\t\t\t%lldns\n", static_cast<long long>(uNs));
  }
  return cell + "\t\t\t</td>\n";
}

namespace {

void PutRow(HtmlWriter& w, const Row& row)
{
  w.Put("\t\t<tr>\n");
  w.Put("\t\t\t<td align =\"left\">\n");
  w.Put(row.name);
  w.Put("\t\t\t</td>\n");
  w.Put("\t\t\t<td align =\"right\">\n");
  w.Put(Format("\t\t\t%.2f%%\n", double(row.fPercent)));
  w.Put("\t\t\t</td>\n");
  w.Put(Format("\t\t\t<td align =\"right\">\n\t\t\t%d\n\t\t\t</td>\n", int(row.nCount)));
  if (row.nCount > 0)
    w.Put(FormatProfileTimeCell(row.uTotal, uint64_t(row.nCount), row.uTicksPerMs));
  else
    w.Put("\t\t\t<td>n.a</td>\n");
  // A sample count of 1 makes the cell show the figure itself; only the average above divides by
  // the number of calls.
  w.Put(FormatProfileTimeCell(row.uMax, 1, row.uTicksPerMs));
  w.Put(FormatProfileTimeCell(row.uTotal, 1, row.uTicksPerMs));
  w.Put("\t\t</tr>\n");
}

ErrorCategory WriteHtml(Profiler& p, const char* pPath)
{
  std::vector<Row> rows = BuildRows(p);
  RCPtr<IBlock> block;
  if (FS::Open(block, pPath, kReportMode))
    return nullptr;  // a page that can't be created is given up silently
  RCPtr<IWriteStream> stream(new CWriteBlockStream(block, 0));
  s_bReportWritten.store(true);
  HtmlWriter w(*stream);
  w.Put(g_ProfileReportHead);
  if (!rows.empty()) {
    w.Put(g_ProfileReportLinks);
    w.Put("<a name = \"C\" ></a></br>\n");
    // The first table is opened before the loop, so the loop only has to react to a change of
    // section: rows in A, A, B close and reopen a table once, at i = 2.
    PutTableHead(w, rows[0].section);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0 && rows[i].section != rows[i - 1].section) {
        PutTableEnd(w);
        w.Put("<hr/>\n");
        PutTableHead(w, rows[i].section);
      }
      PutRow(w, rows[i]);
    }
    PutTableEnd(w);
    w.Put("<br/><hr/>\n");
  }
  return w.GetError();
}

} // namespace

ErrorCategory Profiler::WriteReport(const char* pPath)
{
  if (!pPath)
    return nullptr;
  bool bWasRunning = IsRunning();
  // The totals that both reports divide by are brought up to date only in Stop.
  if (bWasRunning)
    Stop();
  ErrorCategory err;
  if (IsHtmlPath(pPath)) {
    err = WriteHtml(*this, pPath);
  } else {
    err = WriteText(pPath, TextReport(*this));
    if (err)
      return err;  // leaves the profiler stopped
  }
  // Start also resets every counter, so after this the collected figures exist only in the report.
  // A profiler that was not running stays stopped and keeps its figures.
  if (bWasRunning)
    Start();
  return err;
}

bool Profiler::WasReportWritten()
{
  return s_bReportWritten.load();
}

} // namespace Corvel
