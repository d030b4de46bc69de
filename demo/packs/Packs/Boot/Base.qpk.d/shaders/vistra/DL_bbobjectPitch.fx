// Far objects as camera-facing quads from the billboard atlas, one draw per
// billboard patch. Per vertex (stream 0):
//   POSITION0  (x, y) from the patch corner and z, in 5-unit steps; w: the
//              fade start in metres
//   TEXCOORD0  the corner's offset in world units, (-r or +r, -r or +r)
//   TEXCOORD1  atlas u, v of the slot's first sprite in 1/256; fade band
//              in metres, low and high byte
//   TEXCOORD2  the object's colour modifier (100 of 255 = unchanged)
// PatchOffset is the patch's minimum corner in world units. The quad turns
// about the view direction so that it faces the eye; the row's sprite is the
// one drawn nearest the eye's pitch (0.2244 radians apart, level to
// overhead). The quad fades in from the fade start over the band, by a
// screen-door pattern so that no sorting is needed.
// Passes: 0 deferred with the normal atlas, 1 deferred colour only, 2 shadow.
// In the shadow pass ViewProjection is the light's and the quad faces the
// light instead, so the map holds the object's outline as the light sees it
// (sprite of the light's pitch); it still fades in by the distance to the
// eye, so that the shadow appears where the billboard does. The colour holds
// the depth, or exp(EsmFactor x depth) with ESM.
#ifndef BILLBOARDS_ATLAS_WIDTH
#define BILLBOARDS_ATLAS_WIDTH 2048
#endif
#ifndef BILLBOARDS_SPRITE_WIDTH
#define BILLBOARDS_SPRITE_WIDTH 128
#endif

param mat4 ViewProjection column_major;
param vec4 EyePosWorld;
param vec4 SunDirWorld = vec4(0.0, 0.0, -1.0, 0.0);
param vec4 SunColor = vec4(1.0, 1.0, 1.0, 1.0);
param vec4 SkyColor = vec4(0.5, 0.5, 0.5, 1.0);
param vec4 PatchOffset;
param texture2D DiffuseMap;
param texture2D NormalMap;
#ifdef ESM
param float EsmFactor = 80.0;
#endif

// Point sampling: the atlas keeps a colour of its own (blue, green or red,
// alpha 0) around each sprite, which a filtered read would blend into the
// sprite's edge texels that pass the alpha test.
sampler2D Diffuse { Texture = DiffuseMap; MinFilter = Point; MagFilter = Point;
                    MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D Normals { Texture = NormalMap; MinFilter = Point; MagFilter = Point;
                    MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_TEXCOORD0) in vec4 inCorner;
  layout(location = SEM_TEXCOORD1) in vec4 inAtlas;
  layout(location = SEM_TEXCOORD2) in vec4 inColour;
  out vec2 vUV;
  out vec3 vTint;
  out vec3 vRight;
  out vec3 vUp;
  out vec3 vBack;
  out float vFade;
  // The quad around centre (metres) facing along d, the unit direction from
  // the viewer into the scene; the row's sprite for d's pitch.
  void Place(vec3 centre, vec3 d)
  {
    vec2 horiz = length(d.xy) > 1e-4 ? normalize(d.xy) : vec2(0.0, 1.0);
    // Sprites were drawn looking along +y with the object's -x to the right.
    vec3 right = vec3(-horiz.y, horiz.x, 0.0);
    vec3 up = cross(d, right);
    float pitch = asin(clamp(-d.z, 0.0, 1.0));
    float sprite = clamp(floor(pitch / 0.2244 + 0.5), 0.0, 7.0);
    vec3 world = centre + (inCorner.x * right + inCorner.y * up) * 0.01;
    gl_Position = vec4(world, 1.0) * ViewProjection;
    vUV = inAtlas.xy / 256.0 + vec2(sprite * float(BILLBOARDS_SPRITE_WIDTH) / float(BILLBOARDS_ATLAS_WIDTH), 0.0);
    vTint = inColour.rgb * (255.0 / 100.0);
    vRight = right;
    vUp = up;
    vBack = -d;
  }
  // Metres: the render side keeps world units / 100.
  vec3 Centre() { return vec3(PatchOffset.xy + inPos.xy * 5.0, inPos.z * 5.0) * 0.01; }
  float Fade(float dist)
  {
    float band = inAtlas.z + inAtlas.w * 256.0;
    return clamp((dist - inPos.w) / max(band, 1.0), 0.0, 1.0);
  }
  void vsBillboard()
  {
    vec3 centre = Centre();
    vec3 look = centre - EyePosWorld.xyz;
    float dist = length(look);
    Place(centre, dist > 0.0 ? look / dist : vec3(0.0, 1.0, 0.0));
    vFade = Fade(dist);
  }
  // The light looks along the world direction that moves no point across
  // its map: the one at right angles to the x and y columns of its
  // view-projection, turned to where its depth grows.
  void vsBillboardShadow()
  {
    vec3 centre = Centre();
    vec3 d = cross(ViewProjection[0].xyz, ViewProjection[1].xyz);
    d = length(d) > 0.0 ? normalize(d) : vec3(0.0, 0.0, -1.0);
    if (dot(d, ViewProjection[2].xyz) < 0.0)
      d = -d;
    Place(centre, d);
    vFade = Fade(length(centre - EyePosWorld.xyz));
  }
}

glsl fragment {
  in vec2 vUV;
  in vec3 vTint;
  in vec3 vRight;
  in vec3 vUp;
  in vec3 vBack;
  in float vFade;
  // An ordered 2 x 2 threshold: a quarter of the pixels more per quarter faded in.
  bool Hidden(float alpha)
  {
    vec2 p = mod(floor(gl_FragCoord.xy), 2.0);
    float threshold = (p.x * 2.0 + p.y) * 0.25 + 0.125;
    return alpha < 0.5 || vFade <= threshold;
  }
  void psLit()
  {
    vec4 c = texture(Diffuse, vUV);
    if (Hidden(c.a))
      discard;
    vec3 n = texture(Normals, vUV).xyz * 2.0 - 1.0;
    vec3 world = normalize(n.x * vRight + n.y * vUp + n.z * vBack);
    float sun = max(dot(world, -SunDirWorld.xyz), 0.0);
    fx_Color0 = vec4(c.rgb * vTint * (SkyColor.rgb + SunColor.rgb * sun), 1.0);
  }
  void psColour()
  {
    vec4 c = texture(Diffuse, vUV);
    if (Hidden(c.a))
      discard;
    fx_Color0 = vec4(c.rgb * vTint, 1.0);
  }
  void psShadow()
  {
    if (Hidden(texture(Diffuse, vUV).a))
      discard;
#ifdef ESM
    fx_Color0 = vec4(vec3(exp(EsmFactor * gl_FragCoord.z)), 1.0);
#else
    fx_Color0 = vec4(vec3(gl_FragCoord.z), 1.0);
#endif
  }
}

program VS = vertex(vsBillboard);

technique Billboards {
  pass P0 { VertexProgram = VS; PixelProgram = fragment(psLit);
            ZEnable = true; ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
  pass P1 { VertexProgram = VS; PixelProgram = fragment(psColour);
            ZEnable = true; ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
  pass P2 { VertexProgram = vertex(vsBillboardShadow); PixelProgram = fragment(psShadow);
            ZEnable = true; ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
}
