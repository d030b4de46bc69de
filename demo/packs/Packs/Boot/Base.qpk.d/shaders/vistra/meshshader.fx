// Meshes of the "mesh-phong" kind drawn forward: the material's colour (its
// diffuse map, see common/mesh.fxh for the vertices) lit by an ambient and
// the sun along SunDirWorld in SunColor, with a highlight toward the eye.
// SHADOW darkens the sun by the screen's sun shadow mask (Whitebuffer). The
// selection options: RED tints the object red, HIGHLIGHT brightens it.
// Blended materials keep the texture's alpha times the object's fade.
#include "common/mesh.fxh"

param vec4 SunDirWorld;
param vec4 SunColor;
param vec4 EyePosWorld;
#ifdef SHADOW
param texture2D Whitebuffer;
sampler2D MaskSampler { Texture = Whitebuffer; MinFilter = Point; MagFilter = Point;
                        MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl vertex {
  out vec3 vWorld;
  out vec3 vNormal;
  out vec2 vUV;
  out vec4 vTint;
  void vsMesh()
  {
    vec4 w = MeshVertex(vNormal, vUV, vTint);
    vWorld = w.xyz;
    gl_Position = MeshClip(w);
  }
}

glsl fragment {
  in vec3 vWorld;
  in vec3 vNormal;
  in vec2 vUV;
  in vec4 vTint;
  void psMesh()
  {
    vec4 albedo = MeshAlbedo(vUV, vTint);
    vec3 n = normalize(vNormal + vec3(0.0, 0.0, 1e-5));
#ifdef TWOSIDEDSHADING
    if (!gl_FrontFacing)
      n = -n;
#endif
    vec3 l = normalize(SunDirWorld.xyz + vec3(0.0, 0.0, 1e-6));
    float sun = max(dot(n, l), 0.0);
#ifdef SHADOW
    sun *= texture(MaskSampler, gl_FragCoord.xy / vec2(textureSize(MaskSampler, 0))).r;
#endif
    vec3 v = normalize(EyePosWorld.xyz - vWorld + vec3(0.0, 0.0, 1e-6));
    float highlight = sun > 0.0 ? pow(max(dot(n, normalize(l + v)), 0.0), 24.0) * 0.25 : 0.0;
    vec3 colour = albedo.rgb * (vec3(0.35) + SunColor.rgb * sun) + SunColor.rgb * highlight;
#ifdef RED
    colour = mix(colour, vec3(1.0, 0.1, 0.1), 0.5);
#endif
#ifdef HIGHLIGHT
    colour = colour * 1.3 + 0.1;
#endif
#ifdef MESH_BLENDED
    fx_Color0 = vec4(colour, albedo.a);
#else
    fx_Color0 = vec4(colour, 1.0);
#endif
  }
}

program VS = vertex(vsMesh);
program PS = fragment(psMesh);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
