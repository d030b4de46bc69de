// Targa rotation and mirroring.
#include "Pelgin/app/appTarga.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "Corvel/fs/fsFacade.h"

namespace Pelgin {

namespace {

// Rotates or mirrors uncompressed Targa images, either in memory or as a file on disk. StepsOf
// turns the mode name into up to three basic steps, and ReadHeader checks the bytes and describes
// the pixels as an Image pointing into them. The steps then run in a fixed order: mirror rows,
// reverse rows, transpose. The first two work in place, while the transpose builds a new file
// image. For a file on disk, the result is written only after the transformation has succeeded.
constexpr size_t kHeaderSize = 18;

// Rotations are made up of these steps. For rot90, the stored rows 1 2 / 3 4 are mirrored to 2 1 /
// 4 3 and then transposed to 2 4 / 1 3.
struct Steps
{
  bool bMirrorRows, bReverseRows, bTranspose;
};

bool StepsOf(const char* pMode, Steps& steps)
{
  static const struct
  {
    const char* pName;
    Steps steps;
  } s_Modes[] = {
      {"rot90", {true, false, true}},   {"rot270", {false, true, true}}, {"rot180", {true, true, false}},
      {"flipx", {true, false, false}}, {"flipy", {false, true, false}}, {"flipxy", {true, true, false}},
  };
  for (const auto& mode : s_Modes) {
    // The match is exact, including case; a null mode matches nothing and ends in false.
    if (pMode && std::strcmp(pMode, mode.pName) == 0) {
      steps = mode.steps;
      return true;
    }
  }
  return false;
}

// Does not own its pixels: it is valid only as long as the string it was read from keeps its
// buffer.
struct Image
{
  uint8_t* pPixels;
  size_t uWidth, uHeight, uBpp;
  uint8_t* Pixel(size_t uRow, size_t uColumn) const { return pPixels + (uRow * uWidth + uColumn) * uBpp; }
};

// Uncompressed true-colour or grey images without a colour map, of 2, 3 or
// 4 bytes per pixel, whose pixels lie wholly within the file.
bool ReadHeader(std::string& bytes, Image& image)
{
  if (bytes.size() < kHeaderSize)
    return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  uint8_t uType = p[2];
  if (p[1] != 0 || (uType != 2 && uType != 3))
    return false;
  // The sizes are stored low byte first: 0x80 followed by 0x02 gives 640.
  image.uWidth = size_t(p[12] | p[13] << 8);
  image.uHeight = size_t(p[14] | p[15] << 8);
  // Whole bytes only, so a depth of 15 bits gives 1 and is refused below, as is 8-bit grey.
  image.uBpp = size_t(p[16] / 8);
  if (image.uBpp < 2 || image.uBpp > 4)
    return false;
  // Byte 0 is the length of the ID field, which lies between the header and the pixels.
  size_t uStart = kHeaderSize + p[0];
  if (uStart + image.uWidth * image.uHeight * image.uBpp > bytes.size())
    return false;
  image.pPixels = reinterpret_cast<uint8_t*>(bytes.data()) + uStart;
  return true;
}

void SwapPixels(uint8_t* a, uint8_t* b, size_t uBpp)
{
  for (size_t i = 0; i < uBpp; ++i)
    std::swap(a[i], b[i]);
}

void MirrorRows(const Image& image)
{
  for (size_t r = 0; r < image.uHeight; ++r) {
    // Stops at the middle, since going on would swap the pairs back. With a width of 5, columns 0
    // and 4 and then 1 and 3 change places, and column 2 stays.
    for (size_t c = 0; c < image.uWidth / 2; ++c)
      SwapPixels(image.Pixel(r, c), image.Pixel(r, image.uWidth - 1 - c), image.uBpp);
  }
}

void ReverseRows(const Image& image)
{
  // A whole row is swapped as if it were one pixel of this many bytes.
  size_t uRow = image.uWidth * image.uBpp;
  for (size_t r = 0; r < image.uHeight / 2; ++r)
    SwapPixels(image.Pixel(r, 0), image.Pixel(image.uHeight - 1 - r, 0), uRow);
}

// A new file: the header with no ID field and width and height exchanged,
// then pixel (r, c) at (c, r).
std::string Transpose(const std::string& bytes, const Image& image)
{
  std::string out(kHeaderSize + image.uWidth * image.uHeight * image.uBpp, '\0');
  std::memcpy(out.data(), bytes.data(), kHeaderSize);
  // The ID field is not copied, so its length must be 0 for the pixels to be found right after the
  // header.
  out[0] = 0;
  // Width is in bytes 12 and 13, height in 14 and 15; low and high bytes are exchanged separately.
  std::swap(out[12], out[14]);
  std::swap(out[13], out[15]);
  Image target{reinterpret_cast<uint8_t*>(out.data()) + kHeaderSize, image.uHeight, image.uWidth, image.uBpp};
  for (size_t r = 0; r < image.uHeight; ++r) {
    for (size_t c = 0; c < image.uWidth; ++c)
      std::memcpy(target.Pixel(c, r), image.Pixel(r, c), image.uBpp);
  }
  return out;
}

Corvel::ErrorCategory ReadWhole(const char* pPath, std::string& bytes)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return err;
  bytes.assign(file->GetSize(), '\0');
  return file->Read(0, bytes.data(), uint32_t(bytes.size()));
}

Corvel::ErrorCategory WriteWhole(const char* pPath, const std::string& bytes)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(file, pPath, uMode))
    return err;
  if (Corvel::ErrorCategory err = file->SetSize(uint32_t(bytes.size())))
    return err;
  return file->Write(0, bytes.data(), uint32_t(bytes.size()));
}

// The new contents go to a temporary beside the file, which then takes its
// place: a failed write leaves the old image, a failed rename the new one
// in the temporary.
Corvel::ErrorCategory ReplaceFile(const char* pPath, const std::string& bytes)
{
  std::string temporary = std::string(pPath) + ".tmp";
  Corvel::ErrorCategory err = WriteWhole(temporary.c_str(), bytes);
  // The old file is deleted only once the temporary is completely written. If either step fails,
  // the temporary is removed.
  if (!err)
    err = Corvel::FS::Delete(pPath);
  if (err) {
    Corvel::FS::Delete(temporary.c_str());
    return err;
  }
  return Corvel::FS::Rename(temporary.c_str(), pPath);
}

} // namespace

bool TransformTarga(std::string& bytes, const char* pMode)
{
  Steps steps{};
  Image image{};
  // Both checks come before the first change, so false means the bytes are as they were.
  if (!StepsOf(pMode, steps) || !ReadHeader(bytes, image))
    return false;
  if (steps.bMirrorRows)
    MirrorRows(image);
  if (steps.bReverseRows)
    ReverseRows(image);
  // Has to be the last step: the assignment replaces the contents that image points into.
  if (steps.bTranspose)
    bytes = Transpose(bytes, image);
  return true;
}

Corvel::ErrorCategory RotateTargaFile(const char* pPath, const char* pMode)
{
  std::string bytes;
  if (Corvel::ErrorCategory err = ReadWhole(pPath, bytes))
    return err;
  // An unknown mode or an unsupported image counts as no error, and the file is left untouched.
  if (!TransformTarga(bytes, pMode))
    return nullptr;
  return ReplaceFile(pPath, bytes);
}

} // namespace Pelgin
