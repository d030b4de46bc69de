// Fakes for the post-processing tests: a script given as tables, a target
// table that counts what it makes, shaders by name and a runner that records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Vistra/postproc/ppStages.h"

namespace Vistra::Test {

using Props = std::map<std::string, std::string>;

// Stands in for the script, the targets, the shaders and the runner that PostProcess works with,
// so stages can be built and run without a device or Lua. A test fills FakeScript's tables and
// rebuilds; the stages then refer to targets and shaders by their index in the fakes' vectors. A
// run leaves its trace as text in RecordingRunner, while FakeTargets keeps deleted entries so a
// test can still look at them.
struct FakeStage
{
  Props props;
  std::vector<std::string> inputs;
};

// Gives the stage the pass "copy" but no shader, so it inherits the one of the stage before unless
// more names one. Entries in more are applied last and replace the defaults.
inline FakeStage Stage(const std::string& name, const std::string& output, std::vector<std::string> inputs = {},
                       Props more = {})
{
  FakeStage s;
  s.props = {{"name", name}, {"output", output}, {"pass", "copy"}};
  for (auto& [k, v] : more)
    s.props[k] = v;
  s.inputs = std::move(inputs);
  return s;
}

struct FakeScript : IPostProcScript
{
  std::vector<Props> regs;
  std::vector<FakeStage> stages;
  int32_t nRebuilds = 0;
  int32_t nStageCount = -1, nRegCount = -1; // counts a script may claim beyond its entries

  // A missing key reads as an empty string and still returns true, so this fake never reports a
  // failed script call.
  static bool Read(const Props& p, const char* pKey, std::string& out)
  {
    auto it = p.find(pKey);
    out = it == p.end() ? std::string() : it->second;
    return true;
  }
  bool Rebuild() override { return ++nRebuilds, true; }
  // The assignment binds tighter than the comma: n gets the count and the function returns true.
  bool StageCount(int32_t& n) override { return n = nStageCount >= 0 ? nStageCount : int32_t(stages.size()), true; }
  bool RegCount(int32_t& n) override { return n = nRegCount >= 0 ? nRegCount : int32_t(regs.size()), true; }
  // Indexes start at 1 as in Lua, hence n - 1. Nothing checks the range, so an inflated nRegCount
  // relies on the caller refusing the count before it reads entries.
  bool RegString(int32_t n, const char* pKey, std::string& out) override { return Read(regs[size_t(n - 1)], pKey, out); }
  bool RegInt(int32_t n, const char* pKey, int32_t& nOut) override
  {
    std::string s;
    Read(regs[size_t(n - 1)], pKey, s);
    // std::stoi stops at the first character that is no digit, so "0.5" reads as 0, and it throws
    // on text without a leading number.
    return nOut = s.empty() ? 0 : std::stoi(s), true;
  }
  bool StageString(int32_t n, const char* pKey, std::string& out) override
  {
    return Read(stages[size_t(n - 1)].props, pKey, out);
  }
  bool StageInt(int32_t n, const char* pKey, int32_t& nOut) override
  {
    std::string s;
    Read(stages[size_t(n - 1)].props, pKey, s);
    return nOut = s.empty() ? 0 : std::stoi(s), true;
  }
  bool StageInput(int32_t n, int32_t nInput, std::string& out) override
  {
    const auto& in = stages[size_t(n - 1)].inputs;
    // With two inputs, nInput 2 reads in[1] and 3 gives an empty name. nInput must be at least 1.
    out = size_t(nInput) <= in.size() ? in[size_t(nInput - 1)] : std::string();
    return true;
  }
};

struct FakeTarget
{
  int32_t w = 0, h = 0;
  vd3d::D3DFORMAT format = vd3d::D3DFMT_A8R8G8B8;
  std::string name;
  bool bAlive = true;
  // Holds the nIndex of the description the target was made with; -1 means it is linked to none.
  int32_t nLinked = -1;
};

// A handle is an index into targets. Entries are never erased, so old handles stay valid after
// Delete and are not given out again.
struct FakeTargets : IPostProcTargets
{
  std::vector<FakeTarget> targets;
  // A negative nFailAfter turns failures off. Otherwise Create fails once nCreated reaches it:
  // nCreated + 1 lets exactly one more target through.
  int32_t nCreated = 0, nFailAfter = -1, nFailures = 0;
  std::vector<int32_t> released;

