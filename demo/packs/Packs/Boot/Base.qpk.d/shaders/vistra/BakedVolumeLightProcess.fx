// Volume-light baking: each "downsample" quad halves the image (integer
// halving, at least one texel) and keeps its mean exactly, so a chain of
// them ends in one texel holding the average of the view. "checker" marks a
// target with a grid to see the chain at work. Positions in clip space.
param vec4 SourceResolution = vec4(1.0);      // the source target's width, height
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
  // The target texel covers scale = source / target source texels per axis
  // (2 up to 3 with odd sides); every source texel under it counts by the
  // share of it inside the footprint, so odd sides lose nothing at the edge.
  void psDownsample()
  {
    vec2 src = max(SourceResolution.xy, vec2(1.0));
    vec2 dst = max(floor(src * 0.5), vec2(1.0));
    vec2 scale = src / dst;
    vec2 lo = floor(vUV * dst) * scale;
    vec2 hi = lo + scale;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
      float y = floor(lo.y) + float(j);
      float wy = min(hi.y, y + 1.0) - max(lo.y, y);
      if (wy <= 0.0)
        continue;
      for (int i = 0; i < 4; ++i) {
        float x = floor(lo.x) + float(i);
        float wx = min(hi.x, x + 1.0) - max(lo.x, x);
        if (wx > 0.0)
          sum += texture(Src, (vec2(x, y) + 0.5) / src) * (wx * wy);
      }
    }
    fx_Color0 = sum / (scale.x * scale.y);
  }
  // Eight squares a side, magenta and dark grey.
  void psChecker()
  {
    ivec2 c = ivec2(floor(vUV * 8.0));
    fx_Color0 = ((c.x + c.y) & 1) == 0 ? vec4(1.0, 0.0, 1.0, 1.0) : vec4(0.25, 0.25, 0.25, 1.0);
  }
}

program VS = vertex(vsQuad);

technique Main {
  pass downsample { VertexProgram = VS; PixelProgram = fragment(psDownsample);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
  pass checker    { VertexProgram = VS; PixelProgram = fragment(psChecker);
                    ZEnable = false; ZWriteEnable = false; CullMode = None;
                    AlphaBlendEnable = false; }
}
