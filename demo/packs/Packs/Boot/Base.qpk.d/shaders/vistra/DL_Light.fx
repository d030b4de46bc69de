// One light added to the light buffer. The light's volume is drawn with one
// side of its faces only, so that each covered pixel is met once whether the
// eye is outside or inside the volume; the pixel's world position comes back
// from the scene depth through the inverse view-projection, its normal from
// the G-buffer (packed into 0..1; what lands on the background is never
// composed). With EXPLIGHT the buffer holds exp2(-light): it starts
// white and every light multiplies into it; without, it starts black and
// every light adds to it.
// LIGHT_SPOT lights only what lies inside the cone (SpotScale is the sine
// of its half angle, the World matrix turns +z onto its axis): the volume's
// outline on the screen reaches beyond the cone.
// LIGHT_DIR is the sun: a full-screen quad, lit along LightDir (towards the
// sun), darkened by the sun's shadow mask with WHITEBUFFER.
// LIGHT_DIR with SHADOW (and no WHITEBUFFER) reads the sun's one map
// directly: the pixel's position from the scene depth through
// TexCoordTransform into the map, lit where nothing lies nearer the sun
// (or, for an exponential map, by its falloff); outside the map it is lit.
// SHADOW: the light's shadow map was just drawn for this volume; a pixel
// looks its position up through TexCoordTransform and is lit when it lies
// in the view's frustum and nothing in the map is nearer to the light.
// The map holds the light projection's depth (1 - n / z) / (far - n);
// comparing in view distance keeps one bias good near and far. ShadowParams: texel size (x, y), the exponent of an
// exponential map (z, 0 for a depth map), the near distance n (w).
// VOLUME_LIGHT (box lights): six baked volumes of the light seen along
// +z, -z, +x, -x, +y, -y from each cell of the box; a pixel takes them at
// its place in the box, weighted by how much its normal faces each way.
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
#ifdef SHADOW
param mat4 TexCoordTransform column_major;
param vec4 ShadowParams;
param texture2D ShadowMap;
sampler2D ShadowSampler { Texture = ShadowMap; MinFilter = Point; MagFilter = Point;
                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif
#ifdef VOLUME_LIGHT
param vec4 VolumeResolution;
param texture3D VolumeLight0;
param texture3D VolumeLight1;
param texture3D VolumeLight2;
param texture3D VolumeLight3;
param texture3D VolumeLight4;
param texture3D VolumeLight5;
sampler3D VolumeSampler0 { Texture = VolumeLight0; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
sampler3D VolumeSampler1 { Texture = VolumeLight1; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
sampler3D VolumeSampler2 { Texture = VolumeLight2; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
sampler3D VolumeSampler3 { Texture = VolumeLight3; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
sampler3D VolumeSampler4 { Texture = VolumeLight4; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
sampler3D VolumeSampler5 { Texture = VolumeLight5; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
#endif

sampler2D DepthSampler { Texture = DepthMap; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler { Texture = GBufferNormal; MinFilter = Point; MagFilter = Point;
                          MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D MaskSampler { Texture = Whitebuffer; MinFilter = Point; MagFilter = Point;
                        MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  out vec4 vClip;
#ifdef VOLUME_LIGHT
  flat out mat4 vToBox; // world to the light's unit box
#endif
#ifdef LIGHT_SPOT
  flat out vec3 vSpotAxis; // where the cone's volume opens towards
#endif
  void vsVolume()
  {
#ifdef LIGHT_SPOT
    vSpotAxis = normalize((vec4(0.0, 0.0, 1.0, 0.0) * World).xyz);
#endif
#ifdef VOLUME_LIGHT
    vToBox = inverse(World);
#endif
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
#ifdef VOLUME_LIGHT
  flat in mat4 vToBox;
#endif
#ifdef LIGHT_SPOT
  flat in vec3 vSpotAxis;
#endif
#ifdef SHADOW
  // 1 where the pixel at p sees the light, 0 in shadow.
  float ShadowLit(vec3 p)
  {
    // Outside the view's frustum the pixel belongs to another cube face
    // (whose volume lights it) or lies outside the spot's cone.
    vec4 t = vec4(p, 1.0) * TexCoordTransform;
    if (t.w <= 0.0 || t.z <= 0.0)
      return 0.0;
    vec3 s = t.xyz / t.w;
    if (s.x < 0.0 || s.x >= 1.0 || s.y < 0.0 || s.y >= 1.0)
      return 0.0;
    float m = texture(ShadowSampler, s.xy).r;
    if (ShadowParams.z > 0.0)
      return clamp(m * exp(-ShadowParams.z * s.z), 0.0, 1.0);
    float n = ShadowParams.w;
    float range = (t.w - n) / t.z;          // far - near of the light's projection
    float caster = n / max(1.0 - m * range, 0.000001);
    return t.w <= caster * 1.02 + 0.02 ? 1.0 : 0.0;
  }
#endif
#if defined(SHADOW) && defined(LIGHT_DIR)
  float SunLit()
  {
    float d = texture(DepthSampler, gl_FragCoord.xy / vec2(textureSize(DepthSampler, 0))).r;
    vec4 h = vec4(vClip.xy / vClip.w, d, 1.0) * ViewProjectionInverse;
    vec4 t = vec4(h.xyz / h.w, 1.0) * TexCoordTransform;
    vec3 s = t.xyz / t.w;
    if (d >= 1.0 || s.x < 0.0 || s.x >= 1.0 || s.y < 0.0 || s.y >= 1.0 || s.z >= 1.0)
      return 1.0;
    float m = texture(ShadowSampler, s.xy).r;
    if (ShadowParams.z > 0.0)
      return clamp(m * exp(-ShadowParams.z * s.z), 0.0, 1.0);
    return s.z - 0.0015 <= m ? 1.0 : 0.0;
  }
#endif
#ifdef VOLUME_LIGHT
  vec3 BakedLight(vec3 p, vec3 n)
  {
    vec4 local = vec4(p, 1.0) * vToBox;
    vec3 uvw = vec3(local.xy * 0.5 + 0.5, local.z);
    vec3 w = max(vec3(n.z, -n.z, n.x), 0.0);
    vec3 w2 = max(vec3(-n.x, n.y, -n.y), 0.0);
    w *= w;
    w2 *= w2;
    return texture(VolumeSampler0, uvw).rgb * w.x + texture(VolumeSampler1, uvw).rgb * w.y +
           texture(VolumeSampler2, uvw).rgb * w.z + texture(VolumeSampler3, uvw).rgb * w2.x +
           texture(VolumeSampler4, uvw).rgb * w2.y + texture(VolumeSampler5, uvw).rgb * w2.z;
  }
#endif
  void psLight()
  {
    vec3 n = normalize(texture(NormalSampler, gl_FragCoord.xy / vec2(textureSize(NormalSampler, 0))).xyz * 2.0 - 1.0);
#ifdef LIGHT_DIR
    float shade = max(dot(n, normalize(LightDir.xyz)), 0.0);
#ifdef WHITEBUFFER
    shade *= texture(MaskSampler, gl_FragCoord.xy / vec2(textureSize(MaskSampler, 0))).r;
#elif defined(SHADOW)
    shade *= SunLit();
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
#ifdef LIGHT_SPOT
    // The volume covers more of the screen than the cone: only what lies
    // within the cone's half angle (its sine in SpotScale) is lit.
    float cosHalf = sqrt(max(1.0 - SpotScale * SpotScale, 0.0));
    if (dot(-toLight / max(dist, 0.0001), vSpotAxis) < cosHalf)
      light = vec3(0.0);
#endif
#ifdef SHADOW
    light *= ShadowLit(p);
#endif
#ifdef VOLUME_LIGHT
    light += BakedLight(p, n);
#endif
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
