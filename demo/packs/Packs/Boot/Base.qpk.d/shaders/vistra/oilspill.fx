// Oil on water or ground ("oil-spill" kind), drawn forward and blended. As
// grannywaterobj.fx it reads only the position (short4 decoded with
// UnpackCoef when its step is set) and TEXCOORD0 (1/4000). The film is
// dark with bands of colour that shift with the view angle and slowly with
// Time; its edge fades by the texture coordinates' distance from the
// middle, and with DIFFUSEMAP the material's texture alpha shapes the spill.
param mat4 ViewProjection column_major;
param vec4 UnpackCoef;
#ifdef MAX_INST
param int InstancesSupported = MAX_INST;
param vec4 World[96];
param vec4 ColorModifier[32];
#else
param mat4 World;
param vec4 ColorModifier = vec4(1.0, 1.0, 1.0, 1.0);
#endif
#ifdef DIFFUSEMAP
param texture2D DiffuseMap;
param vec4 DiffuseRemap = vec4(0.0, 0.0, 1.0, 1.0);
sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                           AddressU = Wrap; AddressV = Wrap; };
#endif

param vec4 EyePosWorld;
param vec4 SunDirWorld;
param vec4 SunColor;
param vec4 Time;

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inOilPos;
  layout(location = SEM_TEXCOORD0) in vec4 inOilUV;
#ifdef MAX_INST
  layout(location = SEM_TEXCOORD7) in vec2 inInstance;
#endif
  out vec3 vWorld;
  out vec2 vUV;
  out vec4 vTint;
  void vsOil()
  {
    vec4 p = vec4(UnpackCoef.w != 0.0 ? inOilPos.xyz * UnpackCoef.w + UnpackCoef.xyz : inOilPos.xyz, 1.0);
#ifdef MAX_INST
    int i = int(inInstance.x);
    vec4 w = vec4(dot(p, World[i * 3]), dot(p, World[i * 3 + 1]), dot(p, World[i * 3 + 2]), 1.0);
    vTint = ColorModifier[i];
#else
    vec4 w = p * World;
    vTint = ColorModifier;
#endif
    vWorld = w.xyz;
    vUV = inOilUV.xy / 4000.0;
    gl_Position = w * ViewProjection;
    gl_Position.z -= 0.0001 * gl_Position.w;
  }
}

glsl fragment {
  in vec3 vWorld;
  in vec2 vUV;
  in vec4 vTint;
  void psOil()
  {
    vec3 v = normalize(EyePosWorld.xyz - vWorld + vec3(0.0, 0.0, 1e-4));
    float phase = v.z * 6.0 + Time.z * 6.2831853 + sin(vWorld.x * 0.8) * 0.5 + sin(vWorld.y * 1.1) * 0.5;
    vec3 bands = 0.5 + 0.5 * cos(vec3(phase, phase + 2.094, phase + 4.189));
    vec3 colour = vec3(0.04, 0.035, 0.03) + bands * 0.18;
    vec3 l = normalize(SunDirWorld.xyz + vec3(0.0, 0.0, 1e-6));
    colour += SunColor.rgb * pow(max(dot(reflect(-l, vec3(0.0, 0.0, 1.0)), v), 0.0), 32.0) * 0.3;
    float edge = clamp((0.5 - length(vUV - 0.5)) * 8.0, 0.0, 1.0);
#ifdef DIFFUSEMAP
    edge = texture(DiffuseSampler, DiffuseRemap.xy + vUV * DiffuseRemap.zw).a;
#endif
    fx_Color0 = vec4(colour, 0.85 * edge * vTint.a);
  }
}

program VS = vertex(vsOil);
program PS = fragment(psOil);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
