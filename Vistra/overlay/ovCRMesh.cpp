// The free mesh and the terrain outline: points from the script's "__points"
// handshake, colours from "__colors" or "color".
#include <algorithm>

#include "Corvel/core/crMath.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/overlay/ovGrSink.h"

namespace Vistra {

namespace {

// The point turned about the object's axis by its angle, moved to its place.
Corvel::Point PlacedPoint(ICRObject& o, const Corvel::Point& p)
{
  const int32_t nAngle = o.GetAngle();
  Corvel::Point out;
  Corvel::RotateAxis(o.GetAxis(), Corvel::SinF(nAngle), Corvel::SinF(nAngle + 5400), p, out);
  return out + o.GetPos();
}

void ClampToMap(ICRObject& o, std::vector<Corvel::Point>& points)
{
  const Corvel::Point size = o.GetMapSize();
  for (Corvel::Point& p : points) {
    p.x = std::clamp(p.x, 0, size.x);
    p.y = std::clamp(p.y, 0, size.y);
  }
}

void ReadPoints(MeshCR& mesh, ICRObject& o)
{
  o.GetPoints("__points", mesh.m_Points);
  const bool bLocal = o.GetBool("localspace");
  if (!bLocal && !o.KeepsPointsOffMap())
    ClampToMap(o, mesh.m_Points);
  if (mesh.m_bWorldConversion) {
    mesh.m_Vertices.resize(mesh.m_Points.size() * 3);
    for (size_t i = 0; i < mesh.m_Points.size(); ++i) {
      const Corvel::Point p = bLocal ? PlacedPoint(o, mesh.m_Points[i]) : mesh.m_Points[i];
      mesh.m_Vertices[i * 3] = p.x * 0.01f;
      mesh.m_Vertices[i * 3 + 1] = p.y * 0.01f;
      mesh.m_Vertices[i * 3 + 2] = p.z * 0.01f;
    }
  }
  // An attached mesh reads and places its points again every update.
  if (!o.HasParent())
    o.SetFalse("__points_update");
}

// Red, green and blue halved, alpha kept.
uint32_t Halve(uint32_t c)
{
  return (c & 0xFF000000u) | ((c >> 1) & 0x007F7F7Fu);
}

} // namespace

void MeshCR::Update()
{
  if (!m_pObject || m_pObject->IsWaitingGC()) {
    m_Vertices.clear();
    m_Points.clear();
    m_Colors.clear();
    return;
  }
  ICRObject& o = *m_pObject;
  if (o.GetBool("__points_update"))
    ReadPoints(*this, o);
  if (o.GetBool("__colors_update")) {
    m_Colors.clear();
    o.GetColors(m_Colors);
    o.SetFalse("__colors_update");
  }
  if (m_Colors.empty())
    m_Colors.push_back(uint32_t(o.GetInt("color")));
  m_nPrimKind = o.GetInt("prim_type");
  m_bDepthTest = o.GetBool("ztest");
  m_bDepthWrite = o.GetBool("zwrite");
  m_bSmartDepth = o.GetBool("smart_ztest");
  m_bVisible = o.IsVisible();
}

void MeshCR::DrawPass(bool bDepthTest, bool bDepthWrite, bool bHalve)
{
  IGrSink& gr = OvGr();
  gr.Reset();
  gr.SetDepthTest(bDepthTest);
  gr.SetDepthWrite(bDepthWrite);
  gr.EnableAlphaBlend();
  gr.Begin(m_nPrimKind, 1, 0);
  const size_t n = std::min(m_Points.size(), m_Vertices.size() / 3);
  for (size_t i = 0; i < n; ++i) {
    // A vertex past the colours takes the first one.
    const uint32_t c = i < m_Colors.size() ? m_Colors[i] : (m_Colors.empty() ? 0 : m_Colors[0]);
    gr.Color(bHalve ? Halve(c) : c);
    gr.Vertex(m_Vertices[i * 3], m_Vertices[i * 3 + 1], m_Vertices[i * 3 + 2]);
  }
  gr.Flush();
}

void MeshCR::Draw()
{
  if (!m_pObject)
    return;
  if (!m_bSmartDepth)
    return DrawPass(m_bDepthTest, m_bDepthWrite, false);
  // Hidden parts at half brightness, visible ones at full.
  DrawPass(false, false, true);
  DrawPass(true, true, false);
}

void TerrainRectCR::Update()
{
  MeshCR::Update();
  const bool bQuad = m_Points.size() == 4 && m_Points[0] != m_Points[1] && m_Points[2] != m_Points[3];
  if (!bQuad)
    m_bVisible = false;
}

// Each side follows the ground in steps of about a metre.
void TerrainRectCR::Draw()
{
  if (!m_pObject || m_Points.size() != 4)
    return;
  IGrSink& gr = OvGr();
  gr.Reset();
  gr.Begin(2, 1, 0);
  gr.Color(m_Colors.empty() ? 0 : m_Colors[0]);
  for (int32_t side = 0; side < 4; ++side) {
    const Corvel::Point a = m_Points[side], b = m_Points[(side + 1) % 4];
    const int32_t nSteps = std::max(1, std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / 100);
    for (int32_t k = side == 0 ? 0 : 1; k <= nSteps; ++k) {
      const int32_t x = a.x + int32_t(int64_t(b.x - a.x) * k / nSteps), y = a.y + int32_t(int64_t(b.y - a.y) * k / nSteps);
      gr.Vertex(x * 0.01f, y * 0.01f, DebugGroundAt(x, y) * 0.01f);
    }
  }
  gr.Flush();
}

} // namespace Vistra
