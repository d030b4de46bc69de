// Water over the terrain's wet patches and, with HORIZON, the sheets of sea
// around the map (SEABED: the dark ground under them).
// Patch water: stream 0 holds the 5 x 5 tile corners of a patch in metres
// (local to its 4 x 4-patch block), stream 1 the water height (blue high,
// alpha low, 1/100 m) and the depth under it (green high, red low); World
// scales the height by 2.55 into metres like the terrain's.
// Horizon sheets: the unit square stretched by WorldOffset (x, y scale, z, w
// offset in metres) at the level WaterParams.z.
// The surface is shaded from two wave normals (the animated bump frame and
// the global bump map, plus a small analytic swell so that a missing map
// still moves), the mirror image (REFLECTION), what lies behind the water
// (REFRACTION), a Fresnel mix (FRESNEL), the sun's highlight (SPECULAR) and
// foam in the shallows (FOAM); without NODEPTH shallow water fades out at
// the shore. The sun's shadow mask (Whitebuffer, read at the pixel when
// SunShadowWeight is 1) takes the highlight away and darkens the surface.
param mat4 ViewProjection column_major;
param mat4 World;
param mat4 ReflectionViewProjection column_major;
param vec4 EyePosWorld;
param vec4 WaterParams;   // wave phase, motion, level (horizon), scale
param vec4 FoamParams;    // scale, motion, depth cut-off
param vec4 Viewport;
param vec4 BullOffset;
param vec4 WorldOffset;
param vec4 SeabedParams;  // map width, map height, water level
param vec4 WaterDeep = vec4(0.05, 0.17, 0.24, 1.0);
param vec4 WaterSky = vec4(0.55, 0.68, 0.80, 1.0);
param texture2D WaterBump;
param texture2D GlobalBump;
param texture2D WaterRefl;
param texture2D WaterRefr;
param texture2D FoamMap;
param texture2D Whitebuffer;
param float SunShadowWeight = 0.0;

sampler2D BumpSampler { Texture = WaterBump; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                        AddressU = Wrap; AddressV = Wrap; };
sampler2D GlobalBumpSampler { Texture = GlobalBump; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                              AddressU = Wrap; AddressV = Wrap; };
sampler2D ReflSampler { Texture = WaterRefl; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                        AddressU = Clamp; AddressV = Clamp; };
sampler2D RefrSampler { Texture = WaterRefr; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                        AddressU = Clamp; AddressV = Clamp; };
sampler2D FoamSampler { Texture = FoamMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                        AddressU = Wrap; AddressV = Wrap; };
sampler2D ShadowMaskSampler { Texture = Whitebuffer; MinFilter = Point; MagFilter = Point; MipFilter = None;
                              AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
#ifdef HORIZON
  layout(location = SEM_POSITION0) in vec2 inPos;
#else
  layout(location = SEM_POSITION0) in vec2 inPos;
  layout(location = SEM_COLOR0) in vec4 inWater;
#endif
  out vec3 vWorld;
  out float vDepth;
  out vec4 vScreen;
  out vec4 vMirror;
  out vec4 vWave; // WaterParams: a uniform is read by one stage only
  float Unpack16(float hi, float lo) { return floor(hi * 255.0 + 0.5) * 256.0 + floor(lo * 255.0 + 0.5); }
  void vsWater()
  {
#ifdef HORIZON
    vec4 w = vec4(WorldOffset.zw + inPos * WorldOffset.xy, WaterParams.z, 1.0);
    vDepth = 100.0;
#else
    vec4 w = vec4(inPos, Unpack16(inWater.b, inWater.a) / 255.0, 1.0) * World;
    vDepth = Unpack16(inWater.g, inWater.r) * 0.01;
#endif
    vWorld = w.xyz;
    vWave = WaterParams;
    gl_Position = w * ViewProjection;
    vScreen = gl_Position;
    vMirror = w * ReflectionViewProjection;
  }
}

