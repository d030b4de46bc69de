// Road pieces: positions in centimetres relative to the road's origin
// (World scales by 0.01 and moves to it), texcoords in thousandths of a
// tile along the road and across it (0 left edge, 1 right edge), the along
// and across directions packed into the colours. The surface is asphalt
// with white edge lines and a dashed centre line, lit by a fixed sun.
// Deferred lighting: PASS_DEFER writes the packed normal into the G-buffer
// (and with DS the unlit surface into the second target), PASS_SHADE (DL)
// the surface lit by an ambient and the light buffer (stored as
// exp2(-light) with EXPLIGHT).
param mat4 ViewProjection column_major;
param mat4 World;
#ifdef PASS_SHADE
param texture2D DeferredLight;
sampler2D DeferredLightSampler { Texture = DeferredLight; MinFilter = Point; MagFilter = Point;
                                 MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  layout(location = SEM_COLOR0) in vec4 inAlong;
  layout(location = SEM_COLOR1) in vec4 inAcross;
  out vec2 vUV;
  out vec3 vNormal;
  void vsRoad()
  {
    vec4 w = vec4(inPos.xyz, 1.0) * World;
    gl_Position = w * ViewProjection;
    // Roads lie on the ground they follow: a nudge toward the eye keeps
    // them in front of the terrain's own triangles.
    gl_Position.z -= 0.0002 * gl_Position.w;
    vUV = inUV / 1000.0;
    vec3 n = cross(inAcross.rgb * 2.0 - 1.0, inAlong.rgb * 2.0 - 1.0);
    vNormal = n.z < 0.0 ? -n : n;
  }
}

glsl fragment {
  in vec2 vUV;
  in vec3 vNormal;
  void psRoad()
  {
    vec3 n = normalize(vNormal + vec3(0.0, 0.0, 1e-4));
    vec3 c = vec3(0.30, 0.30, 0.32);
    float across = vUV.y;
    if (across < 0.06 || across > 0.94)
      c = vec3(0.85, 0.85, 0.82);
    else if (abs(across - 0.5) < 0.025 && fract(vUV.x * 2.0) < 0.5)
      c = vec3(0.90, 0.80, 0.30);
#if defined(PASS_DEFER)
    fx_Color0 = vec4(n * 0.5 + 0.5, 1.0);
#ifdef DS
    fx_Color1 = vec4(c, 1.0);
#endif
#elif defined(PASS_SHADE)
    vec3 light = texture(DeferredLightSampler, gl_FragCoord.xy / vec2(textureSize(DeferredLightSampler, 0))).rgb;
#ifdef EXPLIGHT
    light = -log2(max(light, vec3(1.0 / 4096.0)));
#endif
    fx_Color0 = vec4(c * (0.35 + light), 1.0);
#else
    vec3 sun = normalize(vec3(0.3, 0.4, 0.85));
    float light = 0.45 + 0.55 * max(dot(n, sun), 0.0);
    fx_Color0 = vec4(c * light, 1.0);
#endif
  }
}

program VS = vertex(vsRoad);
program PS = fragment(psRoad);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
