// qpk: makes, lists and extracts pack archives with the engine's own pack,
// pool and codec code.
//   qpk create <pack.qpk> <folder> [zlib|lzss|lzis]   pack a folder, optionally compressing files
//   qpk list <pack.qpk>                               print every file with its sizes
//   qpk extract <pack.qpk> <folder> [raw]             unpack, decoding compressed files unless raw
#include <cstdio>
#include <cstring>
#include <string>

#include "Corvel/fs/fsPackTool.h"
#include "Corvel/fs/fsWinFS.h"

using namespace Corvel;

namespace {

int Fail(const char* pWhat, const char* pPath)
{
  const char* pText = GetThreadErrorText();
  std::fprintf(stderr, "qpk: %s %s: %s\n", pWhat, pPath, pText ? pText : "failed");
  return 1;
}

int Usage()
{
  std::fprintf(stderr, "usage: qpk create <pack.qpk> <folder> [zlib|lzss|lzis]\n"
                       "       qpk list <pack.qpk>\n"
                       "       qpk extract <pack.qpk> <folder> [raw]\n");
  return 2;
}

int Create(IFileSystem* pDisk, const char* pPack, const char* pFolder, const char* pCodec)
{
  std::string codec = pCodec ? pCodec : "";
  PackTool::Codec c = codec.empty()       ? PackTool::Codec::None
                      : codec == "zlib"   ? PackTool::Codec::Zlib
                      : codec == "lzss"   ? PackTool::Codec::Lzss
                      : codec == "lzis"   ? PackTool::Codec::Lzis
                                          : PackTool::Codec(-1);
  if (c == PackTool::Codec(-1)) {
    std::fprintf(stderr, "qpk: unknown codec %s (zlib, lzss or lzis)\n", codec.c_str());
    return 2;
  }
  return PackTool::Create(pDisk, pPack, pFolder, c) ? Fail("cannot create", pPack) : 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3)
    return Usage();
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  std::string command = argv[1];
  if (command == "create" && (argc == 4 || argc == 5))
    return Create(disk, argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (command == "list" && argc == 3) {
    std::printf("    stored    decoded  path\n");
    auto print = [](const std::string& path, uint32_t uStored, uint32_t uDecoded) {
      std::printf("%10u %10u  %s\n", uStored, uDecoded, path.c_str());
    };
    return PackTool::List(disk, argv[2], print) ? Fail("cannot list", argv[2]) : 0;
  }
  if (command == "extract" && (argc == 4 || (argc == 5 && !std::strcmp(argv[4], "raw"))))
    return PackTool::Extract(disk, argv[2], argv[3], argc == 5) ? Fail("cannot extract", argv[2]) : 0;
  return Usage();
}
