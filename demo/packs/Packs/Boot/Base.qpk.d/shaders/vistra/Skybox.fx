// The sky cylinder (pass 0) and the sprites laid on its inside (pass 1).
// Positions are the sky's own 20-unit geometry, turned by matRot and seen
// through the camera without its translation. TexRemap is (start, width,
// cos, sin): the band scrolls by start and width in texture widths, the cap
// turns its coordinates about the centre by (cos, sin); sprites take their
// coordinates as they come. With YCOCG the textures hold (Co, Y, Cg).
param mat4 matViewNoTransProj;
param mat4 matRot;
param texture2D DiffuseMap;
param vec4 TexRemap = vec4(0.0, 1.0, 1.0, 0.0);
param vec4 SkyboxRemap = vec4(0.0, 0.0, 1.0, 1.0);
param vec4 diff_modulation = vec4(1.0);
param vec4 Params = vec4(0.0);

sampler2D SkySampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                       AddressU = Wrap; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsSky()
  {
    gl_Position = (vec4(inPos, 1.0) * matRot) * matViewNoTransProj;
    vec2 c = inUV - vec2(0.5);
    vec2 turned = vec2(c.x * TexRemap.z - c.y * TexRemap.w, c.x * TexRemap.w + c.y * TexRemap.z) + vec2(0.5);
    vUV = vec2(TexRemap.x + turned.x * TexRemap.y, turned.y);
  }
  void vsSprite()
  {
    gl_Position = (vec4(inPos, 1.0) * matRot) * matViewNoTransProj;
    vUV = inUV;
  }
}

glsl fragment {
  in vec2 vUV;
  vec4 SkyColour(vec2 uv)
  {
    vec4 c = texture(SkySampler, uv);
#ifdef YCOCG
    float co = c.r - 0.5, y = c.g, cg = c.b - 0.5;
    c.rgb = vec3(y + co - cg, y + cg, y - co - cg);
#endif
    return c;
  }
  void psSky() { fx_Color0 = SkyColour(vUV) * diff_modulation; }
}

technique Sky {
  pass Cylinder { VertexProgram = vertex(vsSky); PixelProgram = fragment(psSky); CullMode = None; }
  pass Sprites { VertexProgram = vertex(vsSprite); PixelProgram = fragment(psSky); CullMode = None; }
}
