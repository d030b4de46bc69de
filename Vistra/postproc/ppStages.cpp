// Rebuilding the post-processing registers and stages from the scripts.
#include "Vistra/postproc/ppStages.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"

namespace Vistra {

using namespace vd3d;

namespace {

// No real chain comes near this many stages or registers.
constexpr int32_t kMaxScriptedEntries = 1024;

// Script name, colour format and second format. The two 16-bit colour formats at the top take
// A8R8G8B8 as their second; the other entries repeat the first.
const PostProcFormat kPostProcFormats[] = {
  {"a4r4g4b4", D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
  {"r5g6b5", D3DFMT_R5G6B5, D3DFMT_A8R8G8B8},
  {"a8r8g8b8", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
  {"r32f", D3DFMT_R32F, D3DFMT_R32F},
  {"a32b32g32r32f", D3DFMT_A32B32G32R32F, D3DFMT_A32B32G32R32F},
  {"r16f", D3DFMT_R16F, D3DFMT_R16F},
  {"a16b16g16r16f", D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F},
  {"l8", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, // scripts rely on l8 being 32-bit colour
};

// The order is fixed twice over. The position is the register's index, and 0 and 1 are written as
// plain numbers further down for the screen and the scene. From "#depth" on, the position is also
// the value of the register's Kind.
const char* const kBuiltInNames[PostProcess::kBuiltIn] = {"#screen",         "#scene",          "#depth",
                                                         "#GBufferNormal", "#GBufferDiffuse", "#lut"};

// A failed read gives an empty string, whatever the call may have left in the value, so callers
// test only for empty.
std::string RegString(IPostProcScript& script, int32_t n, const char* pKey)
{
  std::string value;
  return script.RegString(n, pKey, value) ? value : std::string();
}

std::string StageString(IPostProcScript& script, int32_t n, const char* pKey)
{
  std::string value;
  return script.StageString(n, pKey, value) ? value : std::string();
}

} // namespace

PostProcFormat FindPostProcFormat(const std::string& name, const PostProcFormat& main)
{
  for (const PostProcFormat& f : kPostProcFormats)
    if (name == f.pName)
      return f;
  return main;
}

// "#none" gives -2, apart from the -1 of an unknown name. The first match wins, and the built-in
// registers stand first, so a script register cannot take over a name such as "#scene".
int32_t PostProcess::FindRegister(const std::string& name) const
{
  if (name == "#none")
    return PostProcStage::kNone;
  for (size_t i = 0; i < m_Registers.size(); ++i)
    if (m_Registers[i].name == name)
      return int32_t(i);
  return -1;
}

int32_t PostProcess::RegisterTarget(const std::string& id) const
{
  // Most registers may have no id, so an empty id must match nothing; otherwise it would find the
  // first register without one.
  for (const PostProcRegister& r : m_Registers)
    if (!id.empty() && r.id == id)
      return r.nTarget;
  return -1;
}

void PostProcess::PoolRegisterTargets()
{
  // Starts at 1 because register 0 holds the main target, which is not the chain's to pool.
  // Targets 0 and -1 stand for none and not made.
  for (size_t i = 1; i < m_Registers.size(); ++i) {
    int32_t n = m_Registers[i].nTarget;
    if (n == 0 || n == -1)
      continue;
    m_Pool.push_back(n);
    m_Targets.Rename(n, "pp_postproc");
  }
  m_Registers.clear();
  m_Stages.clear();
  m_nPhaseSplit = 0;
}

bool PostProcess::CheckRebuild(PostProcSwitches& switches, bool bSwitchChanged)
{
  // Returns before the size is stored, so a resize that happens while the chain is off still
  // counts as a change once it is on again.
  if (!switches.bEnabled || switches.bWireframe)
    return false;
  int32_t w = 0, h = 0;
  m_Targets.Size(m_Targets.MainTarget(), w, h);
  bool bResized = w != m_nLastW || h != m_nLastH;
  m_nLastW = w;
  m_nLastH = h;
  if (m_bBuiltOnce && !bSwitchChanged && !bResized)
    return false;
  Rebuild(switches);
  if (m_bBuiltOnce)
    CR_PRINT(Corvel::g_chVistra, "Post-processing reloaded!\n");
  // Set even if Rebuild gave up early: a failed build is not tried again each frame, but waits for
  // a resize or a changed switch.
  m_bBuiltOnce = true;
  return true;
}

// Pools the old targets first so that they are there for reuse, then reads registers before
// stages, because stages name registers and store their indices. Each early return after the
// pooling leaves the stage list empty.
void PostProcess::Rebuild(PostProcSwitches& switches)
{
  int32_t nMain = m_Targets.MainTarget(), w = 0, h = 0;
  m_Targets.Size(nMain, w, h);
  m_MainFormat.color = m_MainFormat.second = m_Targets.Format(nMain);
  // Must be noted before PoolRegisterTargets clears the registers; ReadRegister compares it with
  // the new handle.
  int32_t nOldHeightfield = -1;
  for (const PostProcRegister& r : m_Registers)
    if (r.id == "heightfield")
      nOldHeightfield = r.nTexture;
  PoolRegisterTargets();

  int32_t nCount = 0;
  m_Script.Rebuild();
  if (!m_Script.StageCount(nCount) || nCount <= 0)
    return;
  // A failed register count is no reason to stop: stages can still work on the built-in registers
  // alone.
  int32_t nRegs = 0;
  if (!m_Script.RegCount(nRegs))
    nRegs = 0;
  // The counts come from scripts: a chain longer than any real one is refused
  // before it is read entry by entry.
  if (nCount > kMaxScriptedEntries || nRegs > kMaxScriptedEntries) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: %d stages and %d registers asked for, at most %d each!\n",
                   nCount, nRegs, kMaxScriptedEntries);
    return;
  }
  if (!AddBuiltInRegisters(switches, w, h))
    return;
  for (int32_t i = 1; i <= nRegs; ++i)
    ReadRegister(i, nOldHeightfield);
  AllocTargets();
  // Lives outside the loop because a stage entry that names no shader goes on with the one before
  // it.
  int32_t nShader = -1;
  for (int32_t s = 1; s <= nCount; ++s)
    ReadStage(s, nShader);
  // The copies must be settled first, as MarkUnreadWork judges a stage by its nResolve too.
  AddAutomaticCopies();
  MarkUnreadWork();
  m_bClearPending = true;
}

bool PostProcess::AddBuiltInRegisters(PostProcSwitches& switches, int32_t w, int32_t h)
{
  m_Registers.resize(kBuiltIn);
  for (size_t i = 0; i < kBuiltIn; ++i) {
    m_Registers[i].name = kBuiltInNames[i];
    // The screen and the scene are plain targets; from index 2 on the index itself is the Kind, so
    // 2 is kDepth and 5 is kLut.
    m_Registers[i].nKind = i < 2 ? int32_t(PostProcRegister::kTarget) : int32_t(i);
    m_Registers[i].nTarget = 0;
  }
  m_Registers[0].nTarget = m_Targets.MainTarget();
  PostProcRegister& scene = m_Registers[1];
  scene.format = m_MainFormat;
  scene.nDivisor = 1;
  scene.targetName = "pp_scene";
  scene.nTarget = AcquireTarget(w, h, m_MainFormat);
  // Plays a failed allocation once: the flag is cleared here, and the code below then takes its
  // usual failure path.
  if (switches.bTestAllocationFailure) {
    if (scene.nTarget >= 0)
      m_Pool.push_back(scene.nTarget); // kept for reuse, not lost
    scene.nTarget = -1;
    switches.bTestAllocationFailure = false;
    m_Targets.RaiseResourceFailure();
  }
  if (scene.nTarget < 0) {
    CR_PRINT_ERROR(Corvel::g_chVistra,
                   "Post processing: allocation of render target for the scene 'pp_scene' failed for resolution %d x %d\n",
                   w, h);
    m_Registers.clear();
    return false;
  }
  m_Targets.Rename(scene.nTarget, "pp_scene");
  return true;
}

// The properties choose the kind: a divisor or a size makes a target, the id "sincosnoise" a
// rotation register, and the rest is a texture. A register is added in each case, so script
// register n lands at index kBuiltIn + n - 1, the first one at 6.
void PostProcess::ReadRegister(int32_t n, int32_t nOldHeightfield)
{
  PostProcRegister r;
  r.name = RegString(m_Script, n, "name");
  std::string size = RegString(m_Script, n, "size");
  int32_t nDiv = 0;
  if (!m_Script.RegInt(n, "size_div", nDiv))
    nDiv = 0;
  r.id = RegString(m_Script, n, "id");
  if (nDiv != 0 || !size.empty()) {
    r.nKind = PostProcRegister::kTarget;
    r.nDivisor = nDiv;
    // The divisor wins over the size: a size of "0.5" gives 0.5 alone, but 0 next to a size_div of
    // 2.
    r.fSize = nDiv != 0 ? 0.0f : std::strtof(size.c_str(), nullptr);
    r.format = FindPostProcFormat(RegString(m_Script, n, "format"), m_MainFormat);
    r.nTarget = -1;
    r.targetName = "pp_" + r.name;
  } else if (r.id == "sincosnoise") {
    r.nKind = PostProcRegister::kRotation;
    r.nTarget = 0;
  } else {
    r.nKind = PostProcRegister::kTexture;
    r.nTarget = 0;
    r.nTexture = m_Targets.TextureHandle(RegString(m_Script, n, "texture"));
    // The old heightfield is let go only when a different, valid one replaces it. If the handle is
    // the same, the new register is using it.
    if (r.id == "heightfield" && r.nTexture != -1 && r.nTexture != nOldHeightfield && nOldHeightfield != -1)
      m_Targets.ReleaseTexture(nOldHeightfield);
  }
  m_Registers.push_back(std::move(r));
}

// Turns one script entry into at most one stage. An entry can also just switch the shader or mark
// the phase split, and nShader carries the shader on to the entries that follow.
void PostProcess::ReadStage(int32_t s, int32_t& nShader)
{
  std::string shader = StageString(m_Script, s, "shader");
  if (!shader.empty()) {
    // An unknown name sets -1, and later entries inherit that until one names a shader that is
    // found.
    nShader = m_Shaders.Find(shader);
    if (nShader < 0)
      CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: Invalid shader in stage %d - %s!\n", s, shader.c_str());
  }
  std::string marker = StageString(m_Script, s, "phase_marker");
  if (!marker.empty()) {
    if (marker != "solid")
      CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: unsupported phase '%s' specified!", marker.c_str());
    // The stages read so far form the solid phase: a marker after three stages gives 3, so stages
    // 0 to 2 run first and the final phase begins at 3. The entry itself adds no stage.
    m_nPhaseSplit = int32_t(m_Stages.size());
    return;
  }
  PostProcStage stage;
  stage.nShader = nShader;
  std::string predicates = StageString(m_Script, s, "predicates");
  // Splits at commas and passes over empty parts: "a,,b" yields "a" and "b". Blanks are not
  // trimmed and would be part of the name. The min turns npos into the end of the string, and the
  // step past it ends the loop.
  for (size_t at = 0; at <= predicates.size();) {
    size_t end = std::min(predicates.find(',', at), predicates.size());
    if (end > at) {
      int32_t nBit = PredicateBit(predicates.substr(at, end - at));
      if (nBit >= 0)
        stage.uPredicates |= 1u << nBit;
    }
    at = end + 1;
  }
  // Without an output there is no stage, but the shader chosen above stays in force for the next
  // entry.
  if (StageString(m_Script, s, "output").empty())
    return;
  if (nShader < 0)
    CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: no shader active for a pass %d\n", s);
  else if (!m_Shaders.EnsureParamBlock(nShader)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: shader %s of stage %d carries another parameter block, skipped\n",
                   m_Shaders.Name(nShader), s);
    return;
  }
  ReadStageRegisters(s, stage);
  std::string pass = StageString(m_Script, s, "pass");
  if (pass.empty()) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: a stage without a shader pass name!\n");
  } else if (nShader >= 0) {
    stage.nPass = m_Shaders.PassIndex(nShader, pass);
    if (stage.nPass == -1)
      CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: unknown pass name for stage %d for shader %s - %s!\n", s,
                     m_Shaders.Name(nShader), pass.c_str());
  }
  int32_t nNoStereo = 0;
  if (m_Script.StageInt(s, "noStereo", nNoStereo) && nNoStereo != 0)
    stage.uFlags |= PostProcStage::kNoStereo;
  m_Stages.push_back(std::move(stage));
}

