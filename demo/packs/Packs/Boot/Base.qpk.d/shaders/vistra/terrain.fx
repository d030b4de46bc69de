// Terrain patches lit forward by a fixed sun. Base patches take their
// height from stream 1's colour (blue high byte, alpha low byte, in 1/100 m;
// World scales it by 2.55 into metres) and the normal's x and y from red
// and green; LOD patches carry their height in z (1/100 m / 255) and the
// whole normal in their colour. The base layer's texture tiles over the
// world by PatchInfo.z (tiling / 48 m), turned by the layer's angle
// (AngleInfo.zw: cos, sin); without a texture (DiffuseWeight 0) the ground
// takes a green shaded by height. With SPLAT a further layer is laid over
// the base: its coverage comes from the green channel of its mask tile
// (SplatMapping: tile origin and size in the atlas) at the vertex's place
// in the patch, and goes out as alpha. With BAKED the texture is the baked
// colour of the whole map (PatchInfo.zw: one over the map's size in
// metres); base patches fade it in over the splatted ones by ground
// distance (BakedData: camera x, y, then the weight d s + t). With AO the
// occlusion map (one square over the map's width, full occlusion stored as
// one half) darkens the ground.
// A layer's own maps: NORMALMAP bends the ground's normal by the layer's
// tangent-space normal map (world x and y as tangent and bitangent); LOD
// patches instead take the terrain normal texture, one texel per height
// cell over the map. GLOSSMAP adds a sun highlight of the gloss map's
// strength, with the environment map (when bound) seen along the mirrored
// eye ray; SIMAP adds the self-illumination map's colour unlit. VERTICAL
// projects the layer onto the steep side (x-z or y-z) instead of the
// ground plane, for cliffs. NOISE_NEAR breaks the tiling of near patches
// with the noise texture at a larger scale.
param mat4 ViewProjection column_major;
param mat4 World;
param vec4 PatchInfo;
param vec4 BakedData;
param float InvWorldSize;
param float DiffuseWeight;
param vec4 AngleInfo = vec4(0.0, 0.0, 1.0, 0.0);
param vec4 EyePosWorld;
param texture2D DiffuseMap;
param texture2D SplatMap;
param texture2D AOMap;
param texture2D NormalMap;
param texture2D GlossMap;
param texture2D EnvMap;
param texture2D SIMap;
param texture2D NoiseMap;
param vec4 SplatMapping;

sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
sampler2D SplatSampler { Texture = SplatMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                         AddressU = Clamp; AddressV = Clamp; };
sampler2D AOSampler { Texture = AOMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                      AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler { Texture = NormalMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                          AddressU = Wrap; AddressV = Wrap; };
sampler2D GlossSampler { Texture = GlossMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                         AddressU = Wrap; AddressV = Wrap; };
sampler2D EnvSampler { Texture = EnvMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                       AddressU = Clamp; AddressV = Clamp; };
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
  // The layer's texture coordinates: the ground plane (or the steep side)
  // turned by the layer's angle and tiled.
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
  void psTerrain()
  {
    vec3 sun = normalize(vec3(0.45, -0.35, 0.82));
    vec2 uv = LayerUV(normalize(vNormal));
    vec3 n = GroundNormal(uv);
    float light = 0.35 + 0.65 * max(dot(n, sun), 0.0);
    vec3 ground = mix(vec3(0.30, 0.46, 0.20), vec3(0.55, 0.50, 0.38), clamp(vWorld.z / 40.0, 0.0, 1.0));
#ifdef AO
    light *= 1.0 - 0.6 * clamp(texture(AOSampler, vWorld.xy * InvWorldSize).r * 2.0, 0.0, 1.0);
#endif
    vec3 tex = texture(DiffuseSampler, uv).rgb;
#if defined(NOISE_NEAR) && !defined(BAKED)
    tex *= 0.85 + 0.3 * texture(NoiseSampler, vWorld.xy * 0.02).r;
#endif
    vec3 added = vec3(0.0);
#ifdef GLOSSMAP
    vec3 eye = normalize(EyePosWorld.xyz - vWorld);
    float gloss = texture(GlossSampler, uv).r;
    added += vec3(gloss * pow(max(dot(n, normalize(sun + eye)), 0.0), 24.0) * 0.6);
    added += texture(EnvSampler, reflect(-eye, n).xy * 0.5 + 0.5).rgb * gloss * 0.3;
#endif
#ifdef SIMAP
    added += texture(SISampler, uv).rgb;
#endif
#ifdef SPLAT
    float cover = texture(SplatSampler, SplatMapping.xy + vLocal * SplatMapping.zw).g;
    fx_Color0 = vec4(tex * light + added, cover);
#else
    float alpha = 1.0;
#ifdef BAKED
#ifndef LOD
    alpha = clamp(distance(vWorld.xy, BakedData.xy) * BakedData.z + BakedData.w, 0.0, 1.0);
#endif
#endif
    fx_Color0 = vec4(mix(ground, tex, DiffuseWeight) * light + added, alpha);
#endif
  }
}

program VS = vertex(vsTerrain);
program PS = fragment(psTerrain);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
