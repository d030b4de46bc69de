// The marker of the camera's view on a minimap item: the view's ground
// quadrilateral, opaque at the near side and fading to the far side, with a
// thin dark border.
#include <cmath>

#include "Vistra/landscape/trMinimapDraw.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra::Minimap {

using namespace vd3d;

namespace {

constexpr float kBorder = 0.02f; // minimap units

// (-d.y, d.x) of the edge b - a scaled to the border's width.
void EdgeNormal(const float a[2], const float b[2], float fSign, float out[2])
{
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  const float k = len > 0.0f ? kBorder / len : 0.0f;
  out[0] = -dy * k * fSign;
  out[1] = dx * k * fSign;
}

} // namespace

void Renderer::DrawCamera(const ItemInputs& in)
{
  float P[4][2];
  if (!CameraMarkerCorners(in.planes, in.fGroundHeight, in.nMapWidth, P))
    return;
  float off1[2], off2[2], off3[2];
  EdgeNormal(P[2], P[3], 1.0f, off1);  // P4 - P3
  EdgeNormal(P[3], P[0], -1.0f, off2); // ((P1 - P4).y, -(P1 - P4).x)
  EdgeNormal(P[2], P[1], 1.0f, off3);  // P2 - P3
  auto at = [](const float p[2], const float o[2], float s, uint32_t c, float u, float v) {
    return Vertex{p[0] + s * o[0], p[1] + s * o[1], 0.0f, c, u, v};
  };
  const float zero[2] = {0.0f, 0.0f};
  const Vertex v[12] = {at(P[0], zero, 0, 0x00FFFFFF, 0.05f, 0.95f), at(P[1], zero, 0, 0x00FFFFFF, 0.95f, 0.95f),
                        at(P[2], zero, 0, 0xFFFFFFFF, 0.95f, 0.05f), at(P[3], zero, 0, 0xFFFFFFFF, 0.05f, 0.05f),
                        at(P[0], off1, 1, 0x00000000, 0, 1),         at(P[1], off1, 1, 0x00000000, 1, 1),
                        at(P[1], off3, 1, 0x00000000, 1, 1),         at(P[2], off3, 1, 0xFF000000, 1, 0),
                        at(P[2], off1, -1, 0xFF000000, 1, 0),        at(P[3], off1, -1, 0xFF000000, 0, 0),
                        at(P[3], off2, 1, 0xFF000000, 0, 0),         at(P[0], off2, 1, 0x00000000, 0, 1)};
  static const uint16_t kIndices[42] = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 1, 1, 6, 7, 1, 7, 2,
                                        2, 7, 8, 3, 2, 8, 3, 8, 9, 10, 3, 9, 11, 0, 3, 11, 3, 10, 4, 0, 11};
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  d->SetVertexDeclaration(m_pDecl);
  const bool bPass = BeginPass(3);
  m_pShader->CommitChanges();
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 12, 14, kIndices, D3DFMT_INDEX16, v, sizeof(Vertex));
  EndPass(bPass);
}

} // namespace Vistra::Minimap
