// Baking the splatted terrain: one unit quad per patch and layer, placed in
// the 256-texel bake target by PatchMapping (x offset, y offset, x scale,
// y scale, in clip units). The first pass lays the base layer down opaque;
// the second blends each further layer over it by the green channel of its
// splat mask (SplatMapping: tile origin and size in the atlas). A layer's
// texture coordinates are (DiffTransX, DiffTransY) applied to (x, y, 0, 1)
// of the quad corner.
param vec4 PatchMapping;
param vec4 SplatMapping;
param vec4 DiffTransX;
param vec4 DiffTransY;
param texture2D DiffuseMap;
param texture2D SplatMap;

sampler2D BakeDiffuse { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                        AddressU = Wrap; AddressV = Wrap; };
sampler2D BakeSplat { Texture = SplatMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                      AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec2 inPos;
  out vec2 vDiffuse;
  out vec2 vMask;
  void vsBake()
  {
    vec4 corner = vec4(inPos, 0.0, 1.0);
    vDiffuse = vec2(dot(corner, DiffTransX), dot(corner, DiffTransY));
    vMask = SplatMapping.xy + inPos * SplatMapping.zw;
    gl_Position = vec4(PatchMapping.xy + inPos * PatchMapping.zw, 0.5, 1.0);
  }
}

glsl fragment {
  in vec2 vDiffuse;
  in vec2 vMask;
  void psBase() { fx_Color0 = vec4(texture(BakeDiffuse, vDiffuse).rgb, 1.0); }
  void psLayer() { fx_Color0 = vec4(texture(BakeDiffuse, vDiffuse).rgb, texture(BakeSplat, vMask).g); }
}

program VS = vertex(vsBake);

technique Bake {
  pass base  { VertexProgram = VS; PixelProgram = fragment(psBase);
               ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
  pass layer { VertexProgram = VS; PixelProgram = fragment(psLayer);
               ZEnable = false; ZWriteEnable = false; CullMode = None;
               AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
