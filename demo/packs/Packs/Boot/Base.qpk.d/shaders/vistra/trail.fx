// Trail ribbons. A vertex holds its world position (metres) and two 1/2048
// steps: u, its sample's row in the ring, and v, its place across the
// ribbon. Params.x is the newest row's u and Params.y turns a distance in u
// into the share of the trail's length (0 at the newest sample, 0.8 at the
// oldest). The texture runs along the ribbon from head to tail and the
// ribbon fades out toward its tail. Blending is the op's render state.
param mat4 WorldViewProjection;
param vec4 Params = vec4(0.0);
param float Opacity = 1.0;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
param texture2D DiffuseMap;

sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear;
                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inTex;
  out vec2 vUV;
  out float vAge;
  void vsTrail()
  {
    gl_Position = vec4(inPos.xyz, 1.0) * WorldViewProjection;
    // Rows past the newest one wrapped round the ring.
    float d = Params.x - inTex.x / 2048.0;
    if (d < 0.0)
      d += 1.0;
    vAge = clamp(d * Params.y, 0.0, 1.0);
    vUV = DiffuseRemap.xy + vec2(vAge / 0.8, inTex.y / 2048.0) * DiffuseRemap.zw;
  }
}

glsl fragment {
  in vec2 vUV;
  in float vAge;
  void psTrail()
  {
    vec4 c = texture(DiffuseSampler, vUV);
    fx_Color0 = vec4(c.rgb, c.a * Opacity * clamp(1.0 - vAge / 0.8, 0.0, 1.0));
  }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsTrail); PixelProgram = fragment(psTrail); CullMode = None; }
}
