// The scene composed with the light buffer: every pixel of the already drawn
// scene is scaled by one plus the light the buffer holds (stored as
// exp2(-light)). The blend adds the scene times the light to the scene, so
// the pass writes the light alone.
param texture2D DeferredLight;
param vec4 CloudsParams = vec4(0.001, 0.0, 0.0, 1.0);

sampler2D LightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  void vsScreen() { gl_Position = vec4(inPos.xy, 0.0, 1.0); }
}

glsl fragment {
  void psShade()
  {
    vec3 light = vec3(0.0);
#ifdef DEFERRED_LIGHTING
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(LightSampler, 0));
    light = -log2(max(texture(LightSampler, uv).rgb, vec3(1.0 / 4096.0)));
#endif
    fx_Color0 = vec4(light, 1.0);
  }
}

technique Shade {
  pass P0 { VertexProgram = vertex(vsScreen); PixelProgram = fragment(psShade);
            ZEnable = false; ZWriteEnable = false; CullMode = None;
            AlphaBlendEnable = true; SrcBlend = DestColor; DestBlend = One; }
}
