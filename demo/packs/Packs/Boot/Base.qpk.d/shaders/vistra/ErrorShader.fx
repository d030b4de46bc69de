// Drawn in place of an effect that failed to compile: flat magenta, so the
// broken material stands out.
#include "common/fx_common.fxh"

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  void vsError() { gl_Position = vec4(inPos, 1.0) * WorldViewProjection; }
}

glsl fragment {
  void psError() { fx_Color0 = vec4(1.0, 0.0, 1.0, 1.0) * ColorModifier; }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsError); PixelProgram = fragment(psError); }
}
