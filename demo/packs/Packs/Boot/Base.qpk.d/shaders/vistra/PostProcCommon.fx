// Full-screen passes of the post-processing chain: copy, fill with one colour,
// 4x4 down-sample, two-pass Gaussian blur. Positions in clip space.
param vec4 params = vec4(0.0);                // fill colour
param vec4 data   = vec4(0.0);                // target size in texels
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
  // The mean of the 4x4 source texels under one target texel, read at
  // their centres through the point sampler (texelFetch would bypass the
  // sampler's sRGB setting).
  void psDown4x()
  {
    vec2 texel = 1.0 / vec2(textureSize(Src, 0));
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        sum += texture(Src, vUV + (vec2(x, y) - 1.5) * texel);
    fx_Color0 = sum / 16.0;
  }
  // Five taps of a Gaussian along one axis, one texel apart; data holds the
  // target's size in texels (the source's own size until it is set).
  vec2 Texel()
  {
    vec2 size = vec2(textureSize(Src, 0));
    return 1.0 / mix(size, data.xy, greaterThan(data.xy, vec2(1.0)));
  }
  vec4 Gauss(vec2 step)
  {
    const float w[3] = float[3](0.375, 0.25, 0.0625);
    vec4 sum = texture(Src, vUV) * w[0];
    for (int i = 1; i < 3; ++i)
      sum += (texture(Src, vUV + step * float(i)) + texture(Src, vUV - step * float(i))) * w[i];
    return sum;
  }
  void psVGauss() { fx_Color0 = Gauss(vec2(0.0, Texel().y)); }
  void psHGauss() { fx_Color0 = Gauss(vec2(Texel().x, 0.0)); }
  // The exponential shadow map's blur: three taps a side along one axis,
  // data.xy the map's size.
  vec4 EsmBlur(vec2 step)
  {
    vec4 sum = texture(Src, vUV) * 0.25;
    sum += (texture(Src, vUV + step) + texture(Src, vUV - step)) * 0.25;
    sum += (texture(Src, vUV + 2.0 * step) + texture(Src, vUV - 2.0 * step)) * 0.125;
    return vec4(sum.rgb, 1.0);
  }
  void psVEsmBlur() { fx_Color0 = EsmBlur(vec2(0.0, 1.0 / max(data.y, 1.0))); }
  void psHEsmBlur() { fx_Color0 = EsmBlur(vec2(1.0 / max(data.x, 1.0), 0.0)); }
}

program VS = vertex(vsQuad);

technique Main {
  pass copy       { VertexProgram = VS; PixelProgram = fragment(psCopy);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass fill_color { VertexProgram = VS; PixelProgram = fragment(psFill);
                    ZEnable = true; ZFunc = <ZFunc>; ZWriteEnable = false;
                    CullMode = None; }
  pass down_4x    { VertexProgram = VS; PixelProgram = fragment(psDown4x);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass vgauss     { VertexProgram = VS; PixelProgram = fragment(psVGauss);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass hgauss     { VertexProgram = VS; PixelProgram = fragment(psHGauss);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass vesm_blur  { VertexProgram = VS; PixelProgram = fragment(psVEsmBlur);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass hesm_blur  { VertexProgram = VS; PixelProgram = fragment(psHEsmBlur);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
}
