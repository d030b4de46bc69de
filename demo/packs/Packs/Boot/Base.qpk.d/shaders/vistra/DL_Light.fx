// One light added to the light buffer. The light's volume is drawn with one
// side of its faces only, so that each covered pixel is met once whether the
// eye is outside or inside the volume; the pixel's world position comes back
// from the scene depth through the inverse view-projection, its normal from
// the G-buffer (packed into 0..1; what lands on the background is never
// composed). With EXPLIGHT the buffer holds exp2(-light): it starts
// white and every light multiplies into it; without, it starts black and
// every light adds to it.
// LIGHT_DIR is the sun: a full-screen quad, lit along LightDir (towards the
// sun), darkened by the sun's shadow mask with WHITEBUFFER.
// Passes 1 and 2 are the stencil marking steps; this effect marks nothing.
param mat4 World;
param mat4 ViewProjection column_major;
param mat4 ViewProjectionInverse column_major;
param vec4 LightPos;           // metres, and radius x 1 / (radius - inner radius)
param vec4 LightColor;         // linear colour, w = -1 / (radius - inner radius)
param vec4 LightDir;
param vec4 DepthLinearization; // view z = 1 / (y + depth x)
param float SpotScale = 1.0;
param float SpecularStrength = 0.0;
param texture2D DepthMap;
param texture2D GBufferNormal;
param texture2D Whitebuffer;

sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler { Texture = GBufferNormal; MinFilter = Point; MagFilter = Point;
                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D MaskSampler { Texture = Whitebuffer; MinFilter = Point; MagFilter = Point;
                        MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  out vec4 vClip;
  void vsVolume()
  {
#ifdef LIGHT_DIR
    gl_Position = vec4(inPos.xy, 0.0, 1.0);
#else
    vec4 w = vec4(inPos, 1.0) * World;
    gl_Position = w * ViewProjection;
#endif
    vClip = gl_Position;
  }
}

glsl fragment {
  in vec4 vClip;
  void psLight()
  {
    vec3 n = normalize(texture(NormalSampler, gl_FragCoord.xy / vec2(textureSize(NormalSampler, 0))).xyz * 2.0 - 1.0);
#ifdef LIGHT_DIR
    float shade = max(dot(n, normalize(LightDir.xyz)), 0.0);
#ifdef WHITEBUFFER
    shade *= texture(MaskSampler, gl_FragCoord.xy / vec2(textureSize(MaskSampler, 0))).r;
#endif
    vec3 light = LightColor.rgb * shade;
#else
    float d = texture(DepthSampler, gl_FragCoord.xy / vec2(textureSize(DepthSampler, 0))).r;
    vec2 ndc = vClip.xy / vClip.w;
    vec4 h = vec4(ndc, d, 1.0) * ViewProjectionInverse;
    vec3 p = h.xyz / h.w;
    vec3 toLight = LightPos.xyz - p;
    float dist = length(toLight);
    float atten = clamp(LightPos.w + dist * LightColor.w, 0.0, 1.0);
    float lambert = max(dot(n, toLight / max(dist, 0.0001)), 0.0);
    vec3 light = LightColor.rgb * atten * lambert;
#endif
#ifdef EXPLIGHT
    fx_Color0 = vec4(exp2(-light), 1.0);
#else
    fx_Color0 = vec4(light, 1.0);
#endif
  }
  void psMark() { fx_Color0 = vec4(1.0); }
}

technique Light {
  pass P0 { VertexProgram = vertex(vsVolume); PixelProgram = fragment(psLight);
#ifdef LIGHT_DIR
            CullMode = None;
#else
            CullMode = CCW;
#endif
            ZEnable = false; ZWriteEnable = false; StencilEnable = false; ColorWriteEnable = 15;
#ifdef EXPLIGHT
            AlphaBlendEnable = true; SrcBlend = Zero; DestBlend = SrcColor; }
#else
            AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; }
#endif
  pass P1 { VertexProgram = vertex(vsVolume); PixelProgram = fragment(psMark);
            ZEnable = false; ZWriteEnable = false; ColorWriteEnable = 0; StencilEnable = false; }
  pass P2 { VertexProgram = vertex(vsVolume); PixelProgram = fragment(psMark);
            ZEnable = false; ZWriteEnable = false; ColorWriteEnable = 0; StencilEnable = false; }
}
