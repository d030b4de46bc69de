// Billboard atlas sprites: a class's static mesh as the model effect reads
// it (short4 positions decoded with UnpackCoef, the packed normal, VFSKIN
// palettes), drawn through the sprite's view into the atlas. With
// GenerateNMap 0 the colour sprite: the model's colour lit from straight
// above by SunColor over SkyColor; with DIFFUSEMAP that colour is the
// material's diffuse map at the packed texture coordinates (TEXCOORD0, in
// 1/4000) through DiffuseRemap, as the model effect reads it, else a fixed
// sand colour. With GenerateNMap 1 the normal sprite:
// the normal as seen by the sprite, packed (n + 1) / 2 as (right, up,
// towards the eye) of the picture, which the billboard effect turns back
// into the world. Every covered texel has alpha 1; the background keeps 0.
param mat4 ViewProjection column_major;
param mat4 View column_major;
param mat4 World;
param vec4 UnpackCoef;
param vec4 ColorModifier = vec4(1.0, 1.0, 1.0, 1.0);
param vec4 SunColor = vec4(1.0, 1.0, 1.0, 1.0);
param vec4 SkyColor = vec4(0.5, 0.5, 0.5, 1.0);
param float GenerateNMap = 0.0;
param float TangentSpace = 0.0;
#ifdef VFSKIN
param vec4 Skeleton[216];
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
#ifndef FLAT
  layout(location = SEM_COLOR0) in vec4 inNormal;
#endif
#ifdef VFSKIN
  layout(location = SEM_BLENDINDICES0) in vec4 inBones;
  layout(location = SEM_BLENDWEIGHT0) in vec4 inWeights;
#endif
#ifdef DIFFUSEMAP
  layout(location = SEM_TEXCOORD0) in vec4 inUV;
  out vec2 vUV;
#endif
  out vec3 vNormal;
  out vec3 vViewNormal;
  out vec3 vTint;
#ifdef VFSKIN
  vec3 Skinned(vec4 p, int b) { return vec3(dot(p, Skeleton[b]), dot(p, Skeleton[b + 1]), dot(p, Skeleton[b + 2])); }
#endif
  void vsSprite()
  {
    vec4 p = vec4(inPos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
    vec3 n = vec3(0.0, 0.0, 1.0);
#ifndef FLAT
    n = inNormal.xyz * 2.0 - 1.0;
#endif
#ifdef VFSKIN
    ivec4 b = ivec4(inBones * 255.0 + 0.5);
    vec3 s = vec3(0.0), sn = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
      s += inWeights[k] * Skinned(p, b[k]);
      sn += inWeights[k] * Skinned(vec4(n, 0.0), b[k]);
    }
    p = vec4(s, 1.0);
    n = sn;
#endif
    vec4 w = p * World;
    vNormal = (vec4(n, 0.0) * World).xyz;
    vViewNormal = (vec4(vNormal, 0.0) * View).xyz;
    vTint = ColorModifier.rgb;
#ifdef DIFFUSEMAP
    vUV = inUV.xy / 4000.0;
#endif
    gl_Position = w * ViewProjection;
  }
}

#ifdef DIFFUSEMAP
param texture2D DiffuseMap;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
#endif

glsl fragment {
  in vec3 vNormal;
  in vec3 vViewNormal;
  in vec3 vTint;
#ifdef DIFFUSEMAP
  in vec2 vUV;
#endif
  void psSprite()
  {
    if (GenerateNMap > 0.5) {
      // The sprite looks along the view's +y with its right along -x and up along +z.
      vec3 v = normalize(vViewNormal);
      fx_Color0 = vec4(vec3(-v.x, v.z, -v.y) * 0.5 + 0.5, 1.0);
      return;
    }
#ifdef DIFFUSEMAP
    vec3 base = texture(DiffuseSampler, DiffuseRemap.xy + vUV * DiffuseRemap.zw).rgb;
#else
    vec3 base = vec3(0.85, 0.7, 0.5);
#endif
    float sun = max(normalize(vNormal).z, 0.0);
    fx_Color0 = vec4(base * vTint * (SkyColor.rgb + SunColor.rgb * sun) * 0.75, 1.0);
  }
}

program VS = vertex(vsSprite);
program PS = fragment(psSprite);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; AlphaBlendEnable = false; CullMode = None; } }
