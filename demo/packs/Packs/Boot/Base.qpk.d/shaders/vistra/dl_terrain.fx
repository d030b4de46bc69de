// Terrain patches under deferred lighting; the geometry, layers and
// textures are those of terrain.fx. Mode 1 (PASS_DEFER) fills the G-buffer:
// the ground's normal (alpha 1; a baked patch's own fade over the splatted
// ones) and, with DS, its unlit colour into
// the second target with the layer's coverage or the baked fade as alpha.
// Mode 2 (PASS_SHADE, type 1 only) draws the unlit colour lit by an ambient
// and the light buffer (exp2(-light) with EXPLIGHT), blended like the
// forward pass. The layer's own maps are terrain.fx's: NORMALMAP bends the
// G-buffer normal (LOD patches: the terrain normal texture), VERTICAL,
// NOISE_NEAR and the layer's angle shape the texture, SIMAP adds its colour
// unlit; without a gloss map the lit colour takes the layer's
// SpecularColor (alpha its strength) where the light falls.
param mat4 ViewProjection column_major;
param mat4 World;
param vec4 PatchInfo;
param vec4 BakedData;
param float InvWorldSize;
param float DiffuseWeight;
param vec4 AngleInfo = vec4(0.0, 0.0, 1.0, 0.0);
param vec4 SpecularColor;
param texture2D DiffuseMap;
param texture2D SplatMap;
param texture2D AOMap;
param texture2D NormalMap;
param texture2D SIMap;
param texture2D NoiseMap;
param vec4 SplatMapping;
param texture2D DeferredLight;

sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
sampler2D SplatSampler { Texture = SplatMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                         AddressU = Clamp; AddressV = Clamp; };
sampler2D LightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point; MipFilter = None;
                         AddressU = Clamp; AddressV = Clamp; };
sampler2D AOSampler { Texture = AOMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                      AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler { Texture = NormalMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                          AddressU = Wrap; AddressV = Wrap; };
sampler2D SISampler { Texture = SIMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                      AddressU = Wrap; AddressV = Wrap; };
sampler2D NoiseSampler { Texture = NoiseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                         AddressU = Wrap; AddressV = Wrap; };

glsl vertex {
#ifdef LOD
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_COLOR0) in vec4 inNormal;
#else
  layout(location = SEM_POSITION0) in vec2 inPos;
  layout(location = SEM_COLOR0) in vec4 inHeight;
#endif
  out vec3 vNormal;
  out vec3 vWorld;
  out vec2 vLocal;
  void vsTerrain()
  {
#ifdef LOD
    vec4 p = vec4(inPos, 1.0);
    vLocal = vec2(0.0);
    vec3 n = inNormal.xyz * 2.0 - 1.0;
#else
    float h = floor(inHeight.b * 255.0 + 0.5) * 256.0 + floor(inHeight.a * 255.0 + 0.5);
    vec4 p = vec4(inPos, h / 255.0, 1.0);
    vLocal = inPos / 48.0;
    vec2 nxy = inHeight.rg * 2.0 - 1.0;
    vec3 n = vec3(nxy, sqrt(max(1.0 - dot(nxy, nxy), 0.0)));
#endif
    vec4 w = p * World;
    vWorld = w.xyz;
    vNormal = n;
    gl_Position = w * ViewProjection;
  }
}

glsl fragment {
  in vec3 vNormal;
  in vec3 vWorld;
  in vec2 vLocal;
  vec2 LayerUV(vec3 n)
  {
    vec2 p = vWorld.xy;
#ifdef VERTICAL
    p = abs(n.x) > abs(n.y) ? vWorld.yz : vWorld.xz;
#endif
#if !defined(BAKED) && !defined(LOD)
    p = vec2(p.x * AngleInfo.z - p.y * AngleInfo.w, p.x * AngleInfo.w + p.y * AngleInfo.z);
#endif
    return p * PatchInfo.zw;
  }
  vec3 GroundNormal(vec2 uv)
  {
    vec3 n = normalize(vNormal);
#ifdef NORMALMAP
#ifdef LOD
    vec3 t = texture(NormalSampler, vWorld.xy * InvWorldSize).rgb;
    // A texel not written yet (all zero) keeps the vertex's normal.
    if (t.b > 0.25)
      n = normalize(t * 2.0 - 1.0);
#else
    vec3 t = texture(NormalSampler, uv).rgb * 2.0 - 1.0;
    n = normalize(vec3(n.xy + t.xy * n.z, n.z * t.z));
#endif
#endif
    return n;
  }
  // The colour the ground reflects: base, layer or baked texture with its
  // occlusion, and as alpha how much of it covers what lies below.
  vec4 Albedo(vec2 uv)
  {
    float shade = 1.0;
#ifdef AO
    shade = 1.0 - 0.6 * clamp(texture(AOSampler, vWorld.xy * InvWorldSize).r * 2.0, 0.0, 1.0);
#endif
    vec3 ground = mix(vec3(0.30, 0.46, 0.20), vec3(0.55, 0.50, 0.38), clamp(vWorld.z / 40.0, 0.0, 1.0));
    vec3 tex = texture(DiffuseSampler, uv).rgb;
#if defined(NOISE_NEAR) && !defined(BAKED)
    tex *= 0.85 + 0.3 * texture(NoiseSampler, vWorld.xy * 0.02).r;
#endif
#ifdef SPLAT
    float cover = texture(SplatSampler, SplatMapping.xy + vLocal * SplatMapping.zw).g;
    return vec4(tex * shade, cover);
#else
    float alpha = 1.0;
#ifdef BAKED
#ifndef LOD
    alpha = clamp(distance(vWorld.xy, BakedData.xy) * BakedData.z + BakedData.w, 0.0, 1.0);
#endif
#endif
    return vec4(mix(ground, tex, DiffuseWeight) * shade, alpha);
#endif
  }
  void psTerrain()
  {
    vec2 uv = LayerUV(normalize(vNormal));
    vec4 albedo = Albedo(uv);
#ifdef PASS_SHADE
    vec3 light = texture(LightSampler, gl_FragCoord.xy / vec2(textureSize(LightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
    vec3 lit = albedo.rgb * (0.35 + light) + SpecularColor.rgb * SpecularColor.a * light * 0.25;
#ifdef SIMAP
    lit += texture(SISampler, uv).rgb;
#endif
    fx_Color0 = vec4(lit, albedo.a);
#else
    // A baked patch fading in over the splatted ground fades its normal in
    // with its colour: where its weight is 0 it leaves both targets as the
    // splatted patch wrote them.
#if defined(BAKED) && !defined(LOD)
    fx_Color0 = vec4(GroundNormal(uv) * 0.5 + 0.5, albedo.a);
#else
    fx_Color0 = vec4(GroundNormal(uv) * 0.5 + 0.5, 1.0);
#endif
#ifdef DS
    fx_Color1 = albedo;
#endif
#endif
  }
}

program VS = vertex(vsTerrain);
program PS = fragment(psTerrain);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
