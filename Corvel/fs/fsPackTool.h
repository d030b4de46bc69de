// Packing a folder of the disk into a pack archive, listing a pack and
// unpacking it: the work of the qpk tool, over the engine's own pack, pool
// and codec code. Failures set the thread's error text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel::PackTool {

enum class Codec { None, Zlib, Lzss, Lzis };

// Packs the folder (links to folders are not followed) into a new pack that
// is written beside the target and moved over it only when complete; a
// failed run removes it and leaves an old pack as it was. Two names of one
// folder that differ only in letter case are refused.
ErrorCategory Create(IFileSystem* pDisk, const char* pPack, const char* pFolder, Codec codec);

using ListFn = std::function<void(const std::string& path, uint32_t uStored, uint32_t uDecoded)>;
// Calls fn for every file of the pack, depth first, with its stored size and
// its decoded size (the stored size for files that are not compressed).
ErrorCategory List(IFileSystem* pDisk, const char* pPack, const ListFn& fn);

// Writes every folder and file of the pack below the folder, decoding
// compressed files unless bRaw; names that would leave the folder are refused.
ErrorCategory Extract(IFileSystem* pDisk, const char* pPack, const char* pFolder, bool bRaw);

} // namespace Corvel::PackTool
