// One light added to the light buffer. The light's volume is drawn with one
// side of its faces only, so that each covered pixel is met once whether the
// eye is outside or inside the volume; the pixel's world position comes back
// from the scene depth through the inverse view-projection, its normal from
// the screen-space slopes of that position. The buffer holds exp2(-light):
// it starts white and every light multiplies into it.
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

sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  out vec4 vClip;
  void vsVolume()
  {
    vec4 w = vec4(inPos, 1.0) * World;
    gl_Position = w * ViewProjection;
    vClip = gl_Position;
  }
}

glsl fragment {
  in vec4 vClip;
  void psLight()
  {
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(DepthSampler, 0));
    float d = texture(DepthSampler, uv).r;
    vec4 h = vec4(vClip.xy / vClip.w, d, 1.0) * ViewProjectionInverse;
    vec3 p = h.xyz / h.w;
    vec4 e = vec4(vClip.xy / vClip.w, 0.0, 1.0) * ViewProjectionInverse;
    vec3 towardsEye = e.xyz / e.w - p;
    vec3 n = normalize(cross(dFdx(p), dFdy(p)));
    if (dot(n, towardsEye) < 0.0)
      n = -n;
    vec3 toLight = LightPos.xyz - p;
    float dist = length(toLight);
    float atten = clamp(LightPos.w + dist * LightColor.w, 0.0, 1.0);
    float lambert = max(dot(n, toLight / max(dist, 0.0001)), 0.0);
#ifdef LIGHT_DIR
    atten = 1.0;
    lambert = max(dot(n, -normalize(LightDir.xyz)), 0.0);
#endif
    vec3 light = LightColor.rgb * atten * lambert;
    fx_Color0 = vec4(exp2(-light), 1.0);
  }
  void psMark() { fx_Color0 = vec4(1.0); }
}

technique Light {
  pass P0 { VertexProgram = vertex(vsVolume); PixelProgram = fragment(psLight);
            ZEnable = false; ZWriteEnable = false; CullMode = CCW; StencilEnable = false; ColorWriteEnable = 15;
            AlphaBlendEnable = true; SrcBlend = Zero; DestBlend = SrcColor; }
  pass P1 { VertexProgram = vertex(vsVolume); PixelProgram = fragment(psMark);
            ZEnable = false; ZWriteEnable = false; ColorWriteEnable = 0; StencilEnable = false; }
  pass P2 { VertexProgram = vertex(vsVolume); PixelProgram = fragment(psMark);
            ZEnable = false; ZWriteEnable = false; ColorWriteEnable = 0; StencilEnable = false; }
}