glsl fragment {
  in vec3 vWorld;
  in float vDepth;
  in vec4 vScreen;
  in vec4 vMirror;
  in vec4 vWave;
  // Clip space to texture coordinates: v runs down the image.
  vec2 ToTexture(vec4 c) { return vec2(0.5 + 0.5 * c.x / c.w, 0.5 - 0.5 * c.y / c.w); }
  vec3 WaveNormal()
  {
    float phase = vWave.x * 6.2831853;
    float scale = max(vWave.w, 0.01);
    vec2 uv = vWorld.xy * 0.06 / scale;
    vec2 drift = vec2(1.0, 0.6) * vWave.x * vWave.y * 4.0;
    vec2 a = texture(BumpSampler, uv + drift).xy * 2.0 - 1.0;
    vec2 b = texture(GlobalBumpSampler, uv * 0.21 - drift * 0.5).xy * 2.0 - 1.0;
    vec2 swell = vec2(sin(vWorld.x * 0.35 / scale + phase * 8.0), cos(vWorld.y * 0.29 / scale + phase * 6.0));
    return normalize(vec3((a + b) * 0.12 + swell * 0.06 * vWave.y, 1.0));
  }
  void psWater()
  {
    vec3 n = WaveNormal();
    vec3 eye = EyePosWorld.xyz - vWorld;
    vec3 v = eye / max(length(eye), 0.001);
    vec3 sun = normalize(vec3(0.45, -0.35, 0.82));
    vec2 bend = n.xy * 0.03;
#ifdef SEABED
    float below = clamp((SeabedParams.z - vWorld.z) / 8.0, 0.0, 1.0);
    fx_Color0 = vec4(mix(vec3(0.30, 0.28, 0.20), WaterDeep.rgb * 0.6, below), 1.0);
#else
    // Half a metre of water already hides much of the ground under it.
    float deep = clamp(0.3 + vDepth / 2.5, 0.0, 1.0);
#ifdef REFRACTION
    vec3 behind = texture(RefrSampler, ToTexture(vScreen) + bend * (1.0 - deep)).rgb;
    vec3 body = mix(behind * vec3(0.35, 0.55, 0.60), WaterDeep.rgb, deep);
#else
    vec3 body = WaterDeep.rgb;
#endif
#ifdef REFLECTION
    vec3 mirror = texture(ReflSampler, ToTexture(vMirror) + bend).rgb;
#else
    vec3 mirror = WaterSky.rgb;
#endif
#ifdef FRESNEL
    float f = 0.08 + 0.92 * pow(1.0 - max(dot(v, n), 0.0), 5.0);
#else
    float f = 0.5;
#endif
    vec3 c = mix(body, mirror, f);
    float lit = 1.0;
    if (SunShadowWeight > 0.0)
      lit = mix(1.0, texture(ShadowMaskSampler, gl_FragCoord.xy / vec2(textureSize(ShadowMaskSampler, 0))).r,
                SunShadowWeight);
    c *= mix(0.7, 1.0, lit);
#ifdef SPECULAR
    c += vec3(1.0, 0.95, 0.85) * pow(max(dot(reflect(-sun, n), v), 0.0), 120.0) * 0.8 * lit;
#endif
#ifdef FOAM
    // A band along the shore (FoamParams.z: 0.1 per 30 cm), broken by the swell.
    float shallow = clamp(1.0 - vDepth / max(FoamParams.z * 3.0, 0.01), 0.0, 1.0);
    float foam = texture(FoamSampler, vWorld.xy * FoamParams.x + vec2(vWave.x * FoamParams.y * 8.0)).r;
    float broken = 0.5 + 0.5 * sin(vWorld.x * 0.7 + vWorld.y * 0.5 + vWave.x * 200.0);
    c = mix(c, vec3(0.92, 0.95, 0.95), clamp(foam * broken * shallow * 0.7, 0.0, 1.0));
#endif
#ifdef NODEPTH
    float alpha = 1.0;
#else
    float alpha = clamp(vDepth * 2.0, 0.0, 1.0);
#endif
    fx_Color0 = vec4(c, alpha);
#endif
  }
}

program VS = vertex(vsWater);
program PS = fragment(psWater);
technique Water {
  pass surface { VertexProgram = VS; PixelProgram = PS; ZEnable = true; ZWriteEnable = false;
                 CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
