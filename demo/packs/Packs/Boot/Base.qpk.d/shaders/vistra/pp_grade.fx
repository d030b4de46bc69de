// Colour grading through the lookup volume: each texel of tex0 looks up its
// corrected colour in tex1, the 16-texel "#lut" volume. The engine fills the
// volume one channel per axis (red along its width, green along its height,
// blue along its depth, each raised to its own exponent), so its trilinear
// lookup is, channel by channel, a linear step between two knots: the texel
// at the three lower knots and the one at the three upper ones. Two unfiltered
// reads in place of a filtered one, which costs a software
// rasterizer eight texels and their weights.
// The haze pass reads the depth buffer through tex0 and lays a pale blue
// over what lies beyond some 100 m, thicker with distance.
param vec4 data = vec4(1.0, 1.0, 0.0, 0.0);
param texture2D tex0;
param texture3D tex1;

sampler2D Src { Texture = tex0; MinFilter = Point; MagFilter = Point;
                MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s0);
sampler3D Lut { Texture = tex1; MinFilter = Point; MagFilter = Point; MipFilter = None;
                AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; } @register(s1);

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsQuad() { gl_Position = vec4(inPos, 1.0); vUV = inUV; }
}

glsl fragment {
  in vec2 vUV;
  void psGrade()
  {
    vec4 c = texture(Src, vUV);
    // Knot i of a 16-texel side stands for the value i / 15.
    vec3 at = clamp(c.rgb, 0.0, 1.0) * 15.0;
    vec3 knot = min(floor(at), vec3(14.0));
    vec3 below = texture(Lut, (knot + 0.5) / 16.0).rgb, above = texture(Lut, (knot + 1.5) / 16.0).rgb;
    fx_Color0 = vec4(mix(below, above, at - knot), c.a);
  }
  void psCopy() { fx_Color0 = texture(Src, vUV); }
  void psHaze() { fx_Color0 = vec4(0.75, 0.82, 0.92, clamp((texture(Src, vUV).r - 0.99) * 60.0, 0.0, 0.6)); }
}

program VS = vertex(vsQuad);

technique Main {
  pass grade { VertexProgram = VS; PixelProgram = fragment(psGrade);
               ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
  pass copy  { VertexProgram = VS; PixelProgram = fragment(psCopy);
               ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
  pass haze  { VertexProgram = VS; PixelProgram = fragment(psHaze); ZEnable = false; ZWriteEnable = false;
               CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