void PostProcess::ReadStageRegisters(int32_t s, PostProcStage& stage)
{
  auto lookUp = [this](const std::string& name) {
    int32_t n = FindRegister(name);
    // "#none" comes back as -2 and is not reported.
    if (n == -1)
      CR_PRINT_ERROR(Corvel::g_chVistra, "Unknown post-processing register %s!\n", name.c_str());
    return n;
  };
  stage.name = StageString(m_Script, s, "name");
  stage.nOutput = lookUp(StageString(m_Script, s, "output"));
  std::string resolve = StageString(m_Script, s, "resolve");
  // Left at -1 when not given, which lets AddAutomaticCopies fill it in. "#none" stores -2, and
  // that keeps the automatic copy away from any stage but the last.
  if (!resolve.empty())
    stage.nResolve = lookUp(resolve);
  // Script inputs count from 1 to 6, the array from 0 to 5; an input not named stays -1.
  for (int32_t j = 0; j < 6; ++j) {
    std::string input;
    if (m_Script.StageInput(s, j + 1, input) && !input.empty())
      stage.inputs[j] = lookUp(input);
  }
}

// A stage cannot count on reading the screen it draws to, so "#scene" has to follow it. If stage 0
// writes "#screen" without a resolve and stage 3 reads "#scene", stage 0 gets nResolve 1. One
// later reader is enough, hence the break.
void PostProcess::AddAutomaticCopies()
{
  for (size_t k = 0; k < m_Stages.size(); ++k) {
    if (m_Stages[k].nResolve != -1 || m_Stages[k].nOutput != 0)
      continue;
    for (size_t later = k + 1; later < m_Stages.size(); ++later) {
      const int32_t* pIn = m_Stages[later].inputs;
      if (std::find(pIn, pIn + 6, 1) != pIn + 6) {
        m_Stages[k].nResolve = 1;
        break;
      }
    }
  }
  // Replaces whatever the last stage had asked for, "#none" included.
  if (!m_Stages.empty())
    m_Stages.back().nResolve = 1;
}

