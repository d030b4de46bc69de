// Model meshes with packed vertices: positions are short4, decoded with
// UnpackCoef (centre x, y, z and step). With VFSKIN, each vertex blends up to
// four bones, whose three palette rows each sit in Skeleton from the packed
// index on (the index is already three times the bone's); the array holds
// 72 bones, what fits the vertex registers after the engine's own. The packed
// normal takes one fixed light; with FLAT the mesh is one flat colour.
// With DIFFUSEMAP the colour is the material's diffuse map at the packed
// texture coordinates (TEXCOORD0, in 1/4000) through DiffuseRemap, else a
// fixed sand colour. ColorModifier tints the result (the object's colour,
// 1 = unchanged).
// With MAX_INST (unskinned meshes only) the objects of one draw take their
// world rows (the transposed 4x3 world matrix) and their tint by instance
// index from World and ColorModifier.
// PASS_SHADOW draws into a shadow map (ViewProjection is then the light's):
// the colour holds the depth, or exp(EsmFactor x depth) with ESM.
// Deferred lighting draws a model twice at most. PASS_DEFER writes the
// G-buffer: the world normal packed into 0..1 and,
// with DS, the unlit colour into the second target. PASS_SHADE (DL only)
// draws the unlit colour lit by the light buffer: a fixed ambient plus the
// light the buffer holds (exp2(-light) with EXPLIGHT, the light itself
// without).
param mat4 ViewProjection column_major;
param vec4 UnpackCoef;
#ifdef MAX_INST
param int InstancesSupported = MAX_INST;
param vec4 World[96];
param vec4 ColorModifier[32];
#else
param mat4 World;
param vec4 ColorModifier = vec4(1.0, 1.0, 1.0, 1.0);
#endif
#ifdef VFSKIN
param vec4 Skeleton[216];
#endif
#ifdef PASS_SHADOW
param float EsmFactor = 80.0;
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
#ifdef MAX_INST
  layout(location = SEM_TEXCOORD7) in vec2 inInstance;
#endif
#ifdef DIFFUSEMAP
  layout(location = SEM_TEXCOORD0) in vec4 inUV;
  out vec2 vUV;
#endif
  out vec3 vNormal;
  out vec3 vTint;
#ifdef VFSKIN
  vec3 Skinned(vec4 p, int b) { return vec3(dot(p, Skeleton[b]), dot(p, Skeleton[b + 1]), dot(p, Skeleton[b + 2])); }
#endif
  void vsModel()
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
#ifdef MAX_INST
    int i = int(inInstance.x);
    vec4 w = vec4(dot(p, World[i * 3]), dot(p, World[i * 3 + 1]), dot(p, World[i * 3 + 2]), 1.0);
    vec4 n4 = vec4(n, 0.0);
    vNormal = vec3(dot(n4, World[i * 3]), dot(n4, World[i * 3 + 1]), dot(n4, World[i * 3 + 2]));
    vTint = ColorModifier[i].rgb;
#else
    vec4 w = p * World;
    vNormal = (vec4(n, 0.0) * World).xyz;
    vTint = ColorModifier.rgb;
#endif
#ifdef DIFFUSEMAP
    vUV = inUV.xy / 4000.0;
#endif
    gl_Position = w * ViewProjection;
  }
}

#ifdef PASS_SHADE
param texture2D DeferredLight;
sampler2D DeferredLightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                                 MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

#ifdef DIFFUSEMAP
param texture2D DiffuseMap;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
#endif

glsl fragment {
  in vec3 vNormal;
  in vec3 vTint;
#ifdef DIFFUSEMAP
  in vec2 vUV;
#endif
  void psModel()
  {
#ifdef PASS_SHADOW
#ifdef ESM
    fx_Color0 = vec4(vec3(exp(EsmFactor * gl_FragCoord.z)), 1.0);
#else
    fx_Color0 = vec4(vec3(gl_FragCoord.z), 1.0);
#endif
    return;
#endif
#ifdef DIFFUSEMAP
    vec3 base = texture(DiffuseSampler, DiffuseRemap.xy + vUV * DiffuseRemap.zw).rgb;
#else
    vec3 base = vec3(0.85, 0.7, 0.5);
#endif
#if defined(PASS_DEFER)
    fx_Color0 = vec4(normalize(vNormal) * 0.5 + 0.5, 1.0);
#ifdef DS
    fx_Color1 = vec4(base * vTint, 1.0);
#endif
    return;
#elif defined(PASS_SHADE)
    vec3 light = texture(DeferredLightSampler, gl_FragCoord.xy / vec2(textureSize(DeferredLightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
    fx_Color0 = vec4(base * vTint * (0.35 + light), 1.0);
    return;
#endif
#ifndef FLAT
    float l = 0.35 + 0.65 * max(dot(normalize(vNormal), normalize(vec3(0.4, -0.5, 0.75))), 0.0);
    base *= l;
#endif
    fx_Color0 = vec4(base * vTint, 1.0);
  }
}

program VS = vertex(vsModel);
program PS = fragment(psModel);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
