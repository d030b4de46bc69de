// The immediate renderer's effect. Defines pick the variant: DIFFUSE (the
// vertex has a colour), TEX0 (a texture coordinate), PPSPACE (positions are
// already projected, w in z), one colour source CLR_* and one alpha source
// ALPHA_*. Depth, blending and culling come from parameters the renderer sets
// before each draw.
#include "common/fx_common.fxh"

param int ZFunc = 4;            // LESSEQUAL
param int ZWriteEnable = 0;
param int AlphaBlendEnable = 0;
param int CullMode = 1;         // NONE
param int StencilRef = 1;
param int StencilMask = 255;
param int StencilFunc = 3;      // EQUAL
param vec4 Param = vec4(0.0);
param texture2D DiffuseMap;

sampler2D DiffuseSampler { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear;
                           MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
#ifdef DIFFUSE
  layout(location = SEM_COLOR0) in vec4 inColor;
#endif
#ifdef TEX0
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
#endif
  out vec4 vColor;
  out vec2 vUV;
  void vsGr()
  {
#ifdef PPSPACE
    gl_Position = vec4(inPos.xy, 0.0, inPos.z);
#else
    gl_Position = vec4(inPos, 1.0) * WorldViewProjection;
#endif
#ifdef DIFFUSE
    vColor = inColor;
#else
    vColor = vec4(1.0);
#endif
#ifdef TEX0
    vUV = inUV;
#else
    vUV = vec2(0.0);
#endif
  }
}

glsl fragment {
  in vec4 vColor;
  in vec2 vUV;
  void psGr()
  {
    vec4 tex = texture(DiffuseSampler, vUV);
    vec4 c;
#if defined(CLR_DIFF) || defined(CLR_STENCIL)
    c.rgb = vColor.rgb;
#elif defined(CLR_MODULATE)
    c.rgb = vColor.rgb * tex.rgb;
#elif defined(CLR_TEXALPHA)
    c.rgb = vColor.rgb * tex.a;
#else
    c.rgb = tex.rgb;
#endif
#if defined(ALPHA_DIFF)
    c.a = vColor.a;
#elif defined(ALPHA_MODULATE)
    c.a = vColor.a * tex.a;
#else
    c.a = tex.a;
#endif
    fx_Color0 = c;
  }
}

technique Main {
  pass P0 { VertexProgram = vertex(vsGr); PixelProgram = fragment(psGr);
            ZEnable = true; ZFunc = <ZFunc>; ZWriteEnable = <ZWriteEnable>;
            AlphaBlendEnable = <AlphaBlendEnable>; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
            CullMode = <CullMode>;
#ifdef CLR_STENCIL
            StencilEnable = true; StencilRef = <StencilRef>; StencilMask = <StencilMask>;
            StencilFunc = <StencilFunc>;
#endif
          }
}
