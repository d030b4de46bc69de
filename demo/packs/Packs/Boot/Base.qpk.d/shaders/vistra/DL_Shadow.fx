// One sun cascade resolved into the screen's shadow mask. The quad covers
// the cascade's screen box (Viewport maps the full-screen quad onto it);
// each pixel's world position comes back from the scene depth, pixels
// nearer than the cascade's start (DepthLinearization.w, a projected depth)
// or past its end are left alone, and the rest look their position up in
// the sun's map through TexCoordTransform. The result is blended over what
// farther cascades wrote, fading out over the far band (FadeParams).
// Storage: SHADOW_HW compares in the sampler, SHADOW_FP and SHADOW_DF read
// a depth, SHADOW_ESM an exponential map. TAPS > 1 filters 2 x 2 texels.
param mat4 ViewProjectionInverse column_major;
param mat4 TexCoordTransform column_major;
param vec4 Viewport = vec4(1.0, 1.0, 0.0, 0.0);
param vec4 DepthLinearization;
param vec4 FadeParams;
param vec4 ShadowParams;
param float EsmFactor = 80.0;
param texture2D DepthMap;
param texture2D ShadowMap;

sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#ifdef SHADOW_HW
sampler2DShadow ShadowSampler { Texture = ShadowMap; MinFilter = Point; MagFilter = Point;
                                MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#else
sampler2D ShadowSampler { Texture = ShadowMap; MinFilter = Point; MagFilter = Point;
                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  out vec2 vClip;
  void vsQuad()
  {
    vClip = inPos.xy * Viewport.xy + Viewport.zw;
    gl_Position = vec4(vClip, 0.0, 1.0);
  }
}

glsl fragment {
  in vec2 vClip;
  float Lit(vec2 uv, float z)
  {
#if defined(SHADOW_HW)
    return texture(ShadowSampler, vec3(uv, z - 0.0005));
#elif defined(SHADOW_ESM)
    return clamp(texture(ShadowSampler, uv).r * exp(-EsmFactor * z), 0.0, 1.0);
#else
    return z - 0.0015 <= texture(ShadowSampler, uv).r ? 1.0 : 0.0;
#endif
  }
  void psApply()
  {
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(DepthSampler, 0));
    float d = texture(DepthSampler, uv).r;
    if (d >= 1.0 || d < DepthLinearization.w)
      discard;
    float dist = 1.0 / (DepthLinearization.y + d * DepthLinearization.x);
    float fade = dist * FadeParams.x + FadeParams.y;
    if (fade > 1.0)
      discard;
    vec4 h = vec4(vClip, d, 1.0) * ViewProjectionInverse;
    vec4 t = vec4(h.xyz / h.w, 1.0) * TexCoordTransform;
    vec3 s = t.xyz / t.w;
    float lit = Lit(s.xy, s.z);
#if TAPS > 1
    float step = ShadowParams.z;
    lit = (lit + Lit(s.xy + vec2(step, 0.0), s.z) + Lit(s.xy + vec2(0.0, step), s.z) +
           Lit(s.xy + vec2(step, step), s.z)) * 0.25;
#endif
    fx_Color0 = vec4(vec3(lit), 1.0 - clamp(fade, 0.0, 1.0));
  }
  void psNone() { fx_Color0 = vec4(1.0); }
}

technique T {
  pass P0 { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psNone);
            ZEnable = false; ZWriteEnable = false; CullMode = None; ColorWriteEnable = 0;
            StencilEnable = false; AlphaBlendEnable = false; }
  pass P1 { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psApply);
            ZEnable = false; ZWriteEnable = false; CullMode = None; ColorWriteEnable = 15;
            StencilEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
