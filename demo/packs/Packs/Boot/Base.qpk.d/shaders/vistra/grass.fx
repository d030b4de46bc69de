// Grass meshes with their colour baked into the material ("baked-grass"
// kind), drawn forward; the vertices are those of common/mesh.fxh. The tips
// sway with the frame's grass wind (GrassWind: the first two values along
// the wind, the last two across it, each tuft by its own share), the push
// growing with the height above the mesh's root. The colour is the
// material's (its diffuse map), darker toward the root, lit by an ambient
// and the sun with both faces lit alike.
#include "common/mesh.fxh"

param vec4 GrassWind;
param vec4 SunDirWorld;
param vec4 SunColor;

glsl vertex {
  out vec3 vNormal;
  out vec2 vUV;
  out vec4 vTint;
  out float vShade;
  void vsGrass()
  {
    vec4 w = MeshVertex(vNormal, vUV, vTint);
    float height = max(w.z - g_MeshOrigin.z, 0.0);
    float share = fract(dot(g_MeshOrigin.xy, vec2(12.9898, 78.233)) * 43.758) * 2.0 - 1.0;
    w.xy += (GrassWind.xy + share * GrassWind.zw) * height;
    vShade = 0.55 + 0.45 * clamp(height / 0.6, 0.0, 1.0);
    gl_Position = MeshClip(w);
  }
}

glsl fragment {
  in vec3 vNormal;
  in vec2 vUV;
  in vec4 vTint;
  in float vShade;
  void psGrass()
  {
    vec4 albedo = MeshAlbedo(vUV, vTint);
    vec3 n = normalize(vNormal + vec3(0.0, 0.0, 1e-5));
    float sun = abs(dot(n, normalize(SunDirWorld.xyz + vec3(0.0, 0.0, 1e-6))));
    vec3 colour = albedo.rgb * vShade * (vec3(0.35) + SunColor.rgb * sun);
#ifdef MESH_BLENDED
    fx_Color0 = vec4(colour, albedo.a);
#else
    fx_Color0 = vec4(colour, 1.0);
#endif
  }
}

program VS = vertex(vsGrass);
program PS = fragment(psGrass);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
