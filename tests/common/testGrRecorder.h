// A recording overlay sink: every flushed primitive with its kind, its
// vertices and colours, and the depth switches in force at the flush.
#pragma once

#include <vector>

#include "Vistra/overlay/ovGrSink.h"

namespace TestGr {

// Stands in for the overlay's sink and keeps what is drawn, so a test can inspect prims
// afterwards. Color and TexCoord set current values that Vertex copies into the open primitive,
// and Flush appends that primitive to prims. The constructor installs the recorder and the
// destructor leaves no sink set, so one should live at a time.
struct GrVertexRec
{
  float x, y, z;
  uint32_t uColor;
  float u, v;
};

struct GrPrim
{
  int32_t nKind = 0, nFormat = 0, nFlags = 0;
  bool bDepthTest = true, bDepthWrite = true;
  std::vector<GrVertexRec> vertices;
};

class GrRecorder final : public Vistra::IGrSink
{
public:
  GrRecorder() { Vistra::SetOvGrSink(this); }
  ~GrRecorder() override { Vistra::SetOvGrSink(nullptr); }

  void Reset() override { ++nResets; }
  void SetDepthTest(bool bOn) override { bDepthTest = bOn; }
  void SetDepthWrite(bool bOn) override { bDepthWrite = bOn; }
  void SetMatrix(const float*) override { ++nMatrices; }
  void EnableAlphaBlend() override { bAlphaBlend = true; }
  void Begin(int32_t nKind, int32_t nFormat, int32_t nFlags) override
  {
    // Vertices not yet flushed are discarded here.
    open = GrPrim{nKind, nFormat, nFlags, bDepthTest, bDepthWrite, {}};
    bOpen = true;
  }
  void Color(uint32_t uArgb) override { uColor = uArgb; }
  void TexCoord(float fu, float fv) override
  {
    u = fu;
    v = fv;
  }
  void Vertex(float x, float y, float z) override
  {
    if (bOpen)
      open.vertices.push_back({x, y, z, uColor, u, v});
  }
  int32_t VertexCount() override { return bOpen ? int32_t(open.vertices.size()) : 0; }
  void Flush() override
  {
    if (!bOpen)
      return;
    // Replaces the switches noted at Begin: depth test turned off between Begin and Flush is
    // recorded as off.
    open.bDepthTest = bDepthTest;
    open.bDepthWrite = bDepthWrite;
    prims.push_back(open);
    // The primitive stays open with its kind, so three vertices, Flush, three more and Flush give
    // two records.
    open.vertices.clear();
  }

  std::vector<GrPrim> prims;
  GrPrim open;
  bool bAlphaBlend = false;
  bool bOpen = false, bDepthTest = true, bDepthWrite = true;
  uint32_t uColor = 0;
  float u = 0, v = 0;
  int32_t nResets = 0, nMatrices = 0;
};

} // namespace TestGr
