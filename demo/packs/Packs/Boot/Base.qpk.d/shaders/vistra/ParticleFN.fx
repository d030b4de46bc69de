// Oriented particles: every corner is a real position (three 16-bit steps
// inside the op's box, placed by World), with a packed normal in the spare
// bytes that this variant does not light. Otherwise as the billboards, the
// fog measured along the clip position's w (the view depth).
param mat4 WorldViewProjection;
param float MaxParticleSize = 1.0;
param float Softness = 0.25;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
param vec4 FogColor = vec4(0.0);
param vec4 FogCoef = vec4(0.0, 1.0, 0.0, 1.0);
param texture2D DiffuseMap;

sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear;
                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_COLOR0) in vec4 inColor;
  layout(location = SEM_TEXCOORD0) in vec4 inTex;
  out vec4 vColor;
  out vec2 vUV;
  out float vFog;
  void vsOriented()
  {
    gl_Position = vec4(inPos.xyz, 1.0) * WorldViewProjection;
    vFog = clamp(exp(FogCoef.x * gl_Position.w + FogCoef.y), 0.0, 1.0);
    vColor = inColor;
    vUV = DiffuseRemap.xy + inTex.xy / 180.0 * DiffuseRemap.zw;
  }
}

glsl fragment {
  in vec4 vColor;
  in vec2 vUV;
  in float vFog;
  void psOriented()
  {
    vec4 c = texture(DiffuseSampler, vUV) * vColor;
    fx_Color0 = vec4(mix(FogColor.rgb, c.rgb, vFog), c.a);
  }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsOriented); PixelProgram = fragment(psOriented); CullMode = None; }
}
