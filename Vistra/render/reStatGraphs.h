// Statistics graphs. Scripts make graphs by name and push values into them;
// each has its screen rectangle, a value range, three colours and a ring of
// samples with one entry per pixel column. The store has no lock and is used
// from the script thread, start-up and shutdown. The time graph is a line
// plot of time-stamped samples over a sliding window, drawn on the render
// thread as line strips through the immediate renderer.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Corvel/core/crStrID.h"

namespace Vistra {

struct DsgGraph
{
  Corvel::StrID name;
  std::vector<float> samples; // NaN: empty; none until the first window
  float fMin = -100.0f, fMax = 100.0f;
  int32_t nWrite = 0;
  int32_t x = 0, y = 0, nWidth = 0, nHeight = 0; // pixels; the width is the sample count
  uint32_t uColor1 = 0x80282828u, uColor2 = 0xFFFF00FFu, uColor3 = 0x5A505050u;
};

// False when the name is taken; else the graph is made and stacked below the lowest one.
bool DsgCreate(const char* pName);
// Removes the graph and closes the gap it leaves; unknown names are ignored.
void DsgDelete(const char* pName);
DsgGraph* DsgFind(const char* pName);
// A changed width (or none yet) starts a new ring of empty samples.
void DsgSetWindow(const char* pName, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight);
void DsgSetValueRange(const char* pName, float fMin, float fMax);
// Stores at the write index, which then moves on round the ring; nothing for a graph of width 0.
void DsgPushValue(const char* pName, float fValue);
void DsgSetColor1(const char* pName, uint32_t uColor);
void DsgSetColor2(const char* pName, uint32_t uColor);
void DsgSetColor3(const char* pName, uint32_t uColor);
// Empties every graph's samples (a game run starts, the renderer stops).
void ResetCounters();
void DsgDeleteAll();
// The graphs in store order.
std::vector<DsgGraph*> DsgGraphs();

class TimeGraph
{
public:
  struct Sample
  {
    uint32_t uTime;
    float fValue;
  };

  void SetFrameColor(uint32_t uColor) { m_uFrameColor = uColor; }
  void SetLineColor(uint32_t uColor) { m_uLineColor = uColor; }
  void SetRect(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight);
  void SetWindow(int32_t nWindow, float fMin, float fMax);
  void AddSample(uint32_t uTime, float fValue);
  void Trim(uint32_t uNow);
  // The value line (with two samples or more) and the frame, in pixels of
  // the current target, through the immediate renderer.
  void Draw(uint32_t uNow);
  const std::deque<Sample>& Samples() const { return m_Samples; }

private:
  std::deque<Sample> m_Samples; // newest first
  int32_t m_nWindow = 0;
  float m_fX = 0, m_fY = 0, m_fWidth = 0, m_fHeight = 0;
  float m_fMin = 0, m_fMax = 1;
  uint32_t m_uLineColor = 0xFFFFFFFFu, m_uFrameColor = 0xFFFFFFFFu;
};

} // namespace Vistra
