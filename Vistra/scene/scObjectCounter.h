// How many game render objects exist, and the developer's on-screen counter
// of them. Each game render object holds an ObjectCount member for its
// lifetime; the count is read on the render thread while the build thread
// makes and drops objects, hence an atomic.
#pragma once

#include <cstdint>

namespace Vistra {

int32_t GetGameRenderObjectCount();

// Counts its holder as one game render object while it lives.
class ObjectCount
{
public:
  ObjectCount();
  ObjectCount(const ObjectCount&);
  ObjectCount& operator=(const ObjectCount&) { return *this; }
  ~ObjectCount();
};

// The count at column 1, row 1 of the frame counter's digits, coloured by
// ObjectCounterColor, while "vistra.ObjectCounter" is set. Render thread.
void DrawObjectCounter();

} // namespace Vistra
