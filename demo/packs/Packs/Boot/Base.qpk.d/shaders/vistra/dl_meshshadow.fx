// Meshes of the "mesh-phong" kind drawn into a shadow map (ViewProjection
// is then the light's; the vertices are those of common/mesh.fxh): the
// colour holds the depth, or exp(EsmFactor x depth) with ESM. Alpha-tested
// materials with a diffuse map cast the shadow of their cut-out only.
#include "common/mesh.fxh"

param float EsmFactor = 80.0;

glsl vertex {
  out vec2 vUV;
  out vec4 vTint;
  void vsShadow()
  {
    vec3 n;
    gl_Position = MeshClip(MeshVertex(n, vUV, vTint));
  }
}

glsl fragment {
  in vec2 vUV;
  in vec4 vTint;
  void psShadow()
  {
    MeshAlbedo(vUV, vec4(1.0));
#ifdef ESM
    fx_Color0 = vec4(vec3(exp(EsmFactor * gl_FragCoord.z)), 1.0);
#else
    fx_Color0 = vec4(vec3(gl_FragCoord.z), 1.0);
#endif
  }
}

program VS = vertex(vsShadow);
program PS = fragment(psShadow);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
