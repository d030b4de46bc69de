// The vertices of the material-kind mesh effects (meshshader.fx, dl_mesh.fx,
// dl_meshshadow.fx, dl_decal.fx, grass.fx), decoded by MeshVertex into the
// world position, normal, texture coordinates and tint of one vertex.
//
// With a V<format> define the vertices are a model mesh's packed ones:
// positions short4 decoded with UnpackCoef (centre x, y, z and step),
// texture coordinates in 1/4000 in TEXCOORD0, the normal packed as a colour
// (N formats) or rebuilt from the tangent and binormal colours (TS formats,
// the tangent's alpha holding the frame's handedness), bone indices (already
// three times the bone's) and weights for the SKIN formats. With ROAD they
// are road pieces as road.fx reads them (centimetres, texture coordinates in
// thousandths, the along and across directions as colours). Otherwise they
// are plain: a position (decoded with UnpackCoef when its step is set), a
// normal and texture coordinates as floats.
// With MAX_INST the objects of one draw take their world rows (the
// transposed 4x3 world matrix) and their tint by instance index from World
// and ColorModifier; the index comes in TEXCOORD7 for model meshes and in
// BLENDINDICES0 for plain ones.
#ifndef MESH_FXH
#define MESH_FXH

#if defined(VSKINNUVS) || defined(VSKINNUV2) || defined(VSKINTSUVS) || defined(VSKINTSUV2) || defined(VDSKIN) || defined(VFSKIN)
#define MESH_SKIN 1
#endif
#if defined(VTSUVS) || defined(VTSUV2) || defined(VTSUV2S) || defined(VTSUV3S) || defined(VSKINTSUVS) || defined(VSKINTSUV2)
#define MESH_TANGENTS 1
#endif
#if defined(VNUV) || defined(VNUVS) || defined(VNUV2S) || defined(VSKINNUVS) || defined(VSKINNUV2)
#define MESH_NORMAL 1
#endif
#if defined(MESH_TANGENTS) || defined(MESH_NORMAL) || defined(VDPOS) || defined(VDPOSUV) || defined(VDSKIN)
#define MESH_PACKED 1
#endif
#if defined(MESH_PACKED) && !defined(VDPOS) && !defined(VDSKIN)
#define MESH_UV 1
#endif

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
#ifdef MESH_SKIN
param vec4 Skeleton[216];
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
#if defined(ROAD) && !defined(MESH_PACKED)
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  layout(location = SEM_COLOR0) in vec4 inAlong;
  layout(location = SEM_COLOR1) in vec4 inAcross;
#elif defined(MESH_PACKED)
#ifdef MESH_UV
  layout(location = SEM_TEXCOORD0) in vec4 inUV;
#endif
#ifdef MESH_NORMAL
  layout(location = SEM_COLOR0) in vec4 inNormal;
#endif
#ifdef MESH_TANGENTS
  layout(location = SEM_COLOR0) in vec4 inTangent;
  layout(location = SEM_COLOR1) in vec4 inBinormal;
#endif
#ifdef MESH_SKIN
  layout(location = SEM_BLENDINDICES0) in vec4 inBones;
  layout(location = SEM_BLENDWEIGHT0) in vec4 inWeights;
#endif
#ifdef MAX_INST
  layout(location = SEM_TEXCOORD7) in vec2 inInstance;
#endif
#else
  layout(location = SEM_NORMAL0) in vec3 inNormal;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
#ifdef MAX_INST
  layout(location = SEM_BLENDINDICES0) in vec2 inInstance;
#endif
#endif

  // A unit vector packed into a colour's bytes (scale 127, bias 127; the
  // TSUV2 format packs with 110 and 128).
  vec3 Unpacked(vec4 c)
  {
#ifdef VTSUV2
    return (c.xyz * 255.0 - 128.0) / 110.0;
#else
    return (c.xyz * 255.0 - 127.0) / 127.0;
#endif
  }
#ifdef MESH_SKIN
  vec3 Skinned(vec4 p, int b) { return vec3(dot(p, Skeleton[b]), dot(p, Skeleton[b + 1]), dot(p, Skeleton[b + 2])); }
