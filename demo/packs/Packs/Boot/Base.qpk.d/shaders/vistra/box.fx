// The demo's boxes, coloured by their normal. With MAX_INST the boxes of one
// draw take their world rows (the transposed 4x3 world matrix) by instance
// index from World; without, World is the one box's matrix. Both variants
// may draw without effects (VS c0 ViewProjection, VS c12 World).
param bool nofxSupport = true;
param mat4 ViewProjection column_major;
#ifdef MAX_INST
param int InstancesSupported = MAX_INST;
param vec4 World[96];
#else
param mat4 World;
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

glsl fragment {
  in vec3 vNormal;
  void psBox() { fx_Color0 = vec4(0.5 + 0.5 * vNormal, 1.0); }
}

program VS = vertex(vsBox);
program PS = fragment(psBox);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
