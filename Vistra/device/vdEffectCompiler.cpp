// Buffers and the effect compiler object over the preprocessor, parser and
// blob writer.
#include "Vistra/device/vdEffectCompiler.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Vistra/device/vdFxBlob.h"
#include "Vistra/device/vdFxCompiler.h"

namespace Vistra::vd3d {

namespace {

// Builds effect compiler objects and the reference-counted byte buffers that carry their results.
// D3DXCreateEffectCompiler runs CompileText, which copies the macro list, routes includes through
// an IncludeBridge and calls Compile; the finished fx::Effect then moves into an EffectCompiler.
// Its CompileEffect only serialises that stored effect with WriteBlob into a new Buffer, so source
// errors surface when the object is created. Objects start with one reference that belongs to the
// caller and delete themselves when the count reaches zero.
class Buffer final : public ID3DXBuffer
{
public:
  explicit Buffer(size_t uBytes) : m_Bytes(uBytes) {}
  DWORD AddRef() override { return DWORD(++m_nRefs); }
  DWORD Release() override
  {
    // The result stays in a local because another thread may change m_nRefs meanwhile, and after
    // "delete this" the member no longer exists.
    int n = --m_nRefs;
    if (n == 0)
      delete this;
    return DWORD(n);
  }
  void* GetBufferPointer() override { return m_Bytes.data(); }
  DWORD GetBufferSize() override { return DWORD(m_Bytes.size()); }

private:
  std::vector<uint8_t> m_Bytes;
  std::atomic<int> m_nRefs{1};
};

class EffectCompiler final : public ID3DXEffectCompiler
{
public:
  explicit EffectCompiler(fx::Effect compiled) : m_Fx(std::move(compiled)) {}
  DWORD AddRef() override { return DWORD(++m_nRefs); }
  DWORD Release() override
  {
    int n = --m_nRefs;
    if (n == 0)
      delete this;
    return DWORD(n);
  }
  // A null ppEffect gives D3DERR_INVALIDCALL, while ppErrors is optional and is set to null. The
  // caller owns the one reference of the returned buffer.
  HRESULT CompileEffect(DWORD uFlags, ID3DXBuffer** ppEffect, ID3DXBuffer** ppErrors) override
  {
    if (ppErrors)
      *ppErrors = nullptr;
    if (!ppEffect)
      return D3DERR_INVALIDCALL;
    // The GLSL was generated at creation, so the flags change only the blob's flags word here.
    m_Fx.flags = uFlags;
    std::vector<uint8_t> blob = fx::WriteBlob(m_Fx);
    auto* pBuffer = new Buffer(blob.size());
    std::memcpy(pBuffer->GetBufferPointer(), blob.data(), blob.size());
    *ppEffect = pBuffer;
    return S_OK;
  }
  // Affects only blobs written afterwards, so it has to come before CompileEffect. Null becomes an
  // empty string, because a std::string cannot be built from a null pointer.
  void SetSourceName(const char* pPath, const char* pKey) override
  {
    m_Fx.path = pPath ? pPath : "";
    m_Fx.key = pKey ? pKey : "";
  }

private:
  fx::Effect m_Fx;
  std::atomic<int> m_nRefs{1};
};

} // namespace

ID3DXBuffer* MakeTextBuffer(const std::string& text)
{
  // One byte more than the text for the terminating zero: "abc" makes a buffer of 4 bytes.
  auto* pBuffer = new Buffer(text.size() + 1);
  std::memcpy(pBuffer->GetBufferPointer(), text.c_str(), text.size() + 1);
  return pBuffer;
}

HRESULT D3DXCreateBuffer(DWORD uBytes, ID3DXBuffer** ppBuffer)
{
  if (!ppBuffer)
    return D3DERR_INVALIDCALL;
  *ppBuffer = new Buffer(uBytes);
  return S_OK;
}

namespace fx {

// The include handler behind the preprocessor's opener: each open keeps its
// data until the matching close; the parent is the file doing the include.
struct IncludeBridge
{
  ID3DXInclude* pInclude;
  std::vector<const void*> open;

  bool Open(const std::string& name, bool bSystem, std::string* pText)
  {
    const void* pData = nullptr;
    UINT uBytes = 0;
    // The innermost open include is the parent; null tells the handler that the top source is
    // asking.
    const void* pParent = open.empty() ? nullptr : open.back();
    if (FAILED(pInclude->Open(bSystem ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name.c_str(), pParent, &pData, &uBytes)))
      return false;
    pText->assign(static_cast<const char*>(pData), pData ? uBytes : 0);
    // Pushed even when the data pointer is null, so that each successful Open still gets its
    // Close.
    open.push_back(pData);
    return true;
  }
  void Close()
  {
    if (open.empty())
      return;
    pInclude->Close(open.back());
    open.pop_back();
  }
};

// Compiles text with a D3DX macro list and include handler; the messages on failure.
bool CompileText(const char* pSource, UINT uLength, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                 Effect* pEffect, std::string* pErrors)
{
  CompileOptions options;
  for (const D3DXMACRO* p = pDefines; p && p->Name; ++p)
    options.defines.emplace_back(p->Name, p->Definition ? p->Definition : "");
  IncludeBridge bridge{pInclude, {}};
  if (pInclude) {
    // The lambdas hold the bridge by reference, so it must stay alive until Compile has returned.
    options.opener = [&bridge](const std::string& name, bool bSystem, std::string* pText) {
      return bridge.Open(name, bSystem, pText);
    };
    options.closer = [&bridge] { bridge.Close(); };
  }
  bool bOk = Compile(std::string(pSource, uLength), options, pEffect, pErrors);
  while (!bridge.open.empty()) // an error inside an include leaves it open
    bridge.Close();
  return bOk;
}

} // namespace fx

HRESULT D3DXCreateEffectCompiler(const char* pSource, UINT uLength, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                 DWORD, ID3DXEffectCompiler** ppCompiler, ID3DXBuffer** ppErrors)
{
  if (ppErrors)
    *ppErrors = nullptr;
  if (!ppCompiler || !pSource)
    return D3DERR_INVALIDCALL;
  *ppCompiler = nullptr;
  fx::Effect compiled;
  std::string errors;
  if (!fx::CompileText(pSource, uLength, pDefines, pInclude, &compiled, &errors)) {
    if (ppErrors)
      *ppErrors = MakeTextBuffer(errors);
    return E_FAIL;
  }
  *ppCompiler = new EffectCompiler(std::move(compiled));
  return S_OK;
}

} // namespace Vistra::vd3d
