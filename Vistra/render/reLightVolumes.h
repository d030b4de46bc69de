// Meshes of the deferred lights' volumes: screen quad, capped pyramid,
// sphere, box and cone, as float (x, y, z) positions and 16-bit triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Corvel/core/crGeometry.h"

namespace Vistra {

struct LightMesh
{
  std::vector<Corvel::Vec3F> vertices;
  std::vector<uint16_t> indices; // three per triangle
  size_t TriangleCount() const { return indices.size() / 3; }
};

void BuildLightQuad(LightMesh& mesh);
// A square pyramid from the origin whose base is the +z cube face pushed out
// onto an enclosing sphere, n x n cells.
void BuildLightVolumeMesh(LightMesh& mesh, int32_t n);
void BuildLightSphere(LightMesh& mesh);
void BuildLightBox(LightMesh& mesh);
void BuildLightCone(LightMesh& mesh);
// The mesh of a volume kind (0 quad, 1 pyramid of 6, 2 sphere, 4 box, 5 cone); 3 and others stay empty.
void BuildLightMeshOfKind(LightMesh& mesh, int32_t nKind);

} // namespace Vistra