// A stage whose output shows or leaves the chain: the screen and the other
// built-in registers, a copy it names, or a register with an id (the engine
// fetches those by id, as the volume bake does its "scenelum"). The last
// stage's copy into "#scene" is made whatever the script asked for, so it
// counts only where something reads it (bSceneCopyRead).
bool PostProcess::IsSeen(const PostProcStage& stage, bool bSceneCopyRead) const
{
  // Also catches the negative outputs, -1 and -2, so the index into m_Registers at the end is
  // valid.
  if (stage.nOutput < int32_t(kBuiltIn))
    return true;
  // Compares addresses, so the stage passed in must be the element of m_Stages itself and not a
  // copy.
  const bool bLastSceneCopy = &stage == &m_Stages.back() && stage.nResolve == 1;
  if (stage.nResolve != -1 && (bSceneCopyRead || !bLastSceneCopy))
    return true;
  return !m_Registers[size_t(stage.nOutput)].id.empty();
}

// The copy of the last stage into "#scene" is read only by a solid-phase
// stage: the final phase copies the frame over it first.
bool PostProcess::IsSceneCopyRead() const
{
  // With no stage in the final phase the copy is kept. Without a marker the split is 0, the loop
  // below has nothing to look at, and the copy counts as unread.
  if (m_Stages.empty() || size_t(m_nPhaseSplit) >= m_Stages.size())
    return true;
  for (int32_t i = 0; i < m_nPhaseSplit; ++i) {
    const int32_t* pIn = m_Stages[size_t(i)].inputs;
    if (std::find(pIn, pIn + 6, 1) != pIn + 6)
      return true;
  }
  return false;
}

