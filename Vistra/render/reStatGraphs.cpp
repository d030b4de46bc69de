// The graph store and the time graph.
#include "Vistra/render/reStatGraphs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "Vistra/shader/reGr.h"

namespace Vistra {

namespace {

// Keeps named statistics graphs in one shared store and draws a separate sliding-window line plot.
// The Dsg functions look a graph up by name and change it in place; creating one stacks it under
// the lowest graph and deleting one moves the rest up. A graph accepts values once its window has
// a positive width, because the width sets the ring size. TimeGraph shares nothing with the store:
// samples enter at the front, expire from the back, and are placed by age when drawn.
constexpr int32_t kGraphTop = 150, kGraphGap = 10;
// The immediate renderer's line strip of coloured vertices.
constexpr int32_t kLineStrip = 2, kColoured = 1;

// The map holds pointers to graphs, so a rehash does not move a graph and a pointer from DsgFind
// lasts until that graph is deleted.
std::unordered_map<Corvel::StrID, std::unique_ptr<DsgGraph>>& GraphStore()
{
  static std::unordered_map<Corvel::StrID, std::unique_ptr<DsgGraph>> s_Store;
  return s_Store;
}

float EmptySample() { return std::numeric_limits<float>::quiet_NaN(); }

// The bottom-most graph (greatest y; ties go to the earlier one), or null.
DsgGraph* LowestGraph()
{
  DsgGraph* pLowest = nullptr;
  for (auto& [name, pGraph] : GraphStore()) {
    if (!pLowest || pGraph->y > pLowest->y)
      pLowest = pGraph.get();
  }
  return pLowest;
}

bool OverlapsHorizontally(const DsgGraph& a, const DsgGraph& b)
{
  // Strict comparisons: a graph at x 0 with width 600 and one at x 600 only touch, so they do not
  // overlap.
  return b.x < a.x + a.nWidth && b.x + b.nWidth > a.x;
}

// Each graph goes 10 pixels below the lowest bottom of the graphs above it
// that it overlaps, or to the top. Only graphs above count, so two graphs at
// one height never push each other down; a graph's place then follows from
// those above it, and the passes are bounded all the same.
void Restack()
{
  size_t uPasses = GraphStore().size() * GraphStore().size() + 1;
  for (bool bMoved = true; bMoved && uPasses > 0; --uPasses) {
    bMoved = false;
    for (auto& [name, pA] : GraphStore()) {
      int32_t nY = kGraphTop;
      for (auto& [other, pB] : GraphStore()) {
        if (pB != pA && pB->y < pA->y && OverlapsHorizontally(*pA, *pB))
          nY = std::max(nY, pB->y + pB->nHeight + kGraphGap);
      }
      if (nY != pA->y) {
        pA->y = nY;
        bMoved = true;
        // A move changes what other graphs must clear, so the scan starts again. With heights of
        // 150 at y 150, 310 and 470, deleting the middle one moves the last to 150 + 150 + 10 =
        // 310.
        break;
      }
    }
  }
}

} // namespace

bool DsgCreate(const char* pName)
{
  Corvel::StrID name(pName);
  if (GraphStore().count(name))
    return false;
  // Looked up before the new graph enters the store, so it cannot become its own anchor.
  DsgGraph* pAnchor = LowestGraph();
  auto pGraph = std::make_unique<DsgGraph>();
  pGraph->name = name;
  int32_t x = 50, y = kGraphTop, nWidth = 600, nHeight = 150;
  if (pAnchor) {
    x = pAnchor->x;
    nWidth = pAnchor->nWidth;
    nHeight = pAnchor->nHeight;
    y = pAnchor->y + pAnchor->nHeight + kGraphGap;
  }
  GraphStore().emplace(name, std::move(pGraph));
  // DsgSetWindow finds the graph by name, so this must follow the emplace; it also allocates the
  // first ring of samples.
  DsgSetWindow(pName, x, y, nWidth, nHeight);
  return true;
}

void DsgDelete(const char* pName)
{
  if (GraphStore().erase(Corvel::StrID(pName)))
    Restack();
}

DsgGraph* DsgFind(const char* pName)
{
  auto it = GraphStore().find(Corvel::StrID(pName));
  return it == GraphStore().end() ? nullptr : it->second.get();
}

void DsgSetWindow(const char* pName, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight)
{
  DsgGraph* p = DsgFind(pName);
  if (!p)
    return;
  p->x = x;
  p->y = y;
  p->nHeight = nHeight;
  // Moving a graph or changing its height keeps the samples. A negative width gives an empty ring,
  // which DsgPushValue refuses.
  if (p->samples.empty() || p->nWidth != nWidth) {
    p->samples.assign(size_t(std::max(nWidth, 0)), EmptySample());
    p->nWrite = 0;
    p->nWidth = nWidth;
  }
}

void DsgSetValueRange(const char* pName, float fMin, float fMax)
{
  if (DsgGraph* p = DsgFind(pName)) {
    p->fMin = fMin;
    p->fMax = fMax;
  }
}

void DsgPushValue(const char* pName, float fValue)
{
  DsgGraph* p = DsgFind(pName);
  if (!p || p->nWidth <= 0 || p->samples.size() != size_t(p->nWidth))
    return;
  p->samples[size_t(p->nWrite)] = fValue;
  // After the write the index points at the oldest entry, the next to be overwritten; at width 600
  // index 599 wraps to 0.
  p->nWrite = (p->nWrite + 1) % p->nWidth;
}

void DsgSetColor1(const char* pName, uint32_t uColor)
{
  if (DsgGraph* p = DsgFind(pName))
    p->uColor1 = uColor;
}

void DsgSetColor2(const char* pName, uint32_t uColor)
{
  if (DsgGraph* p = DsgFind(pName))
    p->uColor2 = uColor;
}

void DsgSetColor3(const char* pName, uint32_t uColor)
{
  if (DsgGraph* p = DsgFind(pName))
    p->uColor3 = uColor;
}

void ResetCounters()
{
  for (auto& [name, pGraph] : GraphStore()) {
    std::fill(pGraph->samples.begin(), pGraph->samples.end(), EmptySample());
    pGraph->nWrite = 0;
  }
}

void DsgDeleteAll() { GraphStore().clear(); }

std::vector<DsgGraph*> DsgGraphs()
{
  std::vector<DsgGraph*> graphs;
  for (auto& [name, pGraph] : GraphStore())
    graphs.push_back(pGraph.get());
  return graphs;
}

void TimeGraph::SetRect(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight)
{
  m_fX = float(x);
  m_fY = float(y);
  m_fWidth = float(nWidth);
  m_fHeight = float(nHeight);
}

void TimeGraph::SetWindow(int32_t nWindow, float fMin, float fMax)
{
  m_nWindow = nWindow;
  m_fMin = fMin;
  m_fMax = fMax;
}

void TimeGraph::AddSample(uint32_t uTime, float fValue)
{
  // Clamped to the range in force now; a later SetWindow does not clamp stored samples again. Trim
  // and Draw rely on samples arriving in time order.
  m_Samples.push_front({uTime, std::min(std::max(fValue, m_fMin), m_fMax)});
  Trim(uTime);
}

void TimeGraph::Trim(uint32_t uNow)
{
  // The 64-bit difference goes negative for a sample later than uNow instead of wrapping. With a
  // window of 500 at time 1000, a sample from 500 stays and one from 499 goes.
  while (!m_Samples.empty() && int64_t(uNow) - int64_t(m_Samples.back().uTime) > m_nWindow)
    m_Samples.pop_back();
}

void TimeGraph::Draw(uint32_t uNow)
{
  Trim(uNow);
  GrResetTransforms();
  const float fRange = m_fMax - m_fMin;
  // An empty window or value range has no line to place.
  if (m_Samples.size() >= 2 && m_nWindow > 0 && fRange != 0.0f) {
    GrBegin(kLineStrip, kColoured, 0);
    GrColor(m_uLineColor | 0xFF000000u);
    // The newest sample is at the left edge and older ones lie to the right: 250 old in a window
    // of 1000 on a width of 200 is 50 pixels in. The maximum value maps to the top edge.
    for (const Sample& s : m_Samples)
      GrVertex2D(m_fX + float(int64_t(uNow) - int64_t(s.uTime)) * m_fWidth / float(m_nWindow),
                 m_fY + (m_fMax - s.fValue) * m_fHeight / fRange);
    GrFlush();
  }
  const float x1 = m_fX + m_fWidth, y1 = m_fY + m_fHeight;
  GrBegin(kLineStrip, kColoured, 0);
  GrColor(m_uFrameColor | 0xFF000000u);
  // The first corner is repeated because a line strip does not close itself.
  for (const auto& [x, y] : {std::pair{m_fX, m_fY}, {x1, m_fY}, {x1, y1}, {m_fX, y1}, {m_fX, m_fY}})
    GrVertex2D(x, y);
  GrFlush();
}

} // namespace Vistra
