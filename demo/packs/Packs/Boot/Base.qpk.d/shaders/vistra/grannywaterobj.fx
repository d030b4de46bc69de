// Water surfaces of model meshes ("water-object" kind), drawn forward. The
// material gives no vertex format, so only what every model mesh has is
// read: the position (short4 decoded with UnpackCoef when its step is set)
// and the texture coordinates of TEXCOORD0 (1/4000). The surface is flat,
// rippled by two waves moving with Time and the water wind (WaterWind);
// it mixes the deep colour with the sky's by the view angle (Fresnel), adds
// the sun's glint and is more opaque at grazing angles. DIFFUSEMAP tints
// the water by the material's texture. With MAX_INST the objects of one
// draw take their world rows and tint by the instance index (TEXCOORD7).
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

param vec4 SunDirWorld;
param vec4 SunColor;
param vec4 EyePosWorld;
param vec4 WaterWind;
param vec4 Time;
param vec4 WaterDeep = vec4(0.05, 0.17, 0.24, 1.0);
param vec4 WaterSky = vec4(0.55, 0.68, 0.80, 1.0);

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inWaterPos;
  layout(location = SEM_TEXCOORD0) in vec4 inWaterUV;
#ifdef MAX_INST
  layout(location = SEM_TEXCOORD7) in vec2 inInstance;
#endif
  out vec3 vWorld;
  out vec2 vUV;
  out vec4 vTint;
  void vsWater()
  {
    vec4 p = vec4(UnpackCoef.w != 0.0 ? inWaterPos.xyz * UnpackCoef.w + UnpackCoef.xyz : inWaterPos.xyz, 1.0);
#ifdef MAX_INST
    int i = int(inInstance.x);
    vec4 w = vec4(dot(p, World[i * 3]), dot(p, World[i * 3 + 1]), dot(p, World[i * 3 + 2]), 1.0);
    vTint = ColorModifier[i];
#else
    vec4 w = p * World;
    vTint = ColorModifier;
#endif
    vWorld = w.xyz;
    vUV = inWaterUV.xy / 4000.0;
    gl_Position = w * ViewProjection;
  }
}

glsl fragment {
  in vec3 vWorld;
  in vec2 vUV;
  in vec4 vTint;
  void psWater()
  {
    float t = Time.z * 30.0 * 6.2831853;
    vec2 drift = WaterWind.xy * 40.0;
    float a = sin(dot(vWorld.xy, vec2(0.9, 0.4)) * 1.7 + t + drift.x);
    float b = sin(dot(vWorld.xy, vec2(-0.3, 1.0)) * 2.3 - 0.7 * t + drift.y);
    vec3 n = normalize(vec3(0.06 * a, 0.06 * b, 1.0));
    vec3 v = normalize(EyePosWorld.xyz - vWorld + vec3(0.0, 0.0, 1e-4));
    float facing = clamp(dot(n, v), 0.0, 1.0);
    float fresnel = 0.05 + 0.95 * pow(1.0 - facing, 5.0);
    vec3 colour = mix(WaterDeep.rgb, WaterSky.rgb, fresnel);
    vec3 l = normalize(SunDirWorld.xyz + vec3(0.0, 0.0, 1e-6));
    colour += SunColor.rgb * pow(max(dot(reflect(-l, n), v), 0.0), 64.0) * 0.6;
#ifdef DIFFUSEMAP
    colour *= texture(DiffuseSampler, DiffuseRemap.xy + vUV * DiffuseRemap.zw).rgb * 1.5;
#endif
    fx_Color0 = vec4(colour, clamp(0.6 + 0.4 * fresnel, 0.0, 1.0) * vTint.a);
  }
}

program VS = vertex(vsWater);
program PS = fragment(psWater);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