// Work whose result nobody reads is skipped: every full-screen pass costs a
// software rasterizer as much as a scene layer. A stage counts as read when
// a stage that counts reads its output, wherever that reader stands in the
// list (a stage may read what a later one wrote the frame before), gated by
// predicates or not.
void PostProcess::MarkUnreadWork()
{
  const bool bSceneCopyRead = IsSceneCopyRead();
  std::vector<bool> read(m_Registers.size(), false);
  // Works backwards from the seen stages until a pass marks nothing new. Let A write register 6, B
  // read 6 and write 7, and C read 7 and write the screen: the first pass marks 7, the second 6,
  // the third ends it. Stages that feed only each other are never reached.
  for (bool bGrown = true; bGrown;) {
    bGrown = false;
    for (const PostProcStage& stage : m_Stages) {
      if (!IsSeen(stage, bSceneCopyRead) && !read[size_t(stage.nOutput)])
        continue;
      for (int32_t nIn : stage.inputs)
        if (nIn >= 0 && !read[size_t(nIn)])
          read[size_t(nIn)] = bGrown = true;
    }
  }
  for (PostProcStage& stage : m_Stages)
    if (!IsSeen(stage, bSceneCopyRead) && !read[size_t(stage.nOutput)])
      stage.uFlags |= PostProcStage::kUnread;
  // An empty list cannot get here, since IsSceneCopyRead returns true for it; back() therefore has
  // a stage.
  if (!bSceneCopyRead)
    m_Stages.back().uFlags |= PostProcStage::kSceneCopyUnread;
}

