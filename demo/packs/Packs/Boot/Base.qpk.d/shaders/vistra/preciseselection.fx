// Precise selection's read-back: a point drawn over the pixel under the
// mouse writes its texture coordinate's x as alpha; with blending on (the
// caller's switch) the writes add up, one per stencil bit that passes.
glsl vertex {
  layout(location = SEM_POSITION0) in vec2 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inValue;
  out float vValue;
  void vsPoint() { gl_Position = vec4(inPos, 0.0, 1.0); vValue = inValue.x; }
}

glsl fragment {
  in float vValue;
  void psPoint() { fx_Color0 = vec4(0.0, 0.0, 0.0, vValue); }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsPoint); PixelProgram = fragment(psPoint);
            ZEnable = false; ZWriteEnable = false; CullMode = None;
            SrcBlend = One; DestBlend = One; StencilEnable = true; }
}
