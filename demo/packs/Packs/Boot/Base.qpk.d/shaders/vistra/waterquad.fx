// The stand-in water surface (one quad over the lake where no terrain draws
// its own water): what lies behind it (the refraction copy of the view,
// tinted) under the blurred mirror image. A missing copy has its share 0 in
// WaterMix (x: reflection, y: refraction) and shows the water colour.
param mat4 ViewProjection column_major;
param mat4 ReflectionViewProjection column_major;
param vec4 WaterColour = vec4(0.10, 0.22, 0.30, 1.0);
param vec4 WaterMix = vec4(0.0);
param texture2D Reflection;
param texture2D Refraction;

sampler2D ReflectionSampler { Texture = Reflection; MinFilter = Linear; MagFilter = Linear;
                              MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s0);
sampler2D RefractionSampler { Texture = Refraction; MinFilter = Linear; MagFilter = Linear;
                              MipFilter = None; AddressU = Clamp; AddressV = Clamp; } @register(s1);

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  out vec4 vMirror;
  out vec4 vScreen;
  void vsWater()
  {
    vec4 p = vec4(inPos, 1.0);
    gl_Position = p * ViewProjection;
    vMirror = p * ReflectionViewProjection;
    vScreen = gl_Position;
  }
}

glsl fragment {
  in vec4 vMirror;
  in vec4 vScreen;
  // Clip space to texture coordinates: v runs down the image.
  vec2 ToTexture(vec4 c) { return vec2(0.5 + 0.5 * c.x / c.w, 0.5 - 0.5 * c.y / c.w); }
  void psWater()
  {
    vec3 behind = texture(RefractionSampler, ToTexture(vScreen)).rgb;
    vec3 body = mix(WaterColour.rgb, behind * vec3(0.55, 0.75, 0.85), WaterMix.y);
    vec3 mirror = texture(ReflectionSampler, ToTexture(vMirror)).rgb;
    fx_Color0 = vec4(mix(body, mirror, WaterMix.x), 1.0);
  }
}

program VS = vertex(vsWater);
program PS = fragment(psWater);
technique Water {
  pass surface { VertexProgram = VS; PixelProgram = PS; ZEnable = true; ZWriteEnable = true;
                 CullMode = None; AlphaBlendEnable = false; }
}
