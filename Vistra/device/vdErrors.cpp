// Our own table of result-code names, as the error log prints them.
#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

namespace {

// Turns result codes into their names by a linear search of a constant table. DXGetErrorString
// returns string literals, so callers never free the result and any thread may call it.
struct ErrorName
{
  HRESULT hr;
  const char* pName;
};

// A code is printed by name only when it has a row here; the order of rows matters only if two
// codes are equal, when the first wins.
const ErrorName kErrorNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
    {D3DERR_DEVICEREMOVED, "D3DERR_DEVICEREMOVED"},
    {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
    {D3DXERR_BLOBVERSION, "D3DXERR_BLOBVERSION"},
};

} // namespace

// Never returns null: a code without a row gives "Unknown", for success codes too.
const char* DXGetErrorString(HRESULT hr)
{
  for (const ErrorName& e : kErrorNames) {
    if (e.hr == hr)
      return e.pName;
  }
  return "Unknown";
}

} // namespace Vistra::vd3d
