// Extra passes over the terrain's patches. With RENDER_INFLUENCE the
// influence grid is laid over the drawn ground: the grid's byte at the
// vertex's place (TexRemap: the patch's corner in the grid and the grid
// texels per metre) picks a colour from the palette, an optional pattern
// shades it, and off water mode (WaterHeight not negative) ground under
// the block's water level stays bare; in water mode the overlay floats on
// the water at -WaterHeight. BAKED draws base patches (height in stream 1's
// colour, as terrain.fx), LOD draws LOD patches (height in z). Without
// either define the pass only writes depth (the terrain's shadow patches:
// ViewProjection is then the light's, the colour the depth, or
// exp(EsmFactor x depth) with ESM).
param mat4 ViewProjection column_major;
param mat4 World;
param vec4 TexRemap;
param float WaterHeight;
param texture2D GridTexture;
param texture2D PaletteTexture;
param texture2D PatternTexture;
param texture2D TerrainNormal;
param float EsmFactor = 80.0;

// The grid's filters are the drawing code's: point or linear by the overlay's flag.
sampler2D GridSampler { Texture = GridTexture; MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s0);
sampler2D PaletteSampler { Texture = PaletteTexture; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                           AddressU = Clamp; AddressV = Clamp; } @register(s1);
sampler2D PatternSampler { Texture = PatternTexture; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; } @register(s2);

glsl vertex {
#ifdef LOD
  layout(location = SEM_POSITION0) in vec3 inPos;
#else
  layout(location = SEM_POSITION0) in vec2 inPos;
  layout(location = SEM_COLOR0) in vec4 inHeight;
#endif
  out vec2 vLocal;
  out float vHeight;
  out float vWater; // WaterHeight: a uniform is read by one stage only
  void vsMisc()
  {
#ifdef LOD
    vec4 p = vec4(inPos, 1.0);
#else
    float h = floor(inHeight.b * 255.0 + 0.5) * 256.0 + floor(inHeight.a * 255.0 + 0.5);
    vec4 p = vec4(inPos, h / 255.0, 1.0);
#endif
    vec4 w = p * World;
    vLocal = p.xy;
    vHeight = w.z;
#ifdef RENDER_INFLUENCE
    vWater = WaterHeight;
    if (WaterHeight < 0.0)
      w.z = max(w.z, -WaterHeight);
#else
    vWater = 0.0;
#endif
    gl_Position = w * ViewProjection;
  }
}

glsl fragment {
  in vec2 vLocal;
  in float vHeight;
  in float vWater;
  void psMisc()
  {
#ifdef RENDER_INFLUENCE
    if (vWater >= 0.0 && vHeight < vWater)
      discard;
    vec2 uv = TexRemap.xy + vLocal * TexRemap.zw;
    float value = texture(GridSampler, uv).r;
    vec4 colour = texture(PaletteSampler, vec2(value, 0.5));
    float pattern = texture(PatternSampler, vLocal * 0.125).r;
    fx_Color0 = vec4(colour.rgb * (0.8 + 0.2 * pattern), colour.a * 0.6);
#elif defined(ESM)
    fx_Color0 = vec4(vec3(exp(EsmFactor * gl_FragCoord.z)), 1.0);
#else
    fx_Color0 = vec4(vec3(gl_FragCoord.z), 1.0);
#endif
  }
}

program VS = vertex(vsMisc);
program PS = fragment(psMisc);
technique T {
#if defined(RENDER_INFLUENCE) || defined(BAKED) || defined(LOD)
  pass P { VertexProgram = VS; PixelProgram = PS; ZEnable = true; ZWriteEnable = false; CullMode = None;
           AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
#else
  pass P { VertexProgram = VS; PixelProgram = PS; ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual;
           AlphaBlendEnable = false; }
#endif
}