int32_t PostProcess::PredicateBit(const std::string& name)
{
  auto it = m_PredicateBits.find(name);
  if (it != m_PredicateBits.end())
    return it->second;
  // The mask has 32 bits, and a shift by 32 or more would be undefined. Names already known still
  // get their bit.
  if (m_PredicateBits.size() >= 32)
    return -1;
  // A rebuild clears the stages but not this map, so a name keeps its bit and the mask set earlier
  // still fits the new stages.
  int32_t nBit = int32_t(m_PredicateBits.size());
  m_PredicateBits.emplace(name, nBit);
  return nBit;
}

// A script may set a name before any stage mentions it; the bit is claimed here and the stage
// finds it later.
void PostProcess::SetPredicate(const std::string& name, bool bOn)
{
  int32_t nBit = PredicateBit(name);
  if (nBit < 0)
    return;
  // Atomic updates change this one bit and leave the others as they are, even while a run reads
  // the mask.
  if (bOn)
    m_uPredicateMask.fetch_or(1u << nBit);
  else
    m_uPredicateMask.fetch_and(~(1u << nBit));
}

bool PostProcess::GetPredicate(const std::string& name)
{
  int32_t nBit = PredicateBit(name);
  // The third name has bit 2: a mask of 5 shifted by 2 gives 1, so it is on. Asking for a new name
  // claims a bit as well.
  return nBit >= 0 && (m_uPredicateMask >> nBit & 1) != 0;
}

} // namespace Vistra
