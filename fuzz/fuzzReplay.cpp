// A plain driver for a fuzz target, without libFuzzer: every file of the
// folders (or the files) named on the command line is handed to the target
// once, in name order. The sanitizer build runs the committed corpora
// through it, so a reader change that breaks on a known input fails a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* pArgc, char*** pArgv);

namespace {

void Collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& out)
{
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.is_regular_file())
        out.push_back(entry.path());
  } else if (std::filesystem::is_regular_file(path)) {
    out.push_back(path);
  }
}

} // namespace

int main(int argc, char** argv)
{
  // Through a variable: a target without the function leaves it null.
  int (*volatile pfnInitialize)(int*, char***) = LLVMFuzzerInitialize;
  if (pfnInitialize)
    pfnInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i)
    Collect(argv[i], files);
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A zero-length vector's data() may be null; the target gets a real pointer.
    static const uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
