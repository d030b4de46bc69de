// The demo's boxes, coloured by their normal. With MAX_INST the boxes of one
// draw take their world rows (the transposed 4x3 world matrix) by instance
// index from World; without, World is the one box's matrix. Both variants
// may draw without effects (VS c0 ViewProjection, VS c12 World).
// PASS_SHADOW draws into a shadow map (ViewProjection is then the light's):
// the colour holds the depth, or exp(EsmFactor x depth) with ESM.
// Deferred lighting: PASS_DEFER writes the packed normal (and with DS the
// colour into the second target), PASS_SHADE (DL) the colour lit by an
// ambient and the light buffer (stored as exp2(-light) with EXPLIGHT).
param bool nofxSupport = true;
param mat4 ViewProjection column_major;
#ifdef MAX_INST
param int InstancesSupported = MAX_INST;
param vec4 World[96];
#else
param mat4 World;
#endif
#ifdef PASS_SHADOW
param float EsmFactor = 80.0;
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_NORMAL0) in vec3 inNormal;
#ifdef MAX_INST
  layout(location = SEM_BLENDINDICES0) in vec2 inInstance;
#endif
  out vec3 vNormal;
  void vsBox()
  {
    vec4 p = vec4(inPos, 1.0);
#ifdef MAX_INST
    int i = int(inInstance.x) * 3;
    vec4 w = vec4(dot(p, World[i]), dot(p, World[i + 1]), dot(p, World[i + 2]), 1.0);
#else
    vec4 w = p * World;
#endif
    gl_Position = w * ViewProjection;
    vNormal = inNormal;
  }
}

#ifdef PASS_SHADE
param texture2D DeferredLight;
sampler2D DeferredLightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                                 MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl fragment {
  in vec3 vNormal;
  void psBox()
  {
#if defined(PASS_SHADOW) && defined(ESM)
    fx_Color0 = vec4(vec3(exp(EsmFactor * gl_FragCoord.z)), 1.0);
#elif defined(PASS_SHADOW)
    fx_Color0 = vec4(vec3(gl_FragCoord.z), 1.0);
#else
    vec3 colour = 0.5 + 0.5 * vNormal;
#if defined(PASS_DEFER)
    fx_Color0 = vec4(0.5 + 0.5 * normalize(vNormal), 1.0);
#ifdef DS
    fx_Color1 = vec4(colour, 1.0);
#endif
#elif defined(PASS_SHADE)
    vec3 light = texture(DeferredLightSampler, gl_FragCoord.xy / vec2(textureSize(DeferredLightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
    fx_Color0 = vec4(colour * (0.35 + light), 1.0);
#else
    fx_Color0 = vec4(colour, 1.0);
#endif
#endif
  }
}

program VS = vertex(vsBox);
program PS = fragment(psBox);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
