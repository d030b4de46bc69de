// Decals ("projected-decal" kind) under deferred lighting: the decal's own
// mesh (common/mesh.fxh) laid over what the scene drew, blended by the
// texture's alpha. PASS_DEFER writes, with DS, the decal's unlit colour
// into the G-buffer's colour target and leaves the normal target as it is
// (its alpha is 0). PASS_SHADE (DL) draws the colour lit by an ambient and
// the light buffer (exp2(-light) with EXPLIGHT). With DEPTHSMOOTH the decal
// fades out where the scene's depth (DepthMap, DepthLinearization) lies
// farther behind it than DepthSmoothRange metres, so a decal hanging over
// an edge does not show in the air.
#include "common/mesh.fxh"

#ifdef DEPTHSMOOTH
param texture2D DepthMap;
param vec4 DepthLinearization;
param float DepthSmoothRange = 1.0;
sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif
#ifdef PASS_SHADE
param texture2D DeferredLight;
sampler2D DeferredLightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                                 MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl vertex {
  out vec2 vUV;
  out vec4 vTint;
  void vsDecal()
  {
    vec3 n;
    gl_Position = MeshClip(MeshVertex(n, vUV, vTint));
  }
}

glsl fragment {
  in vec2 vUV;
  in vec4 vTint;
#ifdef DEPTHSMOOTH
  // Metres from a projected depth.
  float Metres(float d) { return 1.0 / (DepthLinearization.y + d * DepthLinearization.x); }
#endif
  void psDecal()
  {
    vec4 albedo = MeshAlbedo(vUV, vTint);
    float a = albedo.a;
#ifdef DEPTHSMOOTH
    float scene = texture(DepthSampler, gl_FragCoord.xy / vec2(textureSize(DepthSampler, 0))).r;
    float gap = Metres(scene) - Metres(gl_FragCoord.z);
    a *= clamp(1.0 - gap / max(DepthSmoothRange, 1e-3), 0.0, 1.0);
#endif
#if defined(PASS_SHADE)
    vec3 light = texture(DeferredLightSampler, gl_FragCoord.xy / vec2(textureSize(DeferredLightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
    fx_Color0 = vec4(albedo.rgb * (0.35 + light), a);
#else
    fx_Color0 = vec4(0.0);
#ifdef DS
    fx_Color1 = vec4(albedo.rgb, a);
#endif
#endif
  }
}

program VS = vertex(vsDecal);
program PS = fragment(psDecal);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
