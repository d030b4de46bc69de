// The compiled effect as bytes: what the effect compiler hands out and the
// shader cache stores. Little-endian and deterministic (one source, key and
// flag set always give the same bytes):
//   "VFXB", u32 format version, u32 compiler version, u32 flags,
//   path, key text, files (name, MD5 of the text; 0 is the top file),
//   parameters, samplers, programs (stage, entry, GLSL, registers and units
//   used), named programs (name, program), techniques with their passes (programs; states as id + literal
//   value or parameter index).
// Strings are u32 length + bytes. Pure code: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdFxCompiler.h"

namespace Vistra::vd3d::fx {

constexpr uint32_t kBlobFormatVersion = 1;
// Raised whenever the GLSL the compiler emits changes.
constexpr uint32_t kCompilerVersion = 3;

std::vector<uint8_t> WriteBlob(const Effect& effect);

enum class BlobStatus { Ok, NotBlob, WrongVersion, Damaged };
// True when the bytes start with the blob's magic.
bool IsBlob(const void* pData, size_t uSize);
// Reads and checks a blob: every count, index and register range is checked
// before use, so damaged bytes give Damaged (with a reason), never a crash.
BlobStatus ReadBlob(const void* pData, size_t uSize, Effect* pEffect, std::string* pWhy);

} // namespace Vistra::vd3d::fx
