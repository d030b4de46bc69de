// The default overlay sink: gr itself.
#include "Vistra/overlay/ovGrSink.h"

#include "Vistra/shader/reGr.h"

namespace Vistra {

namespace {

// Forwards each overlay call straight to the gr function that matches it and holds no state of its
// own. OvGr chooses the sink anew at each call: the one last given to SetOvGrSink, or this one
// while that pointer is null.
class GrDirect final : public IGrSink
{
public:
  void Reset() override { GrReset(); }
  void SetDepthTest(bool bOn) override { GrSetDepthTest(bOn); }
  void SetDepthWrite(bool bOn) override { GrSetDepthWrite(bOn); }
  void SetMatrix(const float m[16]) override { GrSetMatrix(m); }
  void EnableAlphaBlend() override { GrEnableAlphaBlend(); }
  void Begin(int32_t nKind, int32_t nFormat, int32_t nFlags) override { GrBegin(nKind, nFormat, nFlags); }
  void Color(uint32_t uArgb) override { GrColor(uArgb); }
  void TexCoord(float u, float v) override { GrTexCoord(u, v); }
  void Vertex(float x, float y, float z) override { GrVertex(x, y, z); }
  int32_t VertexCount() override { return GrGetVertexCount(); }
  void Flush() override { GrFlush(); }
};

GrDirect g_GrDirect;
IGrSink* g_pOvSink = nullptr;

} // namespace

IGrSink& OvGr()
{
  return g_pOvSink ? *g_pOvSink : g_GrDirect;
}

void SetOvGrSink(IGrSink* pSink)
{
  // The pointer is only borrowed, so a caller must set null again before its sink is destroyed.
  g_pOvSink = pSink;
}

} // namespace Vistra
