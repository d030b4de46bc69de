// Two small debug renderables: a trail of recent positions and a set of
// coloured lines under a world matrix. Both draw on the render thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/overlay/ovDebugLists.h"

namespace Vistra {

class PositionDebugRenderable final : public IDebugRenderable
{
public:
  explicit PositionDebugRenderable(int32_t nCapacity);
  // Overwrites the oldest position once the ring is full.
  void Push(float x, float y, float z);
  // Newest to oldest, as a blue strip; fewer than two positions draw nothing.
  void Draw() override;

private:
  std::vector<float> m_Ring; // 3 floats a position
  int32_t m_nCapacity = 0, m_nWrite = 0, m_nValid = 0;
};

class AnimDebugRenderable final : public IDebugRenderable
{
public:
  struct LineRec
  {
    float from[3], to[3];
    uint32_t uColor;
  };
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<LineRec> lines;
  void Draw() override;
};

} // namespace Vistra
