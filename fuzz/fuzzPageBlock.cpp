// Page containers: a hostile container is opened with each codec, read
// whole, then changed and flushed; nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsZlib.h"

using namespace Corvel;

namespace {

void Exercise(IBlock* p)
{
  uint32_t uSize = p->GetSize();
  uint32_t uRead = uSize < (1u << 20) ? uSize : (1u << 20);
  std::vector<uint8_t> buf(uRead);
  if (uRead && p->Read(uSize - uRead, buf.data(), uRead))
    return;
  if (uSize < (1u << 20)) {
    p->SetSize(uSize + 5000);
    p->Write(uSize / 2, "fuzz", 4 <= uSize / 2 ? 4 : 0);
    p->SetSize(uSize / 3);
  }
  p->Flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  using Opener = ErrorCategory (*)(RCPtr<IBlock>&, RCPtr<IBlock>);
  for (Opener open : {&OpenZlibBlock, &OpenLZSSBlock, &OpenLZISBlock}) {
    RCPtr<IBlock> src;
    CreateMemBlock(src, 256);
    if (src->SetSize(uint32_t(uSize)) || (uSize && src->Write(0, pData, uint32_t(uSize))))
      abort();
    // The signature decides which codec may open it; make every one try.
    if (uSize >= 4) {
      const char* pSig = open == &OpenZlibBlock ? "ZLIB" : open == &OpenLZSSBlock ? "LZSS" : "LZIS";
      src->Write(0, pSig, 4);
    }
    RCPtr<IBlock> block;
    if (!open(block, src))
      Exercise(block);
  }
  return 0;
}
