// Packed grass drawn instanced: the class's mesh in stream 0 (positions as
// short4 decoded with Unpack: centre x, y, z and step), the instance in
// texture coordinates 6 and 7 of stream 1, read as colours: 6 = (x, y,
// height, up x) / 255, 7 = (red, green, blue, up y) / 255. An instance
// stands at WorldOffset + WorldScale * (x, y, height) in metres, its local z
// turned onto the up vector, tinted by its colour (100 = unchanged). A
// removed instance (colour black, up y 0) is dropped. GrassFade maps the
// squared camera distance to a size: with a fade start nearer than its end
// the tufts shrink away between the two; a start at or past the end (the
// defaults, 100 and 80 m) means no fade before the cut-off. GrassWind is
// the frame's grass wind: its first two values push the tips along the
// wind, the last two across it, each tuft by its own share, so a meadow
// does not sway in step; the root stays put and the push grows with height.
// Under deferred lighting grass is drawn in two kinds: PASS_DEFER writes the
// G-buffer (the tuft's up vector as its normal and, with DS, its colour into
// the second target); PASS_SHADE (DL) draws the colour lit by an ambient and
// the light buffer (exp2(-light) with EXPLIGHT). With DIFFUSEMAP the class's
// material textures the blades: its diffuse map (texture coordinates in
// 1/4000 in TEXCOORD0, through DiffuseRemap) scales the tuft's colour
// (mid grey keeps it) and texels of alpha below one half are cut out.
param mat4 ViewProjection column_major;
param vec4 EyePosWorld;
param vec4 WorldScale;
param vec4 WorldOffset;
param vec4 Unpack;
param vec4 GrassFade;
param vec4 GrassWind;
#ifdef DIFFUSEMAP
param texture2D DiffuseMap;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_TEXCOORD6) in vec4 inPlace;
  layout(location = SEM_TEXCOORD7) in vec4 inTint;
#ifdef DIFFUSEMAP
  layout(location = SEM_TEXCOORD0) in vec4 inUV;
  out vec2 vUV;
#endif
  out vec3 vColor;
  out vec3 vUp;
  void vsGrass()
  {
    vUp = vec3(0.0, 0.0, 1.0);
#ifdef DIFFUSEMAP
    vUV = DiffuseRemap.xy + inUV.xy / 4000.0 * DiffuseRemap.zw;
#endif
    if (inTint == vec4(0.0)) {
      gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
      vColor = vec3(0.0);
      return;
    }
    vec3 local = inPos.xyz * Unpack.w + Unpack.xyz;
    vec2 h = vec2(inPlace.w, inTint.w) * 2.0 - 1.0;
    vec3 up = vec3(h, sqrt(max(1.0 - dot(h, h), 0.0)));
    vec3 side = normalize(vec3(up.z, 0.0, -up.x));
    vec3 fwd = cross(up, side);
    vec3 root = WorldOffset.xyz + WorldScale.xyz * inPlace.xyz;
    float d2 = dot(root - EyePosWorld.xyz, root - EyePosWorld.xyz);
    float size = GrassFade.x < 0.0 ? clamp(GrassFade.x * d2 + GrassFade.y, 0.0, 1.0) : 1.0;
    vec3 world = root + size * (local.x * side + local.y * fwd + local.z * up);
    float share = fract(dot(inPlace.xy, vec2(12.9898, 78.233)) * 43.758) * 2.0 - 1.0;
    world.xy += (GrassWind.xy + share * GrassWind.zw) * (size * max(local.z, 0.0));
    float shade = 0.55 + 0.45 * clamp(local.z / 0.6, 0.0, 1.0);
    vColor = vec3(0.30, 0.52, 0.16) * shade * inTint.rgb * (255.0 / 100.0);
    vUp = up;
    gl_Position = vec4(world, 1.0) * ViewProjection;
  }
}

#ifdef PASS_SHADE
param texture2D DeferredLight;
sampler2D DeferredLightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                                 MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl fragment {
  in vec3 vColor;
  in vec3 vUp;
#ifdef DIFFUSEMAP
  in vec2 vUV;
#endif
  void psGrass()
  {
    vec3 color = vColor;
#ifdef DIFFUSEMAP
    vec4 texel = texture(DiffuseSampler, vUV);
    if (texel.a < 0.5)
      discard;
    color *= texel.rgb * 2.0;
#endif
#if defined(PASS_DEFER)
    fx_Color0 = vec4(normalize(vUp) * 0.5 + 0.5, 1.0);
#ifdef DS
    fx_Color1 = vec4(color, 1.0);
#endif
#elif defined(PASS_SHADE)
    vec3 light = texture(DeferredLightSampler, gl_FragCoord.xy / vec2(textureSize(DeferredLightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
    fx_Color0 = vec4(color * (0.35 + light), 1.0);
#else
    fx_Color0 = vec4(color, 1.0);
#endif
  }
}

program VS = vertex(vsGrass);
program PS = fragment(psGrass);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
