// Reads model files out of engine blocks, so that they come from folders and
// packs like every other file. Each thread registers the block it is reading
// (one at a time); the table is guarded by the reader lock, and the block is
// read outside it, so any number of threads may load at once.
#pragma once

#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Corvel {
class IBlock;
}

namespace Vistra {

class GrannyReader final : public vmdl::IReader
{
public:
  // Registers the block for the calling thread, replacing (and releasing) an
  // earlier registration of that thread.
  static void Open(GrannyReader& out, Corvel::RCPtr<Corvel::IBlock> block);
  // Reads from the calling thread's block; answers the bytes actually read,
  // 0 after a failed block read (which is printed as a located error).
  uint32_t ReadAtMost(uint32_t uPos, uint32_t uCount, void* pDest) override;
  // Removes the calling thread's registration.
  void Close();
  // Threads with a registration (for tests and statistics).
  static uint32_t RegisteredThreads();
};

// Opens a reader over the block, reads the whole file and closes the reader;
// null and a message in *pError for a failed read or a damaged file.
vmdl::File* ReadModelFile(Corvel::RCPtr<Corvel::IBlock> block, std::string* pError = nullptr);

} // namespace Vistra
