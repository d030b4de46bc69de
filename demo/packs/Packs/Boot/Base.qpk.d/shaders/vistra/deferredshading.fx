// The type 2 composition: one full-screen pass over the G-buffer. Each
// pixel that holds geometry (its depth is nearer than the far plane) takes its unlit
// colour from the diffuse target, lit by a fixed ambient, the sun along
// SunDirWorld in SunColor (darkened by the sun shadow mask, and with CLOUDS
// by the clouds' shadow moving over the ground; without a mask, by the
// sun's one map looked up through TexCoordTransform when UseSunShadowMap
// is set) and, with DEFERRED_LIGHTING,
// the light buffer (exp2(-light) with EXPLIGHT). Pixels without geometry
// take the Background colour: the pass covers its target, which then needs
// no clear of its own.
param texture2D DeferredLight;
param texture2D GBufferNormal;
param texture2D GBufferDiffuse;
param texture2D Whitebuffer;
param texture2D DepthMap;
param texture2D CloudsMap;
param mat4 ViewProjectionInverse column_major;
param vec4 SunDirWorld;
param vec4 SunColor;
param vec4 CloudsParams = vec4(0.001, 0.0, 0.0, 1.0);
param float UseWhitebuffer = 0.0;
param mat4 TexCoordTransform column_major;
param vec4 ShadowParams; // texel size (x, y), the exponent of an exponential map (z, else 0)
param texture2D ShadowMap;
param float UseSunShadowMap = 0.0;
param vec4 Background = vec4(0.0, 0.0, 0.0, 1.0); // where the G-buffer holds nothing

sampler2D LightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler { Texture = GBufferNormal; MinFilter = Point; MagFilter = Point;
                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D DiffuseSampler { Texture = GBufferDiffuse; MinFilter = Point; MagFilter = Point;
                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D MaskSampler { Texture = Whitebuffer; MinFilter = Point; MagFilter = Point;
                        MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D ShadowSampler { Texture = ShadowMap; MinFilter = Point; MagFilter = Point;
                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D CloudsSampler { Texture = CloudsMap; MinFilter = Linear; MagFilter = Linear;
                          MipFilter = None; AddressU = Wrap; AddressV = Wrap; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  // A pixel's sun-map and world coordinates (before the divide) are its
  // coordinates at depth 0, linear over the screen, plus its depth times a
  // step that is the same for every pixel: llvmpipe interpolates the first
  // and the fragment adds one multiple instead of two matrix products.
  out vec4 vSunAt0;
  flat out vec4 vSunPerDepth;
  out vec4 vWorldAt0;
  flat out vec4 vWorldPerDepth;
  flat out vec3 vSunDir;
  void vsScreen()
  {
    gl_Position = vec4(inPos.xy, 0.0, 1.0);
    mat4 toSun = ViewProjectionInverse * TexCoordTransform;
    vSunAt0 = vec4(inPos.xy, 0.0, 1.0) * toSun;
    vSunPerDepth = vec4(0.0, 0.0, 1.0, 0.0) * toSun;
    vWorldAt0 = vec4(inPos.xy, 0.0, 1.0) * ViewProjectionInverse;
    vWorldPerDepth = vec4(0.0, 0.0, 1.0, 0.0) * ViewProjectionInverse;
    vSunDir = normalize(SunDirWorld.xyz + vec3(0.0, 0.0, 1e-6));
  }
}

glsl fragment {
  in vec4 vSunAt0;
  flat in vec4 vSunPerDepth;
  in vec4 vWorldAt0;
  flat in vec4 vWorldPerDepth;
  flat in vec3 vSunDir;
  // 1 where the sun's map sees nothing nearer the sun than the pixel; lit
  // outside the map.
  float SunMapLit(float depth)
  {
    vec4 t = vSunAt0 + depth * vSunPerDepth;
    vec3 s = t.xyz / t.w;
    if (s.x < 0.0 || s.x >= 1.0 || s.y < 0.0 || s.y >= 1.0 || s.z >= 1.0)
      return 1.0;
    float m = texture(ShadowSampler, s.xy).r;
    if (ShadowParams.z > 0.0)
      return clamp(m * exp(-ShadowParams.z * s.z), 0.0, 1.0);
    return s.z - 0.0015 <= m ? 1.0 : 0.0;
  }
  void psShade()
  {
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(NormalSampler, 0));
    float depth = texture(DepthSampler, uv).r;
    if (depth >= 1.0) {
      fx_Color0 = Background;
      return;
    }
    vec3 n = normalize(texture(NormalSampler, uv).xyz * 2.0 - 1.0);
    vec3 colour = texture(DiffuseSampler, gl_FragCoord.xy / vec2(textureSize(DiffuseSampler, 0))).rgb;
    float sun = max(dot(n, vSunDir), 0.0);
    if (UseWhitebuffer > 0.5)
      sun *= texture(MaskSampler, gl_FragCoord.xy / vec2(textureSize(MaskSampler, 0))).r;
    else if (UseSunShadowMap > 0.5)
      sun *= SunMapLit(depth);
#ifdef CLOUDS
    vec4 h = vWorldAt0 + depth * vWorldPerDepth;
    vec2 ground = h.xy / h.w;
    float cloud = texture(CloudsSampler, ground * CloudsParams.x + vec2(CloudsParams.y, 0.0)).r;
    sun *= CloudsParams.w + CloudsParams.z * cloud;
#endif
    vec3 light = vec3(0.35) + SunColor.rgb * sun;
#ifdef DEFERRED_LIGHTING
    vec3 added = texture(LightSampler, gl_FragCoord.xy / vec2(textureSize(LightSampler, 0))).rgb;
#ifdef EXPLIGHT
    added = -log2(max(added, vec3(1.0 / 4096.0)));
#endif
    light += added;
#endif
    fx_Color0 = vec4(colour * light, 1.0);
  }
}

technique Shade {
  pass P0 { VertexProgram = vertex(vsScreen); PixelProgram = fragment(psShade);
            ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
}