#endif

  // Set by MeshVertex: the vertex's position in the mesh and where the
  // mesh's origin lies in the world.
  vec3 g_MeshLocal;
  vec3 g_MeshOrigin;

  // The vertex in world space: its position (w = 1), normal, texture
  // coordinates and tint (rgb) with the object's fade (a).
  vec4 MeshVertex(out vec3 normal, out vec2 uv, out vec4 tint)
  {
    uv = vec2(0.0);
    normal = vec3(0.0, 0.0, 1.0);
#if defined(ROAD) && !defined(MESH_PACKED)
    vec4 p = vec4(inPos.xyz, 1.0);
    uv = inUV / 1000.0;
    normal = cross(inAcross.rgb * 2.0 - 1.0, inAlong.rgb * 2.0 - 1.0);
    normal = normal.z < 0.0 ? -normal : normal;
#elif defined(MESH_PACKED)
    vec4 p = vec4(inPos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
#ifdef MESH_UV
    uv = inUV.xy / 4000.0;
#endif
#ifdef MESH_NORMAL
    normal = Unpacked(inNormal);
#endif
#ifdef MESH_TANGENTS
    normal = cross(Unpacked(inTangent), Unpacked(inBinormal)) * (inTangent.w > 0.5 ? 1.0 : -1.0);
#endif
#ifdef MESH_SKIN
    ivec4 b = ivec4(inBones * 255.0 + 0.5);
    vec3 s = vec3(0.0), sn = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
      s += inWeights[k] * Skinned(p, b[k]);
      sn += inWeights[k] * Skinned(vec4(normal, 0.0), b[k]);
    }
    p = vec4(s, 1.0);
    normal = sn;
#endif
#else
    vec4 p = vec4(UnpackCoef.w != 0.0 ? inPos.xyz * UnpackCoef.w + UnpackCoef.xyz : inPos.xyz, 1.0);
    normal = inNormal;
    uv = inUV;
#endif
    g_MeshLocal = p.xyz;
#ifdef MAX_INST
    int i = int(inInstance.x);
    vec4 w = vec4(dot(p, World[i * 3]), dot(p, World[i * 3 + 1]), dot(p, World[i * 3 + 2]), 1.0);
    g_MeshOrigin = vec3(World[i * 3].w, World[i * 3 + 1].w, World[i * 3 + 2].w);
    vec4 n4 = vec4(normal, 0.0);
    normal = vec3(dot(n4, World[i * 3]), dot(n4, World[i * 3 + 1]), dot(n4, World[i * 3 + 2]));
    tint = ColorModifier[i];
#else
    vec4 w = p * World;
    g_MeshOrigin = (vec4(0.0, 0.0, 0.0, 1.0) * World).xyz;
    normal = (vec4(normal, 0.0) * World).xyz;
    tint = ColorModifier;
#endif
    return w;
  }

  // Clip position of a world position; road pieces are nudged toward the
  // eye so they stay in front of the ground they follow.
  vec4 MeshClip(vec4 world)
  {
    vec4 c = world * ViewProjection;
#ifdef ROAD
    c.z -= 0.0002 * c.w;
#endif
    return c;
  }
}

#if defined(BBLEND) || defined(BADD) || defined(BADDLIGHT) || defined(BPREMUL)
#define MESH_BLENDED 1
#endif
#ifdef DIFFUSEMAP
param texture2D DiffuseMap;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
#endif

glsl fragment {
  // The material's colour at uv, tinted: its diffuse map through the
  // remap (the texture's region and the material's transform), or a plain
  // light grey without one; the alpha carries the object's fade.
  // Alpha-tested materials that do not blend drop their cut-out texels.
  vec4 MeshAlbedo(vec2 uv, vec4 tint)
  {
#ifdef DIFFUSEMAP
    vec4 c = texture(DiffuseSampler, DiffuseRemap.xy + uv * DiffuseRemap.zw);
#else
    vec4 c = vec4(0.75, 0.75, 0.72, 1.0);
#endif
#if defined(ALPHATEST) && defined(DIFFUSEMAP) && !defined(MESH_BLENDED)
    if (c.a < 0.5)
      discard;
#endif
    return vec4(c.rgb * tint.rgb, c.a * tint.a);
  }
}

#endif
