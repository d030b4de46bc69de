// Meshes of the "mesh-phong" and "road" kinds under deferred lighting (the
// vertices are those of common/mesh.fxh, road pieces with ROAD).
// PASS_DEFER fills the G-buffer: the world normal packed into 0..1 and,
// with DS, the material's unlit colour into the second target.
// PASS_SHADE (DL) draws the unlit colour lit by an ambient and the light
// buffer (stored as exp2(-light) with EXPLIGHT); blended materials keep
// their alpha.
#include "common/mesh.fxh"

#ifdef PASS_SHADE
param texture2D DeferredLight;
sampler2D DeferredLightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                                 MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl vertex {
  out vec3 vNormal;
  out vec2 vUV;
  out vec4 vTint;
  void vsMesh()
  {
    gl_Position = MeshClip(MeshVertex(vNormal, vUV, vTint));
  }
}

glsl fragment {
  in vec3 vNormal;
  in vec2 vUV;
  in vec4 vTint;
  void psMesh()
  {
    vec4 albedo = MeshAlbedo(vUV, vTint);
#if defined(PASS_SHADE)
    vec3 light = texture(DeferredLightSampler, gl_FragCoord.xy / vec2(textureSize(DeferredLightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
#ifdef MESH_BLENDED
    fx_Color0 = vec4(albedo.rgb * (0.35 + light), albedo.a);
#else
    fx_Color0 = vec4(albedo.rgb * (0.35 + light), 1.0);
#endif
#else
    vec3 n = normalize(vNormal + vec3(0.0, 0.0, 1e-5));
#ifdef TWOSIDEDSHADING
    if (!gl_FrontFacing)
      n = -n;
#endif
    fx_Color0 = vec4(n * 0.5 + 0.5, 1.0);
#ifdef DS
    fx_Color1 = vec4(albedo.rgb, 1.0);
#endif
#endif
  }
}

program VS = vertex(vsMesh);
program PS = fragment(psMesh);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
