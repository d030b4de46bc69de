// The effect compiler: ".fx" text (declarations in the effect grammar, code
// in GLSL 4.50 blocks) into a compiled effect: parameters with their
// registers, samplers with their units and states, passes with their states,
// and one GLSL text per program with this layer's prologue and epilogue.
// Needs no GL: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Vistra/device/vdFxPreprocessor.h"
#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d::fx {

enum class ParamType { Bool, Int, Float, Vec2, Vec3, Vec4, Mat4, Texture2D, Texture3D, TextureCube };

// Register files of the two stages.
enum Stage { kVertex = 0, kPixel = 1 };
constexpr uint32_t kRegisterCount[2] = {256, 224};
constexpr uint32_t kUnitCount = 16;

struct Param
{
  std::string name, semantic;
  ParamType type = ParamType::Float;
  uint32_t elements = 0; // 0: not an array
  bool bColumnMajor = false;
  int pin[2] = {-1, -1};     // @register(vs|ps, cN)
  int reg[2] = {-1, -1};     // the first register per stage; -1 where the stage does not use it
  std::vector<float> values; // 4 floats a register row, defaults first

  bool IsTexture() const { return type >= ParamType::Texture2D; }
  // Register rows of one element (a mat4 takes four).
  uint32_t Rows() const { return type == ParamType::Mat4 ? 4 : 1; }
  uint32_t Count() const { return elements ? elements : 1; }
  uint32_t TotalRows() const { return IsTexture() ? 0 : Rows() * Count(); }
};

// A state of a pass or sampler: a literal value, or a parameter read when applied.
struct StateValue
{
  DWORD state = 0;
  DWORD value = 0;
  int param = -1;
};

struct Sampler
{
  std::string name, type; // "sampler2D", ...
  int unit = -1;
  int texture = -1; // the texture parameter
  std::vector<StateValue> states;
};

struct Program
{
  Stage stage = kVertex;
  std::string entry;
  std::string glsl;
  std::vector<int> params;   // parameters with registers in this stage
  std::vector<int> samplers; // samplers the stage's code names
};

struct Pass
{
  std::string name;
  int program[2] = {-1, -1}; // -1: none (NULL)
  std::vector<StateValue> states;
};

struct Technique
{
  std::string name;
  std::vector<Pass> passes;
};

struct Effect
{
  // Where the effect came from: the blob records them, the cache reads them.
  std::string path, key;
  uint32_t flags = 0;                // the compile flags (optimisation level)
  std::vector<std::string> files;
  std::vector<std::string> digests;  // MD5 (hex) of each file's text
  std::vector<Param> params;
  std::vector<Sampler> samplers;
  std::vector<Program> programs;
  std::vector<std::pair<std::string, int>> namedPrograms; // "program NAME = ...": name, program
  std::vector<Technique> techniques;

  int FindParam(const std::string& name) const;
  // The program declared under the name, or -1.
  int FindProgram(const std::string& name) const;
};

// An effect with a parameter "nofxSupport" can also be drawn without the
// effect: its standard parameters sit at fixed registers and its textures at
// fixed units, which the compiler pins unless the source pins them itself.
struct NofxPin
{
  const char* name;
  int vs, ps; // register, -1 for none
};
const NofxPin* NofxRegisterPins(size_t& nCount);
// The sampler unit of a texture parameter named so, or -1.
int NofxUnit(const std::string& textureName);

struct CompileOptions
{
  std::vector<std::pair<std::string, std::string>> defines; // FX_GL=1 is always there
  Preprocessor::Opener opener;                            // #include; none when empty
  Preprocessor::Closer closer;                            // after each included file
};

// GL's compile logs do not always carry the source number of a "#line L F"
// marker, so the emitted GLSL also folds the file into the line number:
// line F * kLineStride + L. Logs read back through DecodeLine.
constexpr uint32_t kLineStride = 100000;
inline void DecodeLine(uint32_t* pFile, uint32_t* pLine)
{
  if (*pLine >= kLineStride) {
    *pFile = *pLine / kLineStride;
    *pLine %= kLineStride;
  }
}

// A fragment program's text with its alpha test compiled out, for draws
// whose alpha test is off; empty when the text has no alpha test to leave
// out (a program of another stage, or of a compiler before the switch).
std::string WithoutAlphaTest(const std::string& glsl);

// Compiles the top file; false with "memory(L,C): error: ..." lines in *pErrors.
bool Compile(const std::string& source, const CompileOptions& options, Effect* pEffect, std::string* pErrors);

} // namespace Vistra::vd3d::fx
