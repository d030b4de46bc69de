// Billboard particles. A vertex holds the particle's position as three
// 16-bit steps inside its op's box (World maps them into the world), its
// corner as two offset bytes around 128 (126 = MaxParticleSize), its
// rotation in 1/4096 turns, its colour and byte texture coordinates in
// 1/180 steps. The corner turns with the camera: it is added in view space.
// Blending, depth writes and the alpha reference are the op's render states.
// Fog: the share of the particle's own colour is exp(FogCoef.x * depth +
// FogCoef.y), at most 1, toward FogColor (black for the additive modes, so
// they fade out; (0, 1) keeps the overdraw view unfogged).
// SOFT: the particle fades where the scene's depth (DepthMap, a copy the
// scene makes before its translucent list) lies within 1 / Softness metres
// behind it; the blend modes say what fades (alpha for BBLEND, colour for
// the additive ones, both for BPREMUL).
param mat4 WorldView;
param mat4 Projection;
param float MaxParticleSize = 1.0;
param float Softness = 0.25;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
param vec4 FogColor = vec4(0.0);
param vec4 FogCoef = vec4(0.0, 1.0, 0.0, 1.0);
param texture2D DiffuseMap;

sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear;
                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#ifdef SOFT
param vec4 DepthLinearization = vec4(0.0);
param texture2D DepthMap;
sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_COLOR0) in vec4 inColor;
  layout(location = SEM_TEXCOORD0) in vec4 inTex;
  layout(location = SEM_TEXCOORD1) in vec2 inTurn;
  out vec4 vColor;
  out vec2 vUV;
  out float vFog;
  void vsBillboard()
  {
    vec4 v = vec4(inPos.xyz, 1.0) * WorldView;
    vec2 corner = (vec2(inPos.w, inTex.w) - 128.0) / 126.0 * MaxParticleSize;
    float a = inTurn.x / 4096.0 * 6.2831853;
    float s = sin(a), c = cos(a);
    v.xy += vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    gl_Position = v * Projection;
    vFog = clamp(exp(FogCoef.x * v.z + FogCoef.y), 0.0, 1.0);
    vColor = inColor;
    vUV = DiffuseRemap.xy + inTex.xy / 180.0 * DiffuseRemap.zw;
  }
}

glsl fragment {
  in vec4 vColor;
  in vec2 vUV;
  in float vFog;
#ifdef SOFT
  // Where the scene lies close behind the particle it fades: by the view
  // distance between the two (DepthLinearization brings both stored depths
  // back to metres) times Softness, none while Softness is 0.
  vec4 SoftFade(vec4 c)
  {
    if (Softness <= 0.0)
      return c;
    float scene = texture(DepthSampler, gl_FragCoord.xy / vec2(textureSize(DepthSampler, 0))).r;
    float behind = 1.0 / (DepthLinearization.y + scene * DepthLinearization.x);
    float own = 1.0 / (DepthLinearization.y + gl_FragCoord.z * DepthLinearization.x);
    float f = clamp((behind - own) * Softness, 0.0, 1.0);
#if defined(BBLEND)
    c.a *= f;
#elif defined(BADD) || defined(BADDLIGHT)
    c.rgb *= f;
#elif defined(BPREMUL)
    c *= f;
#endif
    return c;
  }
#endif
  void psBillboard()
  {
    vec4 c = texture(DiffuseSampler, vUV) * vColor;
    c = vec4(mix(FogColor.rgb, c.rgb, vFog), c.a);
#ifdef SOFT
    c = SoftFade(c);
#endif
    fx_Color0 = c;
  }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsBillboard); PixelProgram = fragment(psBillboard); CullMode = None; }
}
