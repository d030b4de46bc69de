// The minimap. Passes 0 to 4 draw a minimap item: the unit square of the
// map (or the camera marker, in the same units) placed by scale_rot (sx, sy,
// cos, sin) and trans, the map's texture coordinates coming with the
// vertices. mask_map places the mask texture over the item's clip
// rectangle; a zero mask_map leaves the item unmasked. Pass 0 lights the
// baked terrain, pass 2 lays the object layer over it, pass 3 draws the
// camera's marker in its vertex colours, pass 4 the influence grid; pass 1
// is not used. Pass 5 draws markers into the object layer itself, world
// positions scaled by BuildObjsScale (map width, height).
param vec4 sky_col = vec4(0.5, 0.5, 0.5, 0.0);
param vec4 sun_col = vec4(0.5, 0.5, 0.5, 0.0);
param vec4 height_fog = vec4(0.0);
param vec4 sun_dir = vec4(0.0, 0.0, 1.0, 0.0);
param texture2D NormalMap;
param texture2D Terrain;
param texture2D Objects;
param vec4 mask_map = vec4(0.0);
param texture2D Mask;
param vec4 scale_rot = vec4(1.0, -1.0, 1.0, 0.0);
param vec4 trans = vec4(-1.0, 1.0, -1.0, 1.0);
param texture2D InfMap;
param texture2D InfPalette;
param float inf_scale = 1.0;
param vec4 BuildObjsScale = vec4(1.0, 1.0, 0.0, 0.0);
param bool ClipWater = false;

sampler2D TerrainSampler { Texture = Terrain; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler { Texture = NormalMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                          AddressU = Clamp; AddressV = Clamp; };
sampler2D ObjectsSampler { Texture = Objects; MinFilter = Point; MagFilter = Point; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; };
sampler2D MaskSampler { Texture = Mask; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                        AddressU = Clamp; AddressV = Clamp; };
sampler2D InfSampler { Texture = InfMap; MinFilter = Point; MagFilter = Point; MipFilter = None;
                       AddressU = Clamp; AddressV = Clamp; };
sampler2D PaletteSampler { Texture = InfPalette; MinFilter = Point; MagFilter = Point; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_COLOR0) in vec4 inColor;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  out vec2 vMaskUV;
  out float vMasked;
  out vec4 vColor;
  void vsItem()
  {
    float c = scale_rot.z, s = scale_rot.w;
    vec2 r = vec2(c * inPos.x + s * inPos.y, c * inPos.y - s * inPos.x);
    gl_Position = vec4(scale_rot.x * r.x + trans.x, scale_rot.y * r.y + trans.y, 0.0, 1.0);
    // The turned point within the item's rectangle, 0..1 with y down.
    vec2 unit = r + vec2(0.5 * (1.0 - c - s), 0.5 * (1.0 + s - c));
    vMaskUV = mask_map.xy + unit * mask_map.zw;
    vMasked = mask_map.z == 0.0 ? 0.0 : 1.0;
    vUV = inUV;
    vColor = inColor;
  }
  void vsLayer()
  {
    gl_Position = vec4(2.0 * inPos.x / BuildObjsScale.x - 1.0, 1.0 - 2.0 * inPos.y / BuildObjsScale.y, 0.0, 1.0);
    vUV = inUV;
    vMaskUV = vec2(0.0);
    vMasked = 0.0;
    vColor = inColor;
  }
}

glsl fragment {
  in vec2 vUV;
  in vec2 vMaskUV;
  in float vMasked;
  in vec4 vColor;
  // The item's mask, when it has one (the vertex stage read mask_map).
  float MaskAlpha()
  {
    return vMasked < 0.5 ? 1.0 : texture(MaskSampler, vMaskUV).a;
  }
  void psTerrain()
  {
    vec3 n = normalize(texture(NormalSampler, vUV).xyz * 2.0 - 1.0);
    float lit = max(dot(n, normalize(sun_dir.xyz)), 0.0);
    vec3 c = texture(TerrainSampler, vUV).rgb * (sky_col.rgb + sun_col.rgb * lit);
    fx_Color0 = vec4(c, MaskAlpha());
  }
  void psObjects()
  {
    vec4 o = texture(ObjectsSampler, vUV);
    fx_Color0 = vec4(o.rgb, o.a * MaskAlpha());
  }
  void psCamera() { fx_Color0 = vec4(vColor.rgb, vColor.a * MaskAlpha()); }
  void psInfluence()
  {
    vec4 c = texture(PaletteSampler, vec2(texture(InfSampler, vUV).r, 0.5));
    fx_Color0 = vec4(c.rgb, c.a * inf_scale * MaskAlpha());
  }
  void psMarker() { fx_Color0 = vColor; }
}

technique Minimap {
  pass Terrain { VertexProgram = vertex(vsItem); PixelProgram = fragment(psTerrain); CullMode = None;
                 ZEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
  pass Unused { VertexProgram = vertex(vsItem); PixelProgram = fragment(psTerrain); CullMode = None; ZEnable = false; }
  pass Objects { VertexProgram = vertex(vsItem); PixelProgram = fragment(psObjects); CullMode = None;
                 ZEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
  pass Camera { VertexProgram = vertex(vsItem); PixelProgram = fragment(psCamera); CullMode = None;
                ZEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
  pass Influence { VertexProgram = vertex(vsItem); PixelProgram = fragment(psInfluence); CullMode = None;
                   ZEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
  pass Markers { VertexProgram = vertex(vsLayer); PixelProgram = fragment(psMarker); CullMode = None;
                 ZEnable = false; }
}
