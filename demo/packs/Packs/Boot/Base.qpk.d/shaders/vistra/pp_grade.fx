// Colour grading through the lookup volume: each texel of tex0 looks up its
// corrected colour in tex1, the 16-texel "#lut" volume.
param vec4 data = vec4(1.0, 1.0, 0.0, 0.0);
param texture2D tex0;
param texture3D tex1;

sampler2D Src { Texture = tex0; MinFilter = Point; MagFilter = Point;
                MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s0);
sampler3D Lut { Texture = tex1; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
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
    // Texel centres of a 16-texel side lie at (i + 0.5) / 16.
    vec3 at = c.rgb * (15.0 / 16.0) + 0.5 / 16.0;
    fx_Color0 = vec4(texture(Lut, at).rgb, c.a);
  }
  void psCopy() { fx_Color0 = texture(Src, vUV); }
}

program VS = vertex(vsQuad);

technique Main {
  pass grade { VertexProgram = VS; PixelProgram = fragment(psGrade);
               ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
  pass copy  { VertexProgram = VS; PixelProgram = fragment(psCopy);
               ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
}
