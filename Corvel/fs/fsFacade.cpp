// The process-wide root, its lock and the decoder table.
#include "Corvel/fs/fsFacade.h"

#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsFSLock.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/os/osFolder.h"

namespace Corvel::FS {

namespace {

// Gives the process one root file system and forwards path operations to it under the FS lock.
// Blocks opened for reading then pass, outside the lock, through a decoder chosen by their first
// four bytes. The root and the decoder table are shared state without a guard against being
// changed during use, so both are set up before other threads make calls.
constexpr int kMaxDecoders = 3;

struct Decoder
{
  uint32_t uSignature;
  DecoderFactory pfnFactory;
};

// Written at boot and shut-down while no other thread runs.
IFileSystem* s_pRoot = nullptr;
Decoder s_Decoders[kMaxDecoders];
int s_nDecoders = 0;

// What every call reports before Init or after Done: no root to ask.
ErrorCategory NoRoot(const char* pPath)
{
  return SetError(Err::FileSystemError, "no file system is set up (asked for \"%s\")", pPath ? pPath : "");
}

} // namespace

void Init(RCPtr<IFileSystem> root)
{
  // The new root is referenced before the old one is released, so passing the current root again
  // can't destroy it. s_pRoot is a plain pointer, and this reference is the one Done gives back.
  if (root)
    root->AddRef();
  if (s_pRoot)
    s_pRoot->Release();
  s_pRoot = root;
  CreateFSLock();
}

void Done()
{
  DestroyFSLock();
  IFileSystem* pRoot = s_pRoot;
  // Cleared before the release, so anything the root's destruction calls here finds no root
  // instead of a dying one.
  s_pRoot = nullptr;
  if (pRoot)
    pRoot->Release();
}

RCPtr<IFileSystem> GetRoot()
{
  return RCPtr<IFileSystem>(s_pRoot);
}

void RegisterDecoder(uint32_t uSignature, DecoderFactory pfnFactory)
{
  // Looking up first lets a known signature change its factory even when the table is full.
  int i = FindDecoder(uSignature);
  if (i >= 0)
    s_Decoders[i].pfnFactory = pfnFactory;
  else if (s_nDecoders < kMaxDecoders)
    s_Decoders[s_nDecoders++] = {uSignature, pfnFactory};
}

int FindDecoder(uint32_t uSignature)
{
  for (int i = 0; i < s_nDecoders; ++i)
    if (s_Decoders[i].uSignature == uSignature)
      return i;
  return -1;
}

void ClearDecoders()
{
  // Only the count is reset; old entries are out of FindDecoder's reach and get overwritten by
  // later registrations.
  s_nDecoders = 0;
}

ErrorCategory DecodeBlock(RCPtr<IBlock> src, RCPtr<IBlock>& out)
{
  // Set first, so that a short file or an unknown signature returns the block as stored.
  out = src;
  if (s_nDecoders == 0 || src->GetSize() < 4)
    return nullptr;
  uint8_t sig[4];
  if (ErrorCategory err = src->Read(0, sig, 4))
    return err;
  // Builds the same value as MakeSignature: the bytes 'Z', 'L', 'I', 'B' give 0x42494C5A. The
  // casts come before the shifts so that a high top byte isn't shifted into the sign bit of an
  // int.
  int i = FindDecoder(uint32_t(sig[0]) | uint32_t(sig[1]) << 8 | uint32_t(sig[2]) << 16 | uint32_t(sig[3]) << 24);
  if (i < 0)
    return nullptr;
  return s_Decoders[i].pfnFactory(out, src);
}

ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode)
{
  // The inner scope ends the lock before decoding, so a slow decoder doesn't hold up other
  // threads' file calls.
  ErrorCategory err;
  {
    ScopedFSLock lock;
    err = s_pRoot ? s_pRoot->Open(out, pPath, uMode) : NoRoot(pPath);
    if (err) {
      out = nullptr;
      return err;
    }
  }
  if (s_nDecoders == 0 || (uMode & (OPEN_RAW | OPEN_WRITE)))
    return nullptr;
  // Decodes into a second pointer, so out still holds the stored block if the decoder fails.
  RCPtr<IBlock> decoded;
  err = DecodeBlock(out, decoded);
  if (err)
    return err;
  out = decoded;
  return nullptr;
}

