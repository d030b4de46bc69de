// The state catalogue and the names of enum values.
#include "Vistra/device/vdStates.h"

#include <cstdio>
#include <cstring>

namespace Vistra::vd3d {

namespace {

// Holds constant tables of render and sampler states, giving each a printed name, a default and a
// value kind, and turns raw values into text. A caller walks a whole table by pointer and count or
// looks one entry up by its number, then can pass that entry's kind to ValueText, which picks the
// matching name list or number format. State values are DWORDs, so a float such as this 1.0f is
// kept as its bit pattern. The tables are constant, so pointers into them stay valid for the whole
// run.
constexpr DWORD kOneF = 0x3F800000u; // 1.0f

// One row per state, in rising state number. The kind has to suit how the value is stored:
// POINTSIZE holds float bits and prints as 1, while masks and packed colours are Hex. SHADEMODE is
// a plain Number, so its default prints as 2 and not as a name.
const StateInfo kRenderStates[] = {
    {D3DRS_ZENABLE, "ZENABLE", 0, ValueKind::Bool},
    {D3DRS_FILLMODE, "FILLMODE", D3DFILL_SOLID, ValueKind::Fill},
    {D3DRS_SHADEMODE, "SHADEMODE", 2, ValueKind::Number},
    {D3DRS_ZWRITEENABLE, "ZWRITEENABLE", 1, ValueKind::Bool},
    {D3DRS_ALPHATESTENABLE, "ALPHATESTENABLE", 0, ValueKind::Bool},
    {D3DRS_LASTPIXEL, "LASTPIXEL", 1, ValueKind::Bool},
    {D3DRS_SRCBLEND, "SRCBLEND", D3DBLEND_ONE, ValueKind::Blend},
    {D3DRS_DESTBLEND, "DESTBLEND", D3DBLEND_ZERO, ValueKind::Blend},
    {D3DRS_CULLMODE, "CULLMODE", D3DCULL_CCW, ValueKind::Cull},
    {D3DRS_ZFUNC, "ZFUNC", D3DCMP_LESSEQUAL, ValueKind::Cmp},
    {D3DRS_ALPHAREF, "ALPHAREF", 0, ValueKind::Number},
    {D3DRS_ALPHAFUNC, "ALPHAFUNC", D3DCMP_ALWAYS, ValueKind::Cmp},
    {D3DRS_DITHERENABLE, "DITHERENABLE", 0, ValueKind::Bool},
    {D3DRS_ALPHABLENDENABLE, "ALPHABLENDENABLE", 0, ValueKind::Bool},
    {D3DRS_FOGENABLE, "FOGENABLE", 0, ValueKind::Bool},
    {D3DRS_STENCILENABLE, "STENCILENABLE", 0, ValueKind::Bool},
    {D3DRS_STENCILFAIL, "STENCILFAIL", D3DSTENCILOP_KEEP, ValueKind::StencilOp},
    {D3DRS_STENCILZFAIL, "STENCILZFAIL", D3DSTENCILOP_KEEP, ValueKind::StencilOp},
    {D3DRS_STENCILPASS, "STENCILPASS", D3DSTENCILOP_KEEP, ValueKind::StencilOp},
    {D3DRS_STENCILFUNC, "STENCILFUNC", D3DCMP_ALWAYS, ValueKind::Cmp},
    {D3DRS_STENCILREF, "STENCILREF", 0, ValueKind::Number},
    {D3DRS_STENCILMASK, "STENCILMASK", 0xFFFFFFFFu, ValueKind::Hex},
    {D3DRS_STENCILWRITEMASK, "STENCILWRITEMASK", 0xFFFFFFFFu, ValueKind::Hex},
    {D3DRS_TEXTUREFACTOR, "TEXTUREFACTOR", 0xFFFFFFFFu, ValueKind::Hex},
    {D3DRS_LIGHTING, "LIGHTING", 1, ValueKind::Bool},
    {D3DRS_CLIPPLANEENABLE, "CLIPPLANEENABLE", 0, ValueKind::Hex},
    {D3DRS_POINTSIZE, "POINTSIZE", kOneF, ValueKind::Float},
    {D3DRS_POINTSPRITEENABLE, "POINTSPRITEENABLE", 0, ValueKind::Bool},
    {D3DRS_POINTSCALEENABLE, "POINTSCALEENABLE", 0, ValueKind::Bool},
    {D3DRS_COLORWRITEENABLE, "COLORWRITEENABLE", 0xF, ValueKind::Hex},
    {D3DRS_BLENDOP, "BLENDOP", D3DBLENDOP_ADD, ValueKind::BlendOp},
    {D3DRS_SCISSORTESTENABLE, "SCISSORTESTENABLE", 0, ValueKind::Bool},
    {D3DRS_SLOPESCALEDEPTHBIAS, "SLOPESCALEDEPTHBIAS", 0, ValueKind::Float},
    {D3DRS_COLORWRITEENABLE1, "COLORWRITEENABLE1", 0xF, ValueKind::Hex},
    {D3DRS_BLENDFACTOR, "BLENDFACTOR", 0xFFFFFFFFu, ValueKind::Hex},
    {D3DRS_SRGBWRITEENABLE, "SRGBWRITEENABLE", 0, ValueKind::Bool},
    {D3DRS_DEPTHBIAS, "DEPTHBIAS", 0, ValueKind::Float},
    {D3DRS_SEPARATEALPHABLENDENABLE, "SEPARATEALPHABLENDENABLE", 0, ValueKind::Bool},
    {D3DRS_SRCBLENDALPHA, "SRCBLENDALPHA", D3DBLEND_ONE, ValueKind::Blend},
    {D3DRS_DESTBLENDALPHA, "DESTBLENDALPHA", D3DBLEND_ZERO, ValueKind::Blend},
    {D3DRS_BLENDOPALPHA, "BLENDOPALPHA", D3DBLENDOP_ADD, ValueKind::BlendOp},
};

// Same layout for the states each sampler has. The defaults mean wrapped addressing, point
// sampling and no mipmaps.
const StateInfo kSamplerStates[] = {
    {D3DSAMP_ADDRESSU, "ADDRESSU", D3DTADDRESS_WRAP, ValueKind::Address},
    {D3DSAMP_ADDRESSV, "ADDRESSV", D3DTADDRESS_WRAP, ValueKind::Address},
    {D3DSAMP_ADDRESSW, "ADDRESSW", D3DTADDRESS_WRAP, ValueKind::Address},
    {D3DSAMP_BORDERCOLOR, "BORDERCOLOR", 0, ValueKind::Hex},
    {D3DSAMP_MAGFILTER, "MAGFILTER", D3DTEXF_POINT, ValueKind::Filter},
    {D3DSAMP_MINFILTER, "MINFILTER", D3DTEXF_POINT, ValueKind::Filter},
    {D3DSAMP_MIPFILTER, "MIPFILTER", D3DTEXF_NONE, ValueKind::Filter},
    {D3DSAMP_MIPMAPLODBIAS, "MIPMAPLODBIAS", 0, ValueKind::Float},
    {D3DSAMP_MAXMIPLEVEL, "MAXMIPLEVEL", 0, ValueKind::Number},
    {D3DSAMP_MAXANISOTROPY, "MAXANISOTROPY", 1, ValueKind::Number},
    {D3DSAMP_SRGBTEXTURE, "SRGBTEXTURE", 0, ValueKind::Bool},
};

// Position carries the meaning in these name lists: entry 0 stands for enum value 1, so
// D3DCMP_LESSEQUAL, 4, is found at index 3. Inserting or reordering a name changes the text of the
// values after it.
const char* const kCmpNames[] = {"NEVER", "LESS", "EQUAL", "LESSEQUAL", "GREATER", "NOTEQUAL", "GREATEREQUAL",
                                 "ALWAYS"};
const char* const kCullNames[] = {"NONE", "CW", "CCW"};
const char* const kFillNames[] = {"POINT", "WIREFRAME", "SOLID"};
// The run must stay unbroken up to INVBLENDFACTOR, value 15 at index 14, so the two BOTH modes
// keep their places even though no default here uses them.
const char* const kBlendNames[] = {"ZERO",        "ONE",          "SRCCOLOR",     "INVSRCCOLOR", "SRCALPHA",
                                   "INVSRCALPHA", "DESTALPHA",    "INVDESTALPHA", "DESTCOLOR",   "INVDESTCOLOR",
                                   "SRCALPHASAT", "BOTHSRCALPHA", "BOTHINVSRCALPHA", "BLENDFACTOR",
                                   "INVBLENDFACTOR"};
const char* const kBlendOpNames[] = {"ADD", "SUBTRACT", "REVSUBTRACT", "MIN", "MAX"};
const char* const kStencilOpNames[] = {"KEEP", "ZERO", "REPLACE", "INCRSAT", "DECRSAT", "INVERT", "INCR", "DECR"};
// This list starts at value 0, since D3DTEXF_NONE is 0; ValueText passes bFromZero for it.
const char* const kFilterNames[] = {"NONE", "POINT", "LINEAR", "ANISOTROPIC"};
// Ends at BORDER, 4; a higher address mode prints as its number.
const char* const kAddressNames[] = {"WRAP", "MIRROR", "CLAMP", "BORDER"};

// Names of a 1-based enum (0-based when bFromZero); numbers outside print as such.
template <size_t N>
std::string EnumText(const char* const (&names)[N], DWORD uValue, bool bFromZero = false)
{
  // For a 1-based enum a value of 0 wraps to the largest DWORD, which fails the range check below
  // and so prints as 0 instead of reading before the list.
  DWORD uIndex = bFromZero ? uValue : uValue - 1;
  if (uIndex < N)
    return names[uIndex];
  return std::to_string(uValue);
}

// Linear search over a table whose length comes from its array type, so adding a row needs no
// count to change. The first match wins, so a number listed twice would hide the later row.
template <size_t N>
const StateInfo* Find(const StateInfo (&table)[N], DWORD uState)
{
  for (const StateInfo& s : table) {
    if (s.uState == uState)
      return &s;
  }
  return nullptr;
}

} // namespace

// Gives the count along with the pointer because the table has no end marker.
const StateInfo* RenderStates(size_t& nCount)
{
  nCount = std::size(kRenderStates);
  return kRenderStates;
}

const StateInfo* SamplerStates(size_t& nCount)
{
  nCount = std::size(kSamplerStates);
  return kSamplerStates;
}

// The result points into the static table, or is null for a number without a row, so test it
// before reading the default or kind.
const StateInfo* FindRenderState(DWORD uState) { return Find(kRenderStates, uState); }
const StateInfo* FindSamplerState(DWORD uType) { return Find(kSamplerStates, uType); }

std::string ValueText(ValueKind kind, DWORD uValue)
{
  // Large enough for both users: a hex DWORD takes at most 10 characters, and %.9g of a float
  // stays well under 32.
  char szText[32];
  switch (kind) {
  // Bool is printed as the raw number, so a 2 shows as 2 and not as 1.
  case ValueKind::Bool:
  case ValueKind::Number:
    return std::to_string(uValue);
  case ValueKind::Hex:
    std::snprintf(szText, sizeof szText, "0x%X", unsigned(uValue));
    return szText;
  case ValueKind::Float: {
    float f;
    // Copies the bits rather than converting the number: 0x3F800000 must read as 1, not
    // 1065353216. Nine digits are enough to tell any two floats apart.
    std::memcpy(&f, &uValue, sizeof f);
    std::snprintf(szText, sizeof szText, "%.9g", double(f));
    return szText;
  }
  case ValueKind::Cmp:
    return EnumText(kCmpNames, uValue);
  case ValueKind::Cull:
    return EnumText(kCullNames, uValue);
  case ValueKind::Fill:
    return EnumText(kFillNames, uValue);
  case ValueKind::Blend:
    return EnumText(kBlendNames, uValue);
  case ValueKind::BlendOp:
    return EnumText(kBlendOpNames, uValue);
  case ValueKind::StencilOp:
    return EnumText(kStencilOpNames, uValue);
  case ValueKind::Filter:
    return EnumText(kFilterNames, uValue, true);
  case ValueKind::Address:
    return EnumText(kAddressNames, uValue);
  }
  // Reached for a kind outside the enumerators, as the cases above each return.
  return std::to_string(uValue);
}

const char* PrimitiveName(D3DPRIMITIVETYPE type)
{
  static const char* const kNames[] = {"POINTLIST",    "LINELIST",     "LINESTRIP",
                                       "TRIANGLELIST", "TRIANGLESTRIP", "TRIANGLEFAN"};
  // D3D numbers primitive types from 1, so TRIANGLESTRIP, 5, is at index 4; the range check keeps
  // 0 and 7 upward out of the array.
  return type >= 1 && type <= 6 ? kNames[type - 1] : "UNKNOWN";
}

const char* PoolName(D3DPOOL pool)
{
  static const char* const kNames[] = {"DEFAULT", "MANAGED", "SYSTEMMEM", "SCRATCH"};
  // Pools count from 0, so the value is the index itself: MANAGED is 1 and needs no shift as
  // primitive types do.
  return pool <= D3DPOOL_SCRATCH ? kNames[pool] : "UNKNOWN";
}

} // namespace Vistra::vd3d
