// The code renderables' screen quads (text labels, progress bars): each
// corner sits at "position" (clip space, w = 1) moved by its own x and y in
// clip units, and shows "image" tinted by "color". Depth testing is the
// caller's switch; nothing writes depth.
param vec4 position = vec4(0.0, 0.0, 0.0, 1.0);
param vec4 color = vec4(1.0);
param texture2D image;

sampler2D ImageSampler { Texture = image; MinFilter = Point; MagFilter = Point;
                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsQuad() { gl_Position = vec4(position.xy + inPos.xy, position.z, 1.0); vUV = inUV; }
}

glsl fragment {
  in vec2 vUV;
  void psQuad() { fx_Color0 = texture(ImageSampler, vUV) * color; }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psQuad);
            ZWriteEnable = false; CullMode = None;
            AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
