// Effects in the D3DX shape over the effect compiler: techniques, passes by
// index or name, parameters with D3DX's setter conversions, render and
// sampler states applied at BeginPass, changed parameters sent at
// CommitChanges. On a tracing device every effect call is recorded with the
// effect's name ("fx1.BeginPass 0 copy") and the device calls it causes carry
// "[fx1]". Render thread only (compiling alone needs no device).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffectCompiler.h"
#include "Vistra/device/vdFxCompiler.h"

namespace Vistra::vd3d {

using D3DXVECTOR4 = Corvel::Vec4F;
using D3DXMATRIX = Corvel::Mat4F;
// A parameter, technique or pass: a handle this effect gave out, or a name.
using D3DXHANDLE = const char*;

// One constant a program reads: a parameter held in its stage's registers,
// or a sampler it names.
struct ProgramConstant
{
  std::string name;
  bool bSampler = false;
};

struct D3DXTECHNIQUE_DESC
{
  const char* Name = nullptr;
  UINT Passes = 0;
};

struct D3DXPASS_DESC
{
  const char* Name = nullptr;
};

struct D3DXPARAMETER_DESC
{
  const char* Name = nullptr;
  const char* Semantic = nullptr;
  UINT Rows = 0, Columns = 0, Elements = 0;
};

// Begin's flags: no state block around Begin/End (the other two are only
// accepted: the one block holds shader and sampler state too).
constexpr DWORD D3DXFX_DONOTSAVESTATE = 0x1;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 0x2;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 0x4;

// Effect pools are not supported: D3DXCreateEffect takes null.
class ID3DXEffectPool;

class ID3DXEffect : public IUnknown
{
public:
  virtual HRESULT GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) = 0;
  virtual D3DXHANDLE GetTechnique(UINT uIndex) = 0;
  virtual D3DXHANDLE GetTechniqueByName(const char* pName) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE hTechnique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT uIndex) = 0;
  virtual D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, const char* pName) = 0;
  virtual HRESULT GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) = 0;
  // NULL for a name the effect does not declare. A named program ("VS")
  // has a handle too, for Get{Vertex,Pixel}Shader; setters refuse it.
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, const char* pName) = 0;
  virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, const char* pSemantic) = 0;
  virtual HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) = 0;

  // Begin(0) saves the device state and End restores it.
  virtual HRESULT Begin(UINT* pPasses, DWORD uFlags) = 0;
  virtual HRESULT BeginPass(UINT uPass) = 0;
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;

  virtual HRESULT SetFloat(D3DXHANDLE h, float f) = 0;
  virtual HRESULT SetInt(D3DXHANDLE h, int n) = 0;
  virtual HRESULT SetBool(D3DXHANDLE h, BOOL b) = 0;
  virtual HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* pVector) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT SetFloatArray(D3DXHANDLE h, const float* pValues, UINT uCount) = 0;
  virtual HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* pVectors, UINT uCount) = 0;
  virtual HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* pMatrices, UINT uCount) = 0;
  virtual HRESULT SetValue(D3DXHANDLE h, const void* pData, UINT uBytes) = 0;
  virtual HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE h, float* pValue) = 0;
  virtual HRESULT GetInt(D3DXHANDLE h, int* pValue) = 0;
  virtual HRESULT GetBool(D3DXHANDLE h, BOOL* pValue) = 0;
  virtual HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* pVector) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* pMatrix) = 0;

  // The shader of a program declared "program NAME = ..." (by handle or
  // name), with a reference for the caller; NULL and INVALIDCALL for another
  // name or stage.
  virtual HRESULT GetVertexShader(D3DXHANDLE hProgram, IDirect3DVertexShader9** ppShader) = 0;
  virtual HRESULT GetPixelShader(D3DXHANDLE hProgram, IDirect3DPixelShader9** ppShader) = 0;
  // The constants a program (by handle or name) reads, the parameters first;
  // INVALIDCALL for a name that is no program.
  virtual HRESULT GetProgramConstants(D3DXHANDLE hProgram, std::vector<ProgramConstant>* pConstants) = 0;

  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;

protected:
  ~ID3DXEffect() override = default;
};

// Creates an effect on the device from a compiled blob ("VFXB": macros and
// include are not used) or from ".fx" text (compiled first). On failure
// *ppErrors (when given) holds the compiler's "memory(L,C): error: ..." lines,
// the GL log named after the effect's files, or the blob's fault, and
// *ppEffect is null. A blob of another format or compiler version answers
// D3DXERR_BLOBVERSION, a damaged one D3DXERR_INVALIDDATA, text that does not
// compile E_FAIL; a pool answers INVALIDCALL.
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, const void* pData, UINT uLength, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD uFlags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppErrors);
// The same from a compiled effect.
HRESULT CreateEffectFromCompiled(IDirect3DDevice9* pDevice, const fx::Effect& compiled, ID3DXEffect** ppEffect,
                                 std::string* pErrors);

} // namespace Vistra::vd3d
