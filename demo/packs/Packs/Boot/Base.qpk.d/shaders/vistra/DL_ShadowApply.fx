// Forward frames: the drawn scene darkened where the sun's shadow mask
// holds shadow (0 in the mask keeps 55 % of the colour).
param texture2D Whitebuffer;
sampler2D MaskSampler { Texture = Whitebuffer; MinFilter = Point; MagFilter = Point;
                        MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  void vsQuad() { gl_Position = vec4(inPos.xy, 0.0, 1.0); }
}

glsl fragment {
  void psDarken()
  {
    float lit = texture(MaskSampler, gl_FragCoord.xy / vec2(textureSize(MaskSampler, 0))).r;
    fx_Color0 = vec4(vec3(mix(0.55, 1.0, lit)), 1.0);
  }
}

technique T {
  pass P0 { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psDarken);
            ZEnable = false; ZWriteEnable = false; CullMode = None; ColorWriteEnable = 7; StencilEnable = false;
            AlphaBlendEnable = true; SrcBlend = Zero; DestBlend = SrcColor; }
}
