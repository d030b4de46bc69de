// D3D formats and states in GL terms.
#include "Vistra/device/gl/vdGLMapping.h"

namespace Vistra::vd3d::gl {

namespace {

// The sRGB S3TC formats (EXT_texture_sRGB), which the core header leaves out.
constexpr GLenum kSrgbDxt1 = 0x8C4D, kSrgbDxt3 = 0x8C4E, kSrgbDxt5 = 0x8C4F;

// Turns D3D9 formats and state values into the enums GL takes. Formats are found by a search
// through a constant table, which also gives the swizzle and the depth and stencil flags. The
// state functions use a switch, comparisons or small arrays laid out in D3D's numbering, which
// starts at 1. An unknown format gives null, while an unknown state value falls back to a fixed GL
// enum, so callers need a null check only for formats. Nothing here calls GL or changes any state.
struct FormatRow
{
  D3DFORMAT d3d;
  GLFormat gl;
};

// A8R8G8B8 and X8R8G8B8 keep sRGB storage so both sRGB switches act; samplers skip decoding by default.
const FormatRow kGLFormats[] = {
    {D3DFMT_A8R8G8B8,
     {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_X8R8G8B8,
     {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false, false}},
    {D3DFMT_R5G6B5, {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false, false}},
    // One-channel formats in a red texture: A8 reads as alpha over black, L8 as grey.
    {D3DFMT_A8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, false, false}},
    {D3DFMT_L8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, false, false}},
    {D3DFMT_A16B16G16R16F, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_A4R4G4B4,
     {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_A1R5G5B5,
     {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_A32B32G32R32F, {GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    // One-channel float targets sample as (r, 1, 1, 1).
    {D3DFMT_R32F, {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, false, false}},
    {D3DFMT_R16F, {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, false, false}},
    {D3DFMT_D16,
     {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {GL_RED, GL_RED, GL_RED, GL_RED}, true, false}},
    // The reflection's depth: no stencil to clear or keep.
    {D3DFMT_D24X8,
     {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {GL_RED, GL_RED, GL_RED, GL_RED}, true, false}},
    {D3DFMT_D24S8,
     {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {GL_RED, GL_RED, GL_RED, GL_RED}, true, true}},
    // The vendor depth textures of shadow maps: plain depth, read without comparison.
    {D3DFMT_DF16,
     {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {GL_RED, GL_RED, GL_RED, GL_RED}, true, false}},
    {D3DFMT_DF24,
     {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {GL_RED, GL_RED, GL_RED, GL_RED}, true, false}},
    {D3DFMT_INTZ,
     {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {GL_RED, GL_RED, GL_RED, GL_RED}, true, true}},
    // Block formats: format and type 0, the blocks go up untouched; DXT2/4 sample as DXT3/5.
    {D3DFMT_DXT1, {kSrgbDxt1, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_DXT2, {kSrgbDxt3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_DXT3, {kSrgbDxt3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_DXT4, {kSrgbDxt5, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
    {D3DFMT_DXT5, {kSrgbDxt5, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false, false}},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. The first matching row wins, so a second row for the same format would never be found.
const GLFormat* FormatOf(D3DFORMAT format)
{
  for (const FormatRow& row : kGLFormats) {
    if (row.d3d == format)
      return &row.gl;
  }
  return nullptr;
}

GLenum CompareOf(DWORD uCmp)
{
  static const GLenum kCmp[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // D3D counts from 1 (NEVER) to 8 (ALWAYS), so LESSEQUAL, 4, reads kCmp[3], GL_LEQUAL. The range
  // test comes first because 0 - 1 would wrap to a huge index.
  return uCmp >= 1 && uCmp <= 8 ? kCmp[uCmp - 1] : GL_ALWAYS;
}

GLenum PrimitiveOf(D3DPRIMITIVETYPE type)
{
  // The order must follow D3DPRIMITIVETYPE: TRIANGLESTRIP is 5 and reads kModes[4].
  static const GLenum kModes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
  return type >= 1 && type <= 6 ? kModes[type - 1] : GL_TRIANGLES;
}

GLenum BlendOf(DWORD uBlend, bool bTargetHasAlpha)
{
  // X8R8G8B8 is stored as GL_SRGB8_ALPHA8, so GL would read a real alpha channel here. Constants
  // take its place: with alpha as one, DESTALPHA is 1 and INVDESTALPHA is 1 - 1 = 0.
  if (!bTargetHasAlpha && uBlend == D3DBLEND_DESTALPHA)
    return GL_ONE;
  if (!bTargetHasAlpha && uBlend == D3DBLEND_INVDESTALPHA)
    return GL_ZERO;
  switch (uBlend) {
  case D3DBLEND_ZERO: return GL_ZERO;
  case D3DBLEND_ONE: return GL_ONE;
  case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
  case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
  case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
  case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
  case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
  case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
  case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
  case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
  case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
  // GL reads this colour from glBlendColor, so the D3D blend factor has to be set there as well.
  case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
  case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
  default: return GL_ONE;
  }
}

GLenum BlendOpOf(DWORD uOp)
{
  static const GLenum kOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
  // Both APIs define SUBTRACT (2) as source minus destination and REVSUBTRACT (3) as the opposite,
  // so the order carries over unchanged.
  return uOp >= 1 && uOp <= 5 ? kOps[uOp - 1] : GL_FUNC_ADD;
}

GLenum StencilOpOf(DWORD uOp)
{
  // D3D's plain INCR and DECR (7 and 8) wrap around, while GL's plain ones clamp, hence the _WRAP
  // entries at the end.
  static const GLenum kOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return uOp >= 1 && uOp <= 8 ? kOps[uOp - 1] : GL_KEEP;
}

GLenum AddressOf(DWORD uAddress)
{
  // In order WRAP, MIRROR, CLAMP, BORDER. CLAMP, 3, becomes GL_CLAMP_TO_EDGE, which keeps the
  // border colour out of filtered edges.
  static const GLenum kModes[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
  return uAddress >= 1 && uAddress <= 4 ? kModes[uAddress - 1] : GL_REPEAT;
}

GLenum MinFilterOf(DWORD uMin, DWORD uMip)
{
  // GL has no anisotropic filter enum, as anisotropy is a sampler parameter of its own, so here it
  // counts as linear.
  bool bLinear = uMin == D3DTEXF_LINEAR || uMin == D3DTEXF_ANISOTROPIC;
  // Without a mip filter GL must get one of the two enums that read the base level only; a mipmap
  // enum would make a texture with an incomplete chain unusable.
  if (uMip == D3DTEXF_NONE)
    return bLinear ? GL_LINEAR : GL_NEAREST;
  if (uMip == D3DTEXF_POINT)
    return bLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  // A mip filter other than NONE or POINT blends two levels, so LINEAR for both MIN and MIP gives
  // trilinear filtering.
  return bLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

} // namespace Vistra::vd3d::gl
