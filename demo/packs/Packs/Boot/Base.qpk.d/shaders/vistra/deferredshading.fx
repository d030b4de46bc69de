// The type 2 composition: one full-screen pass over the G-buffer. Each
// pixel that holds geometry (its depth is nearer than the far plane) takes its unlit
// colour from the diffuse target, lit by a fixed ambient, the sun along
// SunDirWorld in SunColor (darkened by the sun shadow mask, and with CLOUDS
// by the clouds' shadow moving over the ground) and, with DEFERRED_LIGHTING,
// the light buffer (exp2(-light) with EXPLIGHT). Pixels without geometry
// keep the background.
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
sampler2D CloudsSampler { Texture = CloudsMap; MinFilter = Linear; MagFilter = Linear;
                          MipFilter = None; AddressU = Wrap; AddressV = Wrap; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  out vec2 vNdc;
  void vsScreen()
  {
    gl_Position = vec4(inPos.xy, 0.0, 1.0);
    vNdc = inPos.xy;
  }
}

glsl fragment {
  in vec2 vNdc;
  void psShade()
  {
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(NormalSampler, 0));
    float depth = texture(DepthSampler, uv).r;
    if (depth >= 1.0)
      discard;
    vec3 n = normalize(texture(NormalSampler, uv).xyz * 2.0 - 1.0);
    vec3 colour = texture(DiffuseSampler, gl_FragCoord.xy / vec2(textureSize(DiffuseSampler, 0))).rgb;
    float sun = max(dot(n, normalize(SunDirWorld.xyz + vec3(0.0, 0.0, 1e-6))), 0.0);
    if (UseWhitebuffer > 0.5)
      sun *= texture(MaskSampler, gl_FragCoord.xy / vec2(textureSize(MaskSampler, 0))).r;
#ifdef CLOUDS
    vec4 h = vec4(vNdc, depth, 1.0) * ViewProjectionInverse;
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
