// A separable blur in two passes: five taps across, then five down, one
// source texel apart (TexParams0 holds the source's reciprocal size).
param vec4 TexParams0 = vec4(0.0);
param texture2D tex0;

sampler2D Src { Texture = tex0; MinFilter = Linear; MagFilter = Linear;
                MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s0);

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsQuad() { gl_Position = vec4(inPos, 1.0); vUV = inUV; }
}

glsl fragment {
  in vec2 vUV;
  vec4 Blur(vec2 step)
  {
    const float w[3] = float[3](0.375, 0.25, 0.0625);
    vec4 sum = texture(Src, vUV) * w[0];
    for (int i = 1; i < 3; ++i)
      sum += (texture(Src, vUV + step * float(i)) + texture(Src, vUV - step * float(i))) * w[i];
    return sum;
  }
  void psBlurH() { fx_Color0 = Blur(vec2(TexParams0.x, 0.0)); }
  void psBlurV() { fx_Color0 = Blur(vec2(0.0, TexParams0.y)); }
}

program VS = vertex(vsQuad);

technique Main {
  pass blur_h { VertexProgram = VS; PixelProgram = fragment(psBlurH);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
  pass blur_v { VertexProgram = VS; PixelProgram = fragment(psBlurV);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
}
