/*
 * Builds the unit-sized triangle meshes for light shapes: a quad, a box, a cone, a sphere and a
 * curved-ended pyramid. A caller picks one by number through BuildLightMeshOfKind or calls a
 * builder directly. The builders clear the caller's mesh first, then append vertices and the
 * 16-bit indices that refer to them by position, so the order in which vertices are added must
 * stay in step with the index tables and formulas. No state is kept between calls.
 */
#include "Vistra/render/reLightVolumes.h"

#include <cmath>

namespace Vistra {

namespace {

void LightAddVertex(LightMesh& mesh, float x, float y, float z) { mesh.vertices.push_back({x, y, z}); }

// Indices are cut to 16 bits, so a mesh must not have more than 65536 vertices.
void LightAddTriangle(LightMesh& mesh, int32_t a, int32_t b, int32_t c)
{
  mesh.indices.push_back(uint16_t(a));
  mesh.indices.push_back(uint16_t(b));
  mesh.indices.push_back(uint16_t(c));
}

void LightAddTriangleList(LightMesh& mesh, const uint16_t* pList, size_t uCount)
{
  mesh.indices.insert(mesh.indices.end(), pList, pList + uCount);
}

void LightClearMesh(LightMesh& mesh)
{
  mesh.vertices.clear();
  mesh.indices.clear();
}

// Serves both directions of the sphere: 20 steps go round a ring and 10 lead from pole to pole.
constexpr float kLightSphereStep = 0.31415927f; // a tenth of a half turn

// Index of ring r (1..9), column j of the sphere.
int32_t LightSphereVertex(int32_t r, int32_t j) { return 2 + 20 * (r - 1) + j % 20; }

} // namespace

void BuildLightQuad(LightMesh& mesh)
{
  LightClearMesh(mesh);
  LightAddVertex(mesh, -1, -1, 0);
  LightAddVertex(mesh, -1, 1, 0);
  LightAddVertex(mesh, 1, -1, 0);
  LightAddVertex(mesh, 1, 1, 0);
  static const uint16_t kTris[] = {0, 2, 1, 3, 1, 2};
  LightAddTriangleList(mesh, kTris, 6);
}

// Spans -1 to 1 in x and y but 0 to 1 in z. Corners 0 to 3 lie at z 0 and 4 to 7 at z 1.
void BuildLightBox(LightMesh& mesh)
{
  LightClearMesh(mesh);
  static const float kCorners[8][3] = {{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0},
                                       {-1, 1, 1}, {-1, -1, 1}, {1, 1, 1}, {1, -1, 1}};
  for (const auto& c : kCorners)
    LightAddVertex(mesh, c[0], c[1], c[2]);
  static const uint16_t kTris[] = {0, 1, 2, 2, 1, 3, 5, 4, 7, 7, 4, 6, 1, 5, 3, 3, 5, 7,
                                   4, 0, 6, 6, 0, 2, 2, 3, 6, 6, 3, 7, 4, 5, 0, 0, 5, 1};
  LightAddTriangleList(mesh, kTris, sizeof kTris / sizeof kTris[0]);
}

// Vertex 0 is the tip at the origin and 1 the centre of the cap at z 1. Vertices 2 to 7 form the
// inner hexagon and 8 to 19 the outer ring, which the tables below use by number.
void BuildLightCone(LightMesh& mesh)
{
  LightClearMesh(mesh);
  LightAddVertex(mesh, 0, 0, 0);
  LightAddVertex(mesh, 0, 0, 1);
  static const float kHex[6][2] = {{0.666f, 0},       {0.333f, 0.576756f},   {-0.333f, 0.576756f},
                                   {-0.666f, 0},      {-0.333f, -0.576756f}, {0.333f, -0.576756f}};
  for (const auto& h : kHex)
    LightAddVertex(mesh, h[0], h[1], 1);
  static const float kRing[12][2] = {{1, 0},  {0.866f, 0.5f},   {0.5f, 0.866f},   {0, 1},
                                     {-0.5f, 0.866f}, {-0.866f, 0.5f}, {-1, 0},   {-0.866f, -0.5f},
                                     {-0.5f, -0.866f}, {0, -1},   {0.5f, -0.866f}, {0.866f, -0.5f}};
  for (const auto& r : kRing)
    LightAddVertex(mesh, r[0], r[1], 1);
  static const uint16_t kTris[] = {
      2, 1, 3, 3, 1, 4, 4, 1, 5, 5, 1, 6, 6, 1, 7, 7, 1, 2,                                 // cap
      8, 2, 9, 9, 2, 3, 9, 3, 10, 10, 3, 11, 11, 3, 4, 11, 4, 12, 12, 4, 13, 13, 4, 5,     // band
      13, 5, 14, 14, 5, 15, 15, 5, 6, 15, 6, 16, 16, 6, 17, 17, 6, 7, 17, 7, 18, 18, 7, 19, //
      19, 7, 2, 19, 2, 8,                                                                   //
      9, 0, 8, 10, 0, 9, 11, 0, 10, 12, 0, 11, 13, 0, 12, 14, 0, 13, 15, 0, 14, 16, 0, 15, // sides
      17, 0, 16, 18, 0, 17, 19, 0, 18, 8, 0, 19};
  LightAddTriangleList(mesh, kTris, sizeof kTris / sizeof kTris[0]);
}

void BuildLightSphere(LightMesh& mesh)
{
  LightClearMesh(mesh);
  // The angle is half the diagonal of an 18 degree square cell. Raising the radius to about 1.025
  // keeps the flat faces from cutting into the unit sphere.
  const float fR = 1.0f / std::cos(0.2221441469f);
  LightAddVertex(mesh, 0, 0, fR);
  LightAddVertex(mesh, 0, 0, -fR);
  // The poles are already vertices 0 and 1, so only the nine rings between them are added, making
  // 182 vertices in all.
  for (int32_t r = 1; r <= 9; ++r) {
    float fPhi = float(r) * kLightSphereStep;
    for (int32_t j = 0; j < 20; ++j) {
      float fTheta = float(j) * kLightSphereStep;
      LightAddVertex(mesh, fR * std::cos(fTheta) * std::sin(fPhi), fR * std::sin(fTheta) * std::sin(fPhi),
                fR * std::cos(fPhi));
    }
  }
  // Band r joins ring r - 1 to ring r. The first and last bands are fans to a pole, and column 20
  // wraps to column 0 to close the seam.
  for (int32_t r = 1; r <= 10; ++r)
    for (int32_t j = 1; j <= 20; ++j) {
      if (r == 1) {
        LightAddTriangle(mesh, LightSphereVertex(1, j), LightSphereVertex(1, j - 1), 0);
      } else if (r == 10) {
        LightAddTriangle(mesh, 1, LightSphereVertex(9, j - 1), LightSphereVertex(9, j));
      } else {
        LightAddTriangle(mesh, LightSphereVertex(r, j), LightSphereVertex(r, j - 1), LightSphereVertex(r - 1, j - 1));
        LightAddTriangle(mesh, LightSphereVertex(r, j), LightSphereVertex(r - 1, j - 1), LightSphereVertex(r - 1, j));
      }
    }
}

// Projects an n by n grid from the plane z = 1 onto a sphere and joins its border to the origin.
// The 16-bit indices hold up to n = 254; below 1 the mesh stays empty.
void BuildLightVolumeMesh(LightMesh& mesh, int32_t n)
{
  LightClearMesh(mesh);
  if (n < 1)
    return;
  // Slightly above 1 for fine grids: about 1.0086 for n = 6.
  const float fR = 1.0f / std::cos(0.78539816f / float(n));
  LightAddVertex(mesh, 0, 0, 0);
  for (int32_t i = 0; i <= n; ++i)
    for (int32_t j = 0; j <= n; ++j) {
      float x = 2.0f * float(j) / float(n) - 1.0f, y = 2.0f * float(i) / float(n) - 1.0f;
      // Brings the point (x, y, 1) to length fR along its direction from the origin.
      float fScale = fR / std::sqrt(x * x + y * y + 1.0f);
      LightAddVertex(mesh, x * fScale, y * fScale, fScale);
    }
  // The 1 skips the tip at vertex 0; for n = 6, row 1 starts at index 8.
  auto g = [n](int32_t i, int32_t j) { return 1 + i * (n + 1) + j; };
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      LightAddTriangle(mesh, g(i - 1, j - 1), g(i, j - 1), g(i, j));
      LightAddTriangle(mesh, g(i - 1, j - 1), g(i, j), g(i - 1, j));
    }
  // Four fans close the sides. Opposite borders list their two grid points in opposite order, so
  // the winding agrees with the grid's triangles.
  for (int32_t m = 0; m < n; ++m)
    LightAddTriangle(mesh, 0, g(0, m), g(0, m + 1));
  for (int32_t m = 0; m < n; ++m)
    LightAddTriangle(mesh, 0, g(n, m + 1), g(n, m));
  for (int32_t m = 0; m < n; ++m)
    LightAddTriangle(mesh, 0, g(m + 1, 0), g(m, 0));
  for (int32_t m = 0; m < n; ++m)
    LightAddTriangle(mesh, 0, g(m, n), g(m + 1, n));
}

// A kind without a case, 3 included, leaves the mesh empty.
void BuildLightMeshOfKind(LightMesh& mesh, int32_t nKind)
{
  switch (nKind) {
  case 0: BuildLightQuad(mesh); break;
  case 1: BuildLightVolumeMesh(mesh, 6); break;
  case 2: BuildLightSphere(mesh); break;
  case 4: BuildLightBox(mesh); break;
  case 5: BuildLightCone(mesh); break;
  default: LightClearMesh(mesh); break;
  }
}

} // namespace Vistra
