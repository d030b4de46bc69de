// The UI layer's effect. Vertices arrive in clip space with y pointing down
// the screen (row 0 at -1), so y is negated here. Output: main texture *
// vertex colour, greyed by the vertex's desaturation amount, *
// the second texture sampled at its coordinates turned about their centre.
// Pass 0: runs and clamped second textures; 1: wrapped second textures;
// 2 and 3: movie frames from their Y, Cr, Cb (alpha) planes. Blending and
// the stencil of masks are left to the UI layer; culling is off because the
// quads' two triangles wind opposite ways.
param texture2D tex;
param texture2D tex2wrap;
param texture2D tex2clamp;
param texture2D tex_Y;
param texture2D tex_Cr;
param texture2D tex_Cb;

sampler2D MainSampler { Texture = tex; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                        AddressU = Clamp; AddressV = Clamp; };
sampler2D WrapSampler { Texture = tex2wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                        AddressU = Wrap; AddressV = Wrap; };
sampler2D ClampSampler { Texture = tex2clamp; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                         AddressU = Clamp; AddressV = Clamp; };
sampler2D YSampler { Texture = tex_Y; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                     AddressU = Clamp; AddressV = Clamp; };
sampler2D CrSampler { Texture = tex_Cr; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                      AddressU = Clamp; AddressV = Clamp; };
sampler2D CbSampler { Texture = tex_Cb; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                      AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV2;
  layout(location = SEM_TEXCOORD1) in vec3 inExtra;
  layout(location = SEM_COLOR0) in vec4 inColor;
  out vec2 vUV;
  out vec2 vUV2;
  out vec3 vExtra;
  out vec4 vColor;
  void vsUI()
  {
    gl_Position = vec4(inPos.x, -inPos.y, 0.0, 1.0);
    vUV = inPos.zw;
    vUV2 = inUV2;
    vExtra = inExtra;
    vColor = inColor;
  }
}

glsl fragment {
  in vec2 vUV;
  in vec2 vUV2;
  in vec3 vExtra;
  in vec4 vColor;
  // Second-texture coordinates turned by vExtra.y radians about (0.5, 0.5),
  // the aspect keeping the turn round in pixels.
  vec2 Turned(vec2 uv)
  {
    float s = sin(vExtra.y), c = cos(vExtra.y);
    vec2 d = uv - vec2(0.5);
    d.x *= vExtra.z;
    d = vec2(d.x * c - d.y * s, d.x * s + d.y * c);
    d.x /= vExtra.z;
    return d + vec2(0.5);
  }
  vec4 Desaturate(vec4 c)
  {
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    return vec4(mix(c.rgb, vec3(grey), vExtra.x), c.a);
  }
  vec4 MovieColour()
  {
    float y = texture(YSampler, vUV).r, cr = texture(CrSampler, vUV).r - 0.5, cb = texture(CbSampler, vUV).r - 0.5;
    return vec4(y + 1.402 * cr, y - 0.344 * cb - 0.714 * cr, y + 1.772 * cb, 1.0);
  }
  void psClamp() { fx_Color0 = Desaturate(texture(MainSampler, vUV) * vColor) * texture(ClampSampler, Turned(vUV2)); }
  void psWrap() { fx_Color0 = Desaturate(texture(MainSampler, vUV) * vColor) * texture(WrapSampler, Turned(vUV2)); }
  void psMovie() { fx_Color0 = Desaturate(MovieColour() * vColor); }
  void psMovieMasked() { fx_Color0 = Desaturate(MovieColour() * vColor) * texture(ClampSampler, Turned(vUV2)); }
}

program VS = vertex(vsUI);

technique Main {
  pass run    { VertexProgram = VS; PixelProgram = fragment(psClamp);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true;
                SrcBlend = SrcAlpha; }
  pass wrap   { VertexProgram = VS; PixelProgram = fragment(psWrap);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true;
                SrcBlend = SrcAlpha; }
  pass movie  { VertexProgram = VS; PixelProgram = fragment(psMovie);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true;
                SrcBlend = SrcAlpha; }
  pass movie2 { VertexProgram = VS; PixelProgram = fragment(psMovieMasked);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true;
                SrcBlend = SrcAlpha; }
}
