// The effect blob: a byte writer and a checked reader over the compiled effect.
#include "Vistra/device/vdFxBlob.h"

#include <cstring>

#include "Vistra/device/vdStates.h"

namespace Vistra::vd3d::fx {

namespace {

// Serialises a compiled effect to bytes and rebuilds it with checks. WriteBlob appends the fields
// through Writer; ReadBlob tests magic and versions, then has ReadHeader, ReadParts and
// ReadTechniques take the same fields in the same order from Reader. Reader's failure is sticky,
// so the helpers can go on without testing every read, and ReadBlob looks at the outcome before it
// hands out the effect. Parameters are read before samplers, samplers before programs and programs
// before techniques, because each check looks up indices in the lists already loaded.
constexpr char kMagic[4] = {'V', 'F', 'X', 'B'};
constexpr uint32_t kMaxCount = 1u << 16; // of any list; far above what a compiler makes

// Grows one byte vector. Strings and lists are preceded by a u32 count, and nothing is padded or
// aligned.
class Writer
{
public:
  void U8(uint8_t u) { m_Bytes.push_back(u); }
  void U32(uint32_t u)
  {
    // Written by shifts, lowest byte first, so the host's byte order does not matter: 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
      m_Bytes.push_back(uint8_t(u >> (8 * i)));
  }
  void I32(int32_t n) { U32(uint32_t(n)); }
  void F32(float f)
  {
    uint32_t u = 0;
    // The bits are copied instead of converting the number, so every float comes back exactly as
    // it was.
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void Str(const std::string& s)
  {
    U32(uint32_t(s.size()));
    m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
  }
  void Raw(const void* p, size_t n) { m_Bytes.insert(m_Bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
  void Indices(const std::vector<int>& v)
  {
    U32(uint32_t(v.size()));
    for (int n : v)
      I32(n);
  }
  void States(const std::vector<StateValue>& v)
  {
    U32(uint32_t(v.size()));
    for (const StateValue& s : v) {
      U32(s.state);
      U32(s.value);
      I32(s.param);
    }
  }
  std::vector<uint8_t> m_Bytes;
};

// Reads with bounds: the first short read or bad value fails the reader and
// every later read gives zeroes.
class Reader
{
public:
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  bool Ok() const { return m_Why.empty(); }
  bool AtEnd() const { return m_i == m_n; }
  const std::string& Why() const { return m_Why; }
  // Keeps only the first reason, since later ones are mostly its consequences. It returns false so
  // that a check can end with "return r.Fail(...)".
  bool Fail(const std::string& why)
  {
    if (m_Why.empty())
      m_Why = why;
    return false;
  }
  bool Take(void* pOut, size_t n)
  {
    // m_i never passes m_n, so the subtraction cannot wrap, while m_i + n could. A failed read
    // still zeroes the output, so callers never see uninitialised bytes.
    if (!Ok() || m_n - m_i < n) {
      std::memset(pOut, 0, n);
      return Fail("the blob ends early");
    }
    std::memcpy(pOut, m_p + m_i, n);
    m_i += n;
    return true;
  }
  uint8_t U8()
  {
    uint8_t u = 0;
    Take(&u, 1);
    return u;
  }
  uint32_t U32()
  {
    uint8_t b[4];
    Take(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  int32_t I32() { return int32_t(U32()); }
  float F32()
  {
    uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // A count of items of at least uItemBytes each, bounded by what is left.
  uint32_t Count(size_t uItemBytes)
  {
    uint32_t n = U32();
    // The product is compared with the bytes left before anything is allocated, so a damaged count
    // cannot ask for a huge vector. After a failure U32 gives 0, so later lists come out empty and
    // their loops do not run.
    if (n > kMaxCount || size_t(n) * uItemBytes > m_n - m_i) {
      Fail("a count runs past the blob");
      return 0;
    }
    return n;
  }
  std::string Str()
  {
    uint32_t n = Count(1);
    std::string s(n, '\0');
    if (n)
      Take(s.data(), n);
    return s;
  }
  std::vector<int> Indices()
  {
    std::vector<int> v(Count(4));
    for (int& n : v)
      n = I32();
    return v;
  }
  std::vector<StateValue> States()
  {
    // 12 bytes per item: state, value and parameter index, as Writer::States puts them.
    std::vector<StateValue> v(Count(12));
    for (StateValue& s : v) {
      s.state = U32();
      s.value = U32();
      s.param = I32();
    }
    return v;
  }

private:
  const uint8_t* m_p;
  size_t m_n, m_i = 0;
  std::string m_Why;
};

// ReadParam mirrors this field order. The pin and the assigned register are stored as a pair for
// each of the two stages.
void WriteParam(Writer& w, const Param& p)
{
  w.Str(p.name);
  w.Str(p.semantic);
  w.U8(uint8_t(p.type));
  w.U32(p.elements);
  w.U8(p.bColumnMajor ? 1 : 0);
  for (int s = 0; s < 2; ++s) {
    w.I32(p.pin[s]);
    w.I32(p.reg[s]);
  }
  w.U32(uint32_t(p.values.size()));
  for (float f : p.values)
    w.F32(f);
}

void WriteTechnique(Writer& w, const Technique& t)
{
  w.Str(t.name);
  w.U32(uint32_t(t.passes.size()));
  for (const Pass& pass : t.passes) {
    w.Str(pass.name);
    w.I32(pass.program[0]);
    w.I32(pass.program[1]);
    w.States(pass.states);
  }
}

// Turns a 16-byte digest into 32 lower-case digits, high half first: 0xAB becomes "ab".
std::string DigestHex(const uint8_t* p)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// The inverse of DigestHex. Digits beyond 32 are ignored, and bytes without a pair of digits stay
// 0, so an empty string gives sixteen zero bytes.
void Unhex(const std::string& hex, uint8_t* p)
{
  std::memset(p, 0, 16);
  for (size_t i = 0; i + 1 < hex.size() && i < 32; i += 2)
    p[i / 2] = uint8_t(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
}

void ReadParam(Reader& r, Param& p)
{
  p.name = r.Str();
  p.semantic = r.Str();
  uint8_t uType = r.U8();
  if (uType > uint8_t(ParamType::TextureCube))
    r.Fail("a parameter of unknown type");
  // The type falls back to 0 after a failure, so the enum never holds a value outside its range.
  p.type = ParamType(uType <= uint8_t(ParamType::TextureCube) ? uType : 0);
  p.elements = r.U32();
  p.bColumnMajor = r.U8() != 0;
  for (int s = 0; s < 2; ++s) {
    p.pin[s] = r.I32();
    p.reg[s] = r.I32();
  }
  p.values.resize(r.Count(4));
  for (float& f : p.values)
    f = r.F32();
}

// Parameters must fit their registers and hold as many values as their rows.
bool CheckParam(Reader& r, const Param& p)
{
  // Tested first, so that an absurd element count is turned away before the row totals below are
  // used.
  if (p.elements > 256)
    return r.Fail("parameter '" + p.name + "' has too many elements");
  // Each register row holds four floats, whatever the type, so the value count must be exactly
  // four per row.
  if (p.values.size() != size_t(p.TotalRows()) * 4)
    return r.Fail("parameter '" + p.name + "' has the wrong number of values");
  for (int s = 0; s < 2; ++s) {
    for (int n : {p.pin[s], p.reg[s]}) {
      // -1 means no register. A texture may only have -1, and anything else must end inside the
      // stage's register file, not just start there.
      if (n < -1 || (n >= 0 && (p.IsTexture() || uint32_t(n) + p.TotalRows() > kRegisterCount[s])))
        return r.Fail("parameter '" + p.name + "' lies outside its registers");
    }
  }
  return true;
}

// Passes are checked against the render states and samplers against the sampler states, chosen by
// bSampler. A param of -1 means the literal value counts; other indices must name a loaded
// parameter that is no texture.
bool CheckStates(Reader& r, const Effect& fx, const std::vector<StateValue>& states, bool bSampler)
{
  for (const StateValue& s : states) {
    if (!(bSampler ? FindSamplerState(s.state) : FindRenderState(s.state)))
      return r.Fail("an unknown state " + std::to_string(s.state));
    if (s.param < -1 || s.param >= int(fx.params.size()) || (s.param >= 0 && fx.params[size_t(s.param)].IsTexture()))
      return r.Fail("a state reads a parameter that is not there");
  }
  return true;
}

// Every stored sampler needs a real unit, as AssignUnits leaves none at -1. The texture may be -1,
// but an index has to name a texture parameter.
bool CheckSampler(Reader& r, const Effect& fx, const Sampler& s)
{
  if (s.unit < 0 || uint32_t(s.unit) >= kUnitCount)
    return r.Fail("sampler '" + s.name + "' has no unit");
  if (s.texture < -1 || s.texture >= int(fx.params.size()) ||
      (s.texture >= 0 && !fx.params[size_t(s.texture)].IsTexture()))
    return r.Fail("sampler '" + s.name + "' reads no texture parameter");
  return CheckStates(r, fx, s.states, true);
}

bool CheckProgram(Reader& r, const Effect& fx, const Program& p)
{
  for (int k : p.params) {
    // The index is tested before it is used, and the parameter must have a register in this
    // program's own stage.
    if (k < 0 || k >= int(fx.params.size()) || fx.params[size_t(k)].reg[p.stage] < 0)
      return r.Fail("program '" + p.entry + "' uses a parameter without registers");
  }
  for (int k : p.samplers) {
    if (k < 0 || k >= int(fx.samplers.size()))
      return r.Fail("program '" + p.entry + "' uses a sampler that is not there");
  }
  return true;
}

bool CheckTechnique(Reader& r, const Effect& fx, const Technique& t)
{
  for (const Pass& pass : t.passes) {
    for (int s = 0; s < 2; ++s) {
      int k = pass.program[s];
      // -1 leaves the slot empty. Otherwise the program must exist and its stage must equal the
      // slot number, so a pixel program cannot land in the vertex slot.
      if (k < -1 || k >= int(fx.programs.size()) || (k >= 0 && fx.programs[size_t(k)].stage != s))
        return r.Fail("pass '" + pass.name + "' names a program that is not there");
    }
    if (!CheckStates(r, fx, pass.states, false))
      return false;
  }
  return true;
}

void ReadHeader(Reader& r, Effect& fx)
{
  fx.flags = r.U32();
  fx.path = r.Str();
  fx.key = r.Str();
  // 20 is the smallest entry: an empty name's four length bytes and a 16-byte digest.
  uint32_t uFiles = r.Count(20);
  for (uint32_t i = 0; i < uFiles && r.Ok(); ++i) {
    fx.files.push_back(r.Str());
    uint8_t digest[16];
    r.Take(digest, 16);
    fx.digests.push_back(DigestHex(digest));
  }
}

void ReadParts(Reader& r, Effect& fx)
{
  fx.params.resize(r.Count(26));
  for (size_t i = 0; i < fx.params.size() && r.Ok(); ++i) {
    ReadParam(r, fx.params[i]);
    CheckParam(r, fx.params[i]);
  }
  // 20 is the smallest sampler: two empty strings, unit, texture and an empty state list, four
  // bytes each.
  fx.samplers.resize(r.Count(20));
  for (Sampler& s : fx.samplers) {
    s.name = r.Str();
    s.type = r.Str();
    s.unit = r.I32();
    s.texture = r.I32();
    s.states = r.States();
    // A failed read is caught before the check, so the first reason is the one reported. Returning
    // here leaves the later lists empty.
    if (!r.Ok() || !CheckSampler(r, fx, s))
      return;
  }
  fx.programs.resize(r.Count(17));
  for (Program& p : fx.programs) {
    uint8_t uStage = r.U8();
    if (uStage > 1)
      r.Fail("a program of unknown stage");
    // Mapped to one of the two real stages even after a failure, because the stage serves as an
    // array index.
    p.stage = uStage ? kPixel : kVertex;
    p.entry = r.Str();
    p.glsl = r.Str();
    p.params = r.Indices();
    p.samplers = r.Indices();
    if (!r.Ok() || !CheckProgram(r, fx, p))
      return;
  }
  fx.namedPrograms.resize(r.Count(8));
  for (auto& [name, k] : fx.namedPrograms) {
    name = r.Str();
    k = r.I32();
    if (k < 0 || k >= int(fx.programs.size()))
      r.Fail("program '" + name + "' is not there");
  }
}

void ReadTechniques(Reader& r, Effect& fx)
{
  fx.techniques.resize(r.Count(8));
  // Ok() is asked first, so a damaged count is not reported as a missing technique.
  if (r.Ok() && fx.techniques.empty())
    r.Fail("the effect has no technique");
  for (Technique& t : fx.techniques) {
    t.name = r.Str();
    t.passes.resize(r.Count(16));
    for (Pass& pass : t.passes) {
      pass.name = r.Str();
      pass.program[0] = r.I32();
      pass.program[1] = r.I32();
      pass.states = r.States();
    }
    if (!r.Ok() || !CheckTechnique(r, fx, t))
      return;
  }
}

} // namespace

// The order of the writes is the format. A field added or moved here needs the same change in the
// readers, and the minimum sizes given to Count have to follow.
std::vector<uint8_t> WriteBlob(const Effect& fx)
{
  Writer w;
  w.Raw(kMagic, 4);
  w.U32(kBlobFormatVersion);
  w.U32(kCompilerVersion);
  w.U32(fx.flags);
  w.Str(fx.path);
  w.Str(fx.key);
  w.U32(uint32_t(fx.files.size()));
  for (size_t i = 0; i < fx.files.size(); ++i) {
    w.Str(fx.files[i]);
    uint8_t digest[16];
    // A file without a digest gets sixteen zero bytes, so the entry keeps its fixed shape.
    Unhex(i < fx.digests.size() ? fx.digests[i] : std::string(), digest);
    w.Raw(digest, 16);
  }
  w.U32(uint32_t(fx.params.size()));
  for (const Param& p : fx.params)
    WriteParam(w, p);
  w.U32(uint32_t(fx.samplers.size()));
  for (const Sampler& s : fx.samplers) {
    w.Str(s.name);
    w.Str(s.type);
    w.I32(s.unit);
    w.I32(s.texture);
    w.States(s.states);
  }
  w.U32(uint32_t(fx.programs.size()));
  for (const Program& p : fx.programs) {
    w.U8(uint8_t(p.stage));
    w.Str(p.entry);
    w.Str(p.glsl);
    w.Indices(p.params);
    w.Indices(p.samplers);
  }
  w.U32(uint32_t(fx.namedPrograms.size()));
  for (const auto& [name, k] : fx.namedPrograms) {
    w.Str(name);
    w.I32(k);
  }
  w.U32(uint32_t(fx.techniques.size()));
  for (const Technique& t : fx.techniques)
    WriteTechnique(w, t);
  // m_Bytes is a member, which a plain return would copy; the move hands the bytes over.
  return std::move(w.m_Bytes);
}

bool IsBlob(const void* pData, size_t uSize) { return pData && uSize >= 4 && std::memcmp(pData, kMagic, 4) == 0; }

BlobStatus ReadBlob(const void* pData, size_t uSize, Effect* pEffect, std::string* pWhy)
{
  if (!IsBlob(pData, uSize)) {
    *pWhy = "not an effect blob";
    return BlobStatus::NotBlob;
  }
  Reader r(static_cast<const uint8_t*>(pData) + 4, uSize - 4);
  uint32_t uFormat = r.U32(), uCompiler = r.U32();
  if (!r.Ok()) {
    *pWhy = "damaged effect blob: " + r.Why();
    return BlobStatus::Damaged;
  }
  // Both versions must match exactly and are tested before the body is read, since another version
  // may lay the body out differently.
  if (uFormat != kBlobFormatVersion || uCompiler != kCompilerVersion) {
    *pWhy = "an effect blob of format " + std::to_string(uFormat) + ", compiler " + std::to_string(uCompiler) +
            " (this build reads " + std::to_string(kBlobFormatVersion) + ", " + std::to_string(kCompilerVersion) + ")";
    return BlobStatus::WrongVersion;
  }
  // Read into a local, so *pEffect stays untouched unless the whole blob passes.
  Effect fx;
  ReadHeader(r, fx);
  ReadParts(r, fx);
  if (r.Ok())
    ReadTechniques(r, fx);
  // Leftover bytes count as damage: a valid blob ends exactly where its last technique does.
  if (r.Ok() && !r.AtEnd())
    r.Fail("bytes after the effect");
  if (!r.Ok()) {
    *pWhy = "damaged effect blob: " + r.Why();
    return BlobStatus::Damaged;
  }
  *pEffect = std::move(fx);
  return BlobStatus::Ok;
}

} // namespace Vistra::vd3d::fx
