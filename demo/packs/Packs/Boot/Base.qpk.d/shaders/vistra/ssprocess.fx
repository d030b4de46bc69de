// Accumulated screenshots (motion blur and antialiasing by averaging frames).
// Pass 0 writes the first frame into the 16-bit float sum, pass 1 adds each
// further frame to it, pass 2 scales the sum by Factor (1 / frame count) into
// the 8-bit result.
param texture2D Tex;
param float Factor = 1.0;

sampler2D Src { Texture = Tex; MinFilter = Point; MagFilter = Point;
                MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s0);

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsQuad() { gl_Position = vec4(inPos, 1.0); vUV = inUV; }
}

glsl fragment {
  in vec2 vUV;
  void psCopy() { fx_Color0 = texture(Src, vUV); }
  void psScale() { fx_Color0 = texture(Src, vUV) * Factor; }
}

program VS = vertex(vsQuad);

technique Main {
  pass first  { VertexProgram = VS; PixelProgram = fragment(psCopy);
                ZEnable = false; ZWriteEnable = false; CullMode = None;
                AlphaBlendEnable = false; }
  pass add    { VertexProgram = VS; PixelProgram = fragment(psCopy);
                ZEnable = false; ZWriteEnable = false; CullMode = None;
                AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; BlendOp = Add; }
  pass result { VertexProgram = VS; PixelProgram = fragment(psScale);
                ZEnable = false; ZWriteEnable = false; CullMode = None;
                AlphaBlendEnable = false; }
}
