// Where the overlay code sends its immediate-mode primitives. By default the
// calls go to gr (Vistra/shader/reGr.h); tests put a recording sink in its
// place to see every primitive, colour and vertex. Render thread only.
#pragma once

#include <cstdint>

namespace Vistra {

class IGrSink
{
public:
  virtual ~IGrSink() = default;
  virtual void Reset() = 0;
  virtual void SetDepthTest(bool bOn) = 0;
  virtual void SetDepthWrite(bool bOn) = 0;
  virtual void SetMatrix(const float m[16]) = 0;
  virtual void EnableAlphaBlend() = 0;
  // Kinds and formats as gr's: 1 line list, 2 strip, 3 triangle list...
  virtual void Begin(int32_t nKind, int32_t nFormat, int32_t nFlags) = 0;
  virtual void Color(uint32_t uArgb) = 0;
  virtual void TexCoord(float u, float v) = 0;
  virtual void Vertex(float x, float y, float z) = 0;
  // Vertices appended since the last begin or flush.
  virtual int32_t VertexCount() = 0;
  virtual void Flush() = 0;
};

// The sink in use (gr unless a test replaced it).
IGrSink& OvGr();
// Replaces the sink; null goes back to gr.
void SetOvGrSink(IGrSink* pSink);

} // namespace Vistra
