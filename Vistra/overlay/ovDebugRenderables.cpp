// The position trail and the animation lines.
#include "Vistra/overlay/ovDebugRenderables.h"

#include <algorithm>

#include "Vistra/overlay/ovGrSink.h"

namespace Vistra {

// Draws a ring of recent positions as one connected line and a set of separate coloured lines
// under a matrix, both straight through the overlay sink.
PositionDebugRenderable::PositionDebugRenderable(int32_t nCapacity)
    : m_Ring(size_t(std::max(nCapacity, 1)) * 3), m_nCapacity(std::max(nCapacity, 1))
{
}

void PositionDebugRenderable::Push(float x, float y, float z)
{
  float* p = &m_Ring[size_t(m_nWrite) * 3];
  p[0] = x;
  p[1] = y;
  p[2] = z;
  m_nWrite = (m_nWrite + 1) % m_nCapacity;
  m_nValid = std::min(m_nValid + 1, m_nCapacity);
}

void PositionDebugRenderable::Draw()
{
  if (m_nValid < 2)
    return;
  IGrSink& gr = OvGr();
  gr.Reset();
  gr.SetDepthWrite(false);
  gr.SetDepthTest(false);
  gr.Begin(2, 1, 0);
  gr.Color(0xFF0000FFu);
  for (int32_t i = 1; i <= m_nValid; ++i) {
    // Adding the capacity keeps the index from going negative: with capacity 4 and m_nWrite 1, i =
    // 1 reads slot 0, the newest, and i = 2 reads slot 3.
    const float* p = &m_Ring[size_t((m_nWrite - i + m_nCapacity) % m_nCapacity) * 3];
    gr.Vertex(p[0], p[1], p[2]);
  }
  gr.Flush();
}

void AnimDebugRenderable::Draw()
{
  IGrSink& gr = OvGr();
  // The sink applies the matrix, so the lines are sent in local coordinates.
  gr.SetMatrix(world);
  gr.Begin(1, 1, 0);
  for (const LineRec& l : lines) {
    gr.Color(l.uColor);
    gr.Vertex(l.from[0], l.from[1], l.from[2]);
    gr.Vertex(l.to[0], l.to[1], l.to[2]);
  }
  gr.Flush();
}

} // namespace Vistra
