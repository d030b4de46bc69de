// vmdl: converts glTF 2.0 sources into the engine's model files, packs them
// and dumps them as text.
//   vmdl model in.gltf out.m.gr2 --name N [--depth out.depth.m.gr2]
//   vmdl anim in.gltf out.a.gr2 --model N [--names a,b]
//   vmdl pack dir/ files...
//   vmdl dump file
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vmdl/convert/vmdlConvert.h"

namespace {

using namespace vmdl::Convert;

// Exit code 2 marks a wrong command line, as opposed to the 1 that Fail returns for work that went
// wrong.
int Usage()
{
  std::fprintf(stderr,
               "usage: vmdl model in.gltf out.m.gr2 --name N [--depth out.depth.m.gr2]\n"
               "       vmdl anim in.gltf out.a.gr2 --model N [--names a,b]\n"
               "       vmdl pack dir/ files...\n"
               "       vmdl dump file\n");
  return 2;
}

int Fail(const std::string& error)
{
  std::fprintf(stderr, "vmdl: %s\n", error.c_str());
  return 1;
}

// The value after --key, or the fallback.
std::string Option(int argc, char** argv, const char* pKey, const std::string& fallback = "")
{
  // Starts at 4 because the command, input and output come before the options. The bound leaves
  // room for a value, so a key at the very end yields the fallback; of repeated keys the first
  // wins.
  for (int i = 4; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], pKey) == 0)
      return argv[i + 1];
  return fallback;
}

// The summary is printed only after the file is in place, and the result serves directly as the
// exit code.
int WriteConverted(const vmdl::Build::File& file, const std::string& path)
{
  std::string error;
  if (!WriteFileReplacing(path, vmdl::Build::WriteImage(file), error))
    return Fail(error);
  std::printf("%s: %s\n", path.c_str(), Summary(file).c_str());
  return 0;
}

int ModelCommand(int argc, char** argv)
{
  std::vector<uint8_t> source;
  std::string error;
  if (!ReadWholeFile(argv[2], source, error))
    return Fail(error);
  ModelOptions options{Option(argc, argv, "--name"), false};
  vmdl::Build::File file;
  if (!ConvertModel(source, argv[2], options, file, error))
    return Fail(error);
  // A non-zero code ends the command here, before the depth model is tried.
  if (int nRc = WriteConverted(file, argv[3]))
    return nRc;
  std::string depth = Option(argc, argv, "--depth");
  if (depth.empty())
    return 0;
  // The same source bytes are converted a second time with only this option changed. The main
  // model is already on disk by now and stays there if the depth conversion fails.
  options.bDepth = true;
  if (!ConvertModel(source, argv[2], options, file, error))
    return Fail(error);
  return WriteConverted(file, depth);
}

int AnimCommand(int argc, char** argv)
{
  std::vector<uint8_t> source;
  std::string error;
  if (!ReadWholeFile(argv[2], source, error))
    return Fail(error);
  AnimOptions options{Option(argc, argv, "--model"), Option(argc, argv, "--names")};
  vmdl::Build::File file;
  if (!ConvertAnimation(source, argv[2], options, file, error))
    return Fail(error);
  return WriteConverted(file, argv[3]);
}

} // namespace

int main(int argc, char** argv)
{
  // Each command reads argv[2], so this check has to come before the dispatch. A model or anim
  // command without an output path falls through to the usage text at the end.
  if (argc < 3)
    return Usage();
  std::string command = argv[1];
  if (command == "model" && argc >= 4)
    return ModelCommand(argc, argv);
  if (command == "anim" && argc >= 4)
    return AnimCommand(argc, argv);
  if (command == "pack") {
    std::string error, report;
    // The files start at argv[3]; with none given both pointers are equal and the list is empty.
    if (!Pack(argv[2], std::vector<std::string>(argv + 3, argv + argc), error, &report))
      return Fail(error);
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  if (command == "dump") {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(argv[2], bytes, error))
      return Fail(error);
    std::string text = Dump(bytes, error);
    // Empty text is how a failed dump is recognised, with the reason in error.
    if (text.empty())
      return Fail(std::string(argv[2]) + ": " + error);
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  return Usage();
}
