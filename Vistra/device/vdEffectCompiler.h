// The D3DX-shaped front of the effect compiler: memory buffers, macro lists,
// the include handler contract, and an effect compiler that turns ".fx" text
// into the compiled effect blob the shader cache stores. Needs no device and
// no GL: any thread, one compiler object per thread at a time.
#pragma once

#include <string>

#include "Vistra/device/vdDevice.h"

namespace Vistra::vd3d {

// Bytes owned by the buffer; AddRef/Release as every other object.
class ID3DXBuffer : public IUnknown
{
public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;

protected:
  ~ID3DXBuffer() override = default;
};

// A zero-filled buffer of uBytes; INVALIDCALL without an out pointer.
HRESULT D3DXCreateBuffer(DWORD uBytes, ID3DXBuffer** ppBuffer);

// One macro of a list ended by a pair of null pointers.
struct D3DXMACRO
{
  const char* Name;
  const char* Definition;
};

enum D3DXINCLUDE_TYPE : DWORD { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// Opens the files an effect includes, by the name as the #include wrote it.
// Open hands out the file's bytes (S_OK) or fails (E_FAIL); every successful
// Open gets its Close once the included text is done with, innermost first.
class ID3DXInclude
{
public:
  virtual HRESULT Open(D3DXINCLUDE_TYPE type, const char* pFileName, const void* pParentData, const void** ppData,
                       UINT* pBytes) = 0;
  virtual HRESULT Close(const void* pData) = 0;

protected:
  ~ID3DXInclude() = default;
};

// Compile flags. GLSL knows no optimisation levels: they are kept in the blob.
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 0x4;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL0 = 0x4000;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL1 = 0;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL2 = 0xC000;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL3 = 0x8000;
// Effect creation flag: the effect cannot be cloned (nothing here clones).
constexpr DWORD D3DXFX_NOT_CLONEABLE = 0x800;

class ID3DXEffectCompiler : public IUnknown
{
public:
  // The blob of the effect (see vdFxBlob.h) in *ppEffect; on failure the
  // messages in *ppErrors (either out pointer may be null).
  virtual HRESULT CompileEffect(DWORD uFlags, ID3DXBuffer** ppEffect, ID3DXBuffer** ppErrors) = 0;
  // Ours: the source's path and key text recorded in the blob (empty when never set).
  virtual void SetSourceName(const char* pPath, const char* pKey) = 0;

protected:
  ~ID3DXEffectCompiler() override = default;
};

// Preprocesses and parses the source (includes through pInclude, which may
// be null); on failure *ppErrors holds "memory(L,C): error: ..." lines, one
// per message, and *ppCompiler is null.
HRESULT D3DXCreateEffectCompiler(const char* pSource, UINT uLength, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                 DWORD uFlags, ID3DXEffectCompiler** ppCompiler, ID3DXBuffer** ppErrors);

// A buffer holding the text and a terminating zero.
ID3DXBuffer* MakeTextBuffer(const std::string& text);

namespace fx {
struct Effect;
// Compiles ".fx" text as D3DXCreateEffectCompiler does; false with the messages.
bool CompileText(const char* pSource, UINT uLength, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                 Effect* pEffect, std::string* pErrors);
} // namespace fx

} // namespace Vistra::vd3d
