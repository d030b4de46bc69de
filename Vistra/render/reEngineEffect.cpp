// Effects compiled from the engine's files.
#include "Vistra/render/reEngineEffect.h"

#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdEffectCompiler.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Effect files past this size are refused before they are read.
constexpr uint32_t kMaxEngineEffectBytes = 1u << 20;

} // namespace

// The file is read whole into memory once its size has passed the limit, then handed to D3DX as
// text. The returned effect carries a reference that the caller must release.
ID3DXEffect* LoadEngineEffect(IDirect3DDevice9* pDevice, const char* pPath)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  std::string text;
  Corvel::ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ);
  // A failed open counts as size 0, so only a block that opened is asked for its size.
  uint32_t uSize = err ? 0 : file->GetSize();
  if (!err && uSize <= kMaxEngineEffectBytes) {
    text.resize(uSize);
    err = file->Read(0, text.data(), uSize);
  }
  // An oversized file leaves err null, so the message falls back to its own text.
  if (err || uSize > kMaxEngineEffectBytes) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "cannot read %s: %s\n", pPath, err ? err : "larger than 1 MB");
    return nullptr;
  }
  ID3DXEffect* pEffect = nullptr;
  ID3DXBuffer* pErrors = nullptr;
  // No include handler is passed, so an include directive in the effect text fails to compile.
  if (D3DXCreateEffect(pDevice, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &pEffect, &pErrors) !=
      S_OK) {
    std::string message = pErrors ? std::string(static_cast<const char*>(pErrors->GetBufferPointer()),
                                                pErrors->GetBufferSize())
                                  : std::string("no compiler output");
    CR_PRINT_ERROR(Corvel::g_chVistra, "%s: %s\n", pPath, message.c_str());
    pEffect = nullptr;
  }
  // Warnings can fill this buffer even when the compile succeeds, so both outcomes release it.
  if (pErrors)
    pErrors->Release();
  return pEffect;
}

} // namespace Vistra