ErrorCategory FindFirst(RCPtr<IEnum>& out, const char* pFolder)
{
  ScopedFSLock lock;
  ErrorCategory err = s_pRoot ? s_pRoot->FindFirst(out, pFolder) : NoRoot(pFolder);
  if (err)
    out = nullptr;
  return err;
}

bool Exists(const char* pPath)
{
  // An empty path is refused here, although a dispatcher with a mount at "" would call it
  // existing.
  if (!pPath || !*pPath || !s_pRoot)
    return false;
  ScopedFSLock lock;
  return s_pRoot->Exists(pPath);
}

uint32_t GetFileSize(const char* pPath, bool bRaw)
{
  // Without decoders the stored and decoded sizes are the same, so the root can answer without
  // opening the file. Otherwise the file is opened, and a decoder's error also gives 0.
  if (s_nDecoders == 0) {
    ScopedFSLock lock;
    return s_pRoot ? s_pRoot->GetFileSize(pPath) : 0;
  }
  RCPtr<IBlock> block;
  if (Open(block, pPath, bRaw ? OPEN_READ | OPEN_SHARE_READ | OPEN_RAW : OPEN_READ | OPEN_SHARE_READ))
    return 0;
  return block->GetSize();
}

ErrorCategory Delete(const char* pPath)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pPath);
  return s_pRoot->Delete(pPath);
}

ErrorCategory Rename(const char* pOld, const char* pNew)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pOld);
  return s_pRoot->Rename(pOld, pNew);
}

ErrorCategory Replace(const char* pFrom, const char* pTo)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pFrom);
  return s_pRoot->Replace(pFrom, pTo);
}

ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pPath);
  return s_pRoot->GetAttributes(uAttributes, pPath);
}

ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pPath);
  return s_pRoot->SetAttributes(pPath, uSet, uClear);
}

ErrorCategory CreateDirectory(const char* pPath)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pPath);
  return s_pRoot->CreateDirectory(pPath);
}

ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pPath);
  return s_pRoot->GetMetadata(pPath, key, out);
}

ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize)
{
  ScopedFSLock lock;
  if (!s_pRoot)
    return NoRoot(pPath);
  return s_pRoot->GetFileMemory(pPath, pData, uSize);
}

ErrorCategory Flush()
{
  ScopedFSLock lock;
  // With no root there is nothing to write out, so this counts as success.
  if (!s_pRoot)
    return nullptr;
  return s_pRoot->Flush();
}

ErrorCategory GetMetadataString(const char* pPath, const StrID& key, std::string& text)
{
  ScopedFSLock lock;
  if (!s_pRoot) {
    // Other keys leave text as the caller passed it, and the call still succeeds.
    if (key == KeyOSPath())
      text = pPath;
    return nullptr;
  }
  RCPtr<IBlock> value;
  if (ErrorCategory err = s_pRoot->GetMetadata(pPath, key, value))
    return err;
  // Success without a block means that the file has no such metadata.
  if (!value) {
    text.clear();
    return nullptr;
  }
  // The value is read into a local string and swapped in at the end, so a failed read leaves text
  // unchanged.
  std::string bytes(value->GetSize(), '\0');
  if (ErrorCategory err = value->Read(0, bytes.data(), uint32_t(bytes.size())))
    return err;
  text.swap(bytes);
  return nullptr;
}

void WaitForOutsideChanges()
{
  OS::WaitForOutsideChanges();
}

} // namespace Corvel::FS
