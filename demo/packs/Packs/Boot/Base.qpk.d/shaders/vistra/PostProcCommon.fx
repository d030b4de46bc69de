// Full-screen passes shared by the post-processing chain: a plain copy and a
// fill with one colour. Positions come in clip space, texture coordinates as given.
param vec4 params = vec4(0.0);                // fill colour
param vec4 data   = vec4(1.0, 1.0, 0.0, 0.0); // blur width
param int  ZFunc  = 4;                        // LESSEQUAL
param texture2D tex0;

sampler2D Src { Texture = tex0; MinFilter = Point; MagFilter = Point;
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
  void psFill() { fx_Color0 = params; }
}

program VS = vertex(vsQuad);

technique Main {
  pass copy       { VertexProgram = VS; PixelProgram = fragment(psCopy);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass fill_color { VertexProgram = VS; PixelProgram = fragment(psFill);
                    ZEnable = true; ZFunc = <ZFunc>; ZWriteEnable = false;
                    CullMode = None; }
}
