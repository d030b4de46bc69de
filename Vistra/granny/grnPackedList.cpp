// Lists what the packed mesh and animation files hold.
#include "Vistra/granny/grnPackedList.h"

#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra {

namespace {

// A file with at least one animation is listed as an animation, by its first entry; otherwise the
// first model is described, with zero counts if there is none. Text beyond 319 characters is cut
// off by snprintf.
std::string Describe(const vmdl::FileInfo& info)
{
  char line[320];
  if (!info.Animations.empty()) {
    const vmdl::Animation& a = info.Animations[0];
    std::snprintf(line, sizeof line, "%s: animation, %zu bones, %.3f s", info.SourceFileName,
                  a.TrackGroups.empty() ? size_t(0) : a.TrackGroups[0].Tracks.size(), double(a.Duration));
  } else {
    const vmdl::Model* m = info.Models.empty() ? nullptr : &info.Models[0];
    std::snprintf(line, sizeof line, "%s: mesh, %zu bones, %zu sub-meshes", info.SourceFileName,
                  m ? m->pSkeleton->Bones.size() : size_t(0), m ? m->MeshBindings.size() : size_t(0));
  }
  return line;
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& out)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  // Open answers non-zero on failure, and a missing block counts as failure too.
  if (Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ) || !block.Get())
    return false;
  out.resize(block->GetSize());
  // An empty file succeeds without a read. Read reports success with a null result.
  return out.empty() || block->Read(0, out.data(), uint32_t(out.size())) == nullptr;
}

} // namespace

std::vector<std::string> DescribePackedRecords(const std::vector<uint8_t>& stream)
{
  std::vector<std::string> lines;
  std::vector<uint32_t> words;
  for (size_t uAt = 0; uAt < stream.size();) {
    uint32_t uLen = 0;
    // The order matters: the length is copied only once four bytes are known to remain, which also
    // keeps the last subtraction from wrapping. With 10 bytes left and a length of 8, 8 > 6 marks
    // the stream as damaged, and with no trustworthy length the walk has to stop.
    if (stream.size() - uAt < 4 || (std::memcpy(&uLen, &stream[uAt], 4), uLen > stream.size() - uAt - 4)) {
      lines.push_back("damaged record stream at byte " + std::to_string(uAt));
      break;
    }
    // An aligned copy: records follow each other without padding.
    words.assign(uLen / 4 + 1, 0);
    std::memcpy(words.data(), &stream[uAt + 4], uLen);
    std::string error;
    vmdl::File* pFile = vmdl::Rebase(words.data(), uLen, &error);
    // A record that fails here only adds its error line; its length is still known, so the walk
    // goes on with the next one.
    lines.push_back(pFile ? Describe(*vmdl::GetFileInfo(pFile)) : "damaged record: " + error);
    vmdl::FreeFile(pFile);
    // Steps over the length word and the payload: a record of 8 bytes at 0 puts the next at 12.
    uAt += 4 + size_t(uLen);
  }
  return lines;
}

void LogPackedAssets(const char* pFolder)
{
  for (const char* pName : {"meshes.gr2.bin", "animations.bin"}) {
    std::vector<uint8_t> bytes;
    std::string path = std::string(pFolder) + pName;
    if (!ReadAll(path, bytes))
      continue;
    std::vector<std::string> lines = DescribePackedRecords(bytes);
    Corvel::Debug::Print(Corvel::g_chDebug, "Packed assets in %s: %zu records\n", path.c_str(), lines.size());
    for (const std::string& line : lines)
      Corvel::Debug::Print(Corvel::g_chDebug, "  %s\n", line.c_str());
  }
}

} // namespace Vistra
