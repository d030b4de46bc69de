// vmov: makes, lists and decodes the engine's movies.
//   vmov make out.vmv --size WxH --fps N[/D] --key K [--alpha]
//             (--frames DIR | --procedural intro|logo --count N) [--wav FILE]...
//   vmov info file
//   vmov frame file n out.png
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vistra/device/vdImage.h"
#include "Vistra/vmov/vmovFormat.h"
#include "tools/vmov/vmovTool.h"

namespace {

namespace vd = Vistra::vd3d;

int Usage()
{
  std::fprintf(stderr, "usage: vmov make out.vmv --size WxH --fps N[/D] --key K [--alpha]\n"
                       "                 (--frames DIR | --procedural intro|logo --count N) [--wav FILE]...\n"
                       "       vmov info file\n"
                       "       vmov frame file n out.png\n");
  return 2;
}

int Fail(const std::string& error)
{
  std::fprintf(stderr, "vmov: %s\n", error.c_str());
  return 1;
}

// A file that could not be opened leaves the stream in a failed state without end-of-file, which
// gives false. An empty file that opens gives true with no bytes.
bool ReadBytes(const std::string& path, std::vector<uint8_t>& out)
{
  std::ifstream in(path, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bool(in) || in.eof();
}

struct MakeArgs
{
  // Settings not named on the command line keep the defaults of EncodeSettings.
  vmov::EncodeSettings Settings;
  // ParseMake accepts the arguments only when exactly one of these two is set.
  std::string FramesDir, Procedural;
  // Read for procedural movies only; with --frames the number of images decides.
  uint32_t uCount = 0;
  std::vector<std::string> Wavs;
};

// Parses key and value pairs from argv[3] on, after the command and the output path. A key whose
// value does not parse matches no later branch and ends in the same false as an unknown key, for
// which MakeCommand prints the usage.
bool ParseMake(int argc, char** argv, MakeArgs& a)
{
  for (int i = 3; i < argc; ++i) {
    std::string key = argv[i];
    const char* pValue = i + 1 < argc ? argv[i + 1] : nullptr;
    // The one key without a value, so it is handled before the check for one; it may therefore
    // stand last.
    if (key == "--alpha") {
      a.Settings.bAlpha = true;
      continue;
    }
    if (!pValue)
      return false;
    ++i;
    if (key == "--size" && sscanf(pValue, "%ux%u", &a.Settings.uWidth, &a.Settings.uHeight) == 2)
      continue;
    // One number is enough: "30" sets only the numerator and leaves the divisor at its default,
    // while "30000/1001" sets both.
    if (key == "--fps" && sscanf(pValue, "%u/%u", &a.Settings.uRateNum, &a.Settings.uRateDiv) >= 1)
      continue;
    if (key == "--key" && sscanf(pValue, "%u", &a.Settings.uKeyInterval) == 1)
      continue;
    if (key == "--count" && sscanf(pValue, "%u", &a.uCount) == 1)
      continue;
    if (key == "--frames" || key == "--procedural" || key == "--wav") {
      (key == "--frames" ? a.FramesDir : key == "--procedural" ? a.Procedural : a.Wavs.emplace_back()) = pValue;
      continue;
    }
    return false;
  }
  // True when exactly one picture source was given; both or neither is refused.
  return a.FramesDir.empty() != a.Procedural.empty();
}

// Fills out in playing order, either by drawing uCount pictures or by reading the images of a
// directory.
bool LoadPictures(const MakeArgs& a, std::vector<vmov::Picture>& out, std::string& error)
{
  const vmov::EncodeSettings& s = a.Settings;
  std::vector<uint8_t> rgba;
  if (!a.Procedural.empty()) {
    for (uint32_t n = 0; n < a.uCount; ++n) {
      if (!vmovtool::DrawProcedural(a.Procedural, n, a.uCount, s.uWidth, s.uHeight, rgba))
        return error = "unknown procedural movie " + a.Procedural, false;
      out.push_back(vmov::FromRgba(rgba.data(), s.uWidth, s.uHeight, s.bAlpha));
    }
    return true;
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(a.FramesDir)) {
    std::string ext = entry.path().extension().string();
    // Lowered so that .PNG and .TGA files are taken too.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".png" || ext == ".tga")
      files.push_back(entry.path().string());
  }
  // A directory is listed in no particular order, so the names decide the frame order. They
  // compare as text: frame10 comes before frame2, so numbers need leading zeros, as in frame02 and
  // frame10.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    vd::ImageRGBA image;
    if (!vd::LoadImage(f, image, &error))
      return false;
    // Images are not scaled. The conversion below is told the size from the settings, so the
    // pixels must have exactly that size.
    if (image.uWidth != s.uWidth || image.uHeight != s.uHeight)
      return error = f + ": image size differs from --size", false;
    out.push_back(vmov::FromRgba(image.pixels.data(), s.uWidth, s.uHeight, s.bAlpha));
  }
  return true;
}

int MakeCommand(int argc, char** argv)
{
  MakeArgs a;
  if (!ParseMake(argc, argv, a))
    return Usage();
  std::vector<vmov::Picture> pictures;
  std::vector<vmov::SoundTrack> tracks;
  std::string error;
  if (!LoadPictures(a, pictures, error))
    return Fail(error);
  for (const std::string& wav : a.Wavs) {
    // Taken in a statement of its own, before emplace_back grows the vector. Inside the call the
    // order of evaluation would be open. The ids thus run from 0 in the order of the --wav
    // options.
    uint32_t uId = uint32_t(tracks.size());
    if (!vmovtool::ReadWavTrack(wav, uId, tracks.emplace_back(), error))
      return Fail(error);
  }
  std::vector<uint8_t> bytes;
  // The output is touched only if encoding succeeded, and both steps report through the same
  // error.
  if (!vmov::Encode(a.Settings, pictures, tracks, bytes, error) ||
      !vd::WriteFileReplacing(argv[2], bytes, &error))
    return Fail(error);
  std::printf("%s: %zu frames, %zu bytes\n", argv[2], pictures.size(), bytes.size());
  return 0;
}

int InfoCommand(const char* pPath)
{
  std::vector<uint8_t> bytes;
  vmov::FileHeader h;
  std::string error;
  // ReadBytes gives no reason of its own, so an empty error stands for a failed read and gets a
  // message here.
  if (!ReadBytes(pPath, bytes) || !vmov::ParseHeader(bytes.data(), bytes.size(), h, error))
    return Fail(error.empty() ? std::string("can not read ") + pPath : error);
  std::printf("%s: %ux%u%s, %u frames at %u/%u fps, key every %u\n", pPath, h.uWidth, h.uHeight,
              h.HasAlpha() ? " with alpha" : "", h.uFrames, h.uRateNum, h.uRateDiv, h.uKeyInterval);
  for (const vmov::TrackInfo& t : h.Tracks)
    std::printf("track %u: %u Hz, %u channel(s)\n", t.uId, t.uRate, t.uChannels);
  // 64 bits wide, so that the sum over a long movie does not overflow.
  uint64_t uTotal = 0;
  std::string keys;
  for (uint32_t i = 0; i < h.uFrames; ++i) {
    uTotal += h.Index[i].uSize;
    if (h.Index[i].uFlags & vmov::kFrameKey)
      keys.append(" ").append(std::to_string(i + 1));
  }
  std::printf("key frames:%s\nframe bytes: %llu total, %llu average\n", keys.c_str(),
              (unsigned long long)uTotal, (unsigned long long)(uTotal / h.uFrames));
  return 0;
}

int FrameCommand(const char* pPath, const char* pFrame, const char* pOut)
{
  std::vector<uint8_t> bytes;
  vd::ImageRGBA image;
  std::string error;
  if (!ReadBytes(pPath, bytes))
    return Fail(std::string("can not read ") + pPath);
  // Text that is no number becomes 0, which DecodeToRgba rejects because frames count from 1. The
  // picture is saved only after decoding succeeded.
  if (!vmovtool::DecodeToRgba(bytes, uint32_t(std::strtoul(pFrame, nullptr, 10)), image.pixels, image.uWidth,
                              image.uHeight, error) ||
      !vd::SaveImage(image, vd::ImageFileFormat::Png, pOut, &error))
    return Fail(error);
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  // Only make takes a varying number of arguments, and ParseMake checks those; info and frame need
  // an exact count.
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0)
    return MakeCommand(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "info") == 0)
    return InfoCommand(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "frame") == 0)
    return FrameCommand(argv[2], argv[3], argv[4]);
  return Usage();
}