  explicit FakeTargets(int32_t w = 1280, int32_t h = 720) { targets.push_back({w, h, vd3d::D3DFMT_A8R8G8B8, "", true, -1}); }
  int32_t MainTarget() override { return 0; }
  int32_t Create(const RenderTargetDesc& d) override
  {
    if (nFailAfter >= 0 && nCreated >= nFailAfter)
      return -1;
    ++nCreated;
    targets.push_back({int32_t(d.uWidth), int32_t(d.uHeight), d.colorFormat, "", true, d.nIndex});
    return int32_t(targets.size() - 1);
  }
  // Only marks the entry; at() throws for a handle such as -1, so deleting a target that was never
  // made fails the test.
  void Delete(int32_t n) override { targets.at(size_t(n)).bAlive = false; }
  void Rename(int32_t n, const char* pName) override { targets.at(size_t(n)).name = pName; }
  void Size(int32_t n, int32_t& w, int32_t& h) override
  {
    w = targets.at(size_t(n)).w;
    h = targets.at(size_t(n)).h;
  }
  vd3d::D3DFORMAT Format(int32_t n) override { return targets.at(size_t(n)).format; }
  // The name's length serves as a handle that tests can predict. Names of equal length share one,
  // and an empty name gives -1 for no texture.
  int32_t TextureHandle(const std::string& name) override { return name.empty() ? -1 : int32_t(name.size()); }
  void ReleaseTexture(int32_t n) override { released.push_back(n); }
  void TextureSize(int32_t n, int32_t& w, int32_t& h) override { w = h = n < 0 ? 0 : 64; }
  void RaiseResourceFailure() override { ++nFailures; }
  size_t Alive() const
  {
    size_t n = 0;
    // Starts at 1 to leave out the main target, which the tests' counts do not include.
    for (size_t i = 1; i < targets.size(); ++i)
      n += targets[i].bAlive;
    return n;
  }
};

struct FakeShaders : IPostProcShaders
{
  std::vector<std::string> names{"pp_copy", "pp_grade", "pp_blur", "foreign"};
  std::vector<std::string> passes{"copy", "grade", "blur_h", "blur_v"};
  int32_t Find(const std::string& name) override
  {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name)
        return int32_t(i);
    return -1;
  }
  // The shader index is ignored: all shaders share the same four passes.
  int32_t PassIndex(int32_t, const std::string& pass) override
  {
    for (size_t i = 0; i < passes.size(); ++i)
      if (passes[i] == pass)
        return int32_t(i);
    return -1;
  }
  const char* Name(int32_t n) override { return names.at(size_t(n)).c_str(); }
  // Refusing "foreign" lets a test reach the case of a shader that carries another parameter
  // block.
  bool EnsureParamBlock(int32_t n) override { return names.at(size_t(n)) != "foreign"; }
};

// Records a run as one line per event: "draw <name>", "copy <target>",
// "resolve <target>", "clear <target>", "begin <phase>".
struct RecordingRunner : IPostProcRunner
{
  std::vector<std::string> events;
  // Filled by Resolve and Copy alone, so its entries line up with those events and not with the
  // whole events list.
  std::vector<vd3d::RECT> rects;
  void ClearTarget(int32_t n) override { events.push_back("clear " + std::to_string(n)); }
  void BeginPhase(int32_t nPhase, int32_t) override { events.push_back("begin " + std::to_string(nPhase)); }
  bool UseShader(int32_t) override { return true; }
  void EndShader() override {}
  void DrawStage(const PostProcStage& stage, int32_t, int32_t) override { events.push_back("draw " + stage.name); }
  void Resolve(int32_t n, const vd3d::RECT& r) override
  {
    events.push_back("resolve " + std::to_string(n));
    rects.push_back(r);
  }
  void Copy(int32_t n, const vd3d::RECT& r) override
  {
    events.push_back("copy " + std::to_string(n));
    rects.push_back(r);
  }
  std::vector<std::string> Draws() const
  {
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the line; substr(5) then drops "draw "
    // and leaves the stage name.
    for (const auto& e : events)
      if (e.rfind("draw ", 0) == 0)
        out.push_back(e.substr(5));
    return out;
  }
};

} // namespace Vistra::Test
