// Oriented particles: every corner is a real position (three 16-bit steps
// inside the op's box, placed by World), with a packed normal in the spare
// bytes that this variant does not light. Otherwise as the billboards, the
// fog measured along the clip position's w (the view depth), and the SOFT
// variant fading by the scene's depth behind the particle.
param mat4 WorldViewProjection;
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
  out vec4 vColor;
  out vec2 vUV;
  out float vFog;
  void vsOriented()
  {
    gl_Position = vec4(inPos.xyz, 1.0) * WorldViewProjection;
    vFog = clamp(exp(FogCoef.x * gl_Position.w + FogCoef.y), 0.0, 1.0);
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
  void psOriented()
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
  pass P0 { VertexProgram = vertex(vsOriented); PixelProgram = fragment(psOriented); CullMode = None; }
}
