// The frame-time counter's seven-segment digits: positions in pixels
// (SHORT4) taken to clip space by WorldViewProjection, flat vertex colours.
param mat4 WorldViewProjection;

glsl vertex {
  layout(location = SEM_POSITION0) in vec4 inPos;
  layout(location = SEM_COLOR0) in vec4 inColour;
  out vec4 vColour;
  void vsDigit() { gl_Position = inPos * WorldViewProjection; vColour = inColour; }
}

glsl fragment {
  in vec4 vColour;
  void psDigit() { fx_Color0 = vColour; }
}

technique Main {
  pass digit { VertexProgram = vertex(vsDigit); PixelProgram = fragment(psDigit); }
}
