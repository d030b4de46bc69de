// Post-processing as the scripts describe it: named registers (targets,
// texture files and engine surfaces) and an ordered list of full-screen
// stages, rebuilt from the script's PP_* functions and run in two phases
// (after the opaque scene, and at the end of the frame).
// Render thread only; the rebuild calls into scripts, so the caller holds
// the game lock around it. Predicates are set from scripts under that lock;
// a run reads the mask once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Vistra/device/vdDirect3D.h"
#include "Vistra/render/reRenderTarget.h"

namespace Vistra {

// The PP_* functions of the script state. Each read returns false when the
// call failed; the caller then keeps the default.
class IPostProcScript
{
public:
  virtual ~IPostProcScript() = default;
  virtual bool Rebuild() = 0;
  virtual bool StageCount(int32_t& nCount) = 0;
  virtual bool RegCount(int32_t& nCount) = 0;
  // PP_GetRegProp / PP_GetStageProp read as a string, or as an integer.
  virtual bool RegString(int32_t n, const char* pKey, std::string& out) = 0;
  virtual bool RegInt(int32_t n, const char* pKey, int32_t& nOut) = 0;
  virtual bool StageString(int32_t n, const char* pKey, std::string& out) = 0;
  virtual bool StageInt(int32_t n, const char* pKey, int32_t& nOut) = 0;
  // PP_GetStageIndexedProp(n, "inputs", nInput, "").
  virtual bool StageInput(int32_t n, int32_t nInput, std::string& out) = 0;
};

// Render targets and texture handles as the stages need them.
class IPostProcTargets
{
public:
  virtual ~IPostProcTargets() = default;
  virtual int32_t MainTarget() = 0;
  // -1 when the target cannot be made.
  virtual int32_t Create(const RenderTargetDesc& desc) = 0;
  virtual void Delete(int32_t nTarget) = 0;
  virtual void Rename(int32_t nTarget, const char* pName) = 0;
  virtual void Size(int32_t nTarget, int32_t& nWidth, int32_t& nHeight) = 0;
  virtual vd3d::D3DFORMAT Format(int32_t nTarget) = 0;
  // The texture manager's handle of a file; -1 for an empty name.
  virtual int32_t TextureHandle(const std::string& name) = 0;
  virtual void ReleaseTexture(int32_t nHandle) = 0;
  // Level 0 of the handle's texture; 0 x 0 when there is none.
  virtual void TextureSize(int32_t nHandle, int32_t& nWidth, int32_t& nHeight) = 0;
  virtual void RaiseResourceFailure() = 0;
};

// The shader cache as the stages need it; shaders are small ids (-1 none).
class IPostProcShaders
{
public:
  virtual ~IPostProcShaders() = default;
  virtual int32_t Find(const std::string& name) = 0;
  virtual int32_t PassIndex(int32_t nShader, const std::string& pass) = 0;
  virtual const char* Name(int32_t nShader) = 0;
  // Attaches the post-processing parameter block when the shader has none;
  // false when it carries a block of another kind.
  virtual bool EnsureParamBlock(int32_t nShader) = 0;
};

struct PostProcFormat
{
  const char* pName = "";
  vd3d::D3DFORMAT color = vd3d::D3DFMT_A8R8G8B8;
  vd3d::D3DFORMAT second = vd3d::D3DFMT_A8R8G8B8;
};

// Exact, case-sensitive; an empty or unknown name gives the main entry.
PostProcFormat FindPostProcFormat(const std::string& name, const PostProcFormat& main);

struct PostProcRegister
{
  enum Kind : int32_t { kTarget, kTexture, kDepth, kGBufferNormal, kGBufferDiffuse, kLut, kRotation };
  int32_t nKind = kTarget;
  int32_t nTarget = -1;  // -1 still to make or failed; 0 none (or the main target for "#screen")
  int32_t nTexture = -1; // texture registers
  std::string name, id, targetName;
  float fSize = 0;      // fraction of the main size; 0 not given
  int32_t nDivisor = 0; // main size divided by this; 0 not given
  PostProcFormat format;
};

struct PostProcStage
{
  static constexpr int32_t kNone = -2; // "#none"
  // uFlags bits: skipped in stereo; its output feeds no stage, the screen
  // or the engine (not drawn); its copy into "#scene" is overwritten by the
  // next final phase before any stage reads it (not copied).
  static constexpr uint32_t kNoStereo = 1, kUnread = 2, kSceneCopyUnread = 4;
  int32_t inputs[6] = {-1, -1, -1, -1, -1, -1};
  int32_t nOutput = -1, nResolve = -1;
  int32_t nShader = -1, nPass = -1;
  uint32_t uFlags = 0;
  uint32_t uPredicates = 0;
  std::string name;
};

// What a run does on the device; the stage logic above it decides what and when.
class IPostProcRunner
{
public:
  virtual ~IPostProcRunner() = default;
  // Fills a register's colour surface with transparent black.
  virtual void ClearTarget(int32_t nTarget) = 0;
  // Phase 0 resolves the main depth; phase 1 resolves the main target and
  // copies it into the scene target.
  virtual void BeginPhase(int32_t nPhase, int32_t nSceneTarget) = 0;
  // Begins a shader; false when it cannot be used (the stage is skipped).
  virtual bool UseShader(int32_t nShader) = 0;
  virtual void EndShader() = 0;
  // Uploads the stage's parameters, binds the target and draws its quads.
  virtual void DrawStage(const PostProcStage& stage, int32_t nTarget, int32_t nPhase) = 0;
  // Marks the target's content over the rectangle (resolving multisampling).
  virtual void Resolve(int32_t nTarget, const vd3d::RECT& rect) = 0;
  // Copies the bound colour target into another over the same rectangle.
  virtual void Copy(int32_t nTarget, const vd3d::RECT& rect) = 0;
};

// The switches the engine reads from its configuration variables.
struct PostProcSwitches
{
  bool bEnabled = true;    // "vistra.EnablePostprocess"
  bool bWireframe = false; // "vistra.Wireframe"
  bool bPhases = true;     // "vistra.PostProcPhases"
  bool bTestAllocationFailure = false; // cleared by the rebuild that uses it
};

// A view's screen rectangle scaled from the main size to a target's, widened
// to multiples of 8 and kept inside the target.
vd3d::RECT ScalePostProcRect(const vd3d::RECT& view, int32_t nMainW, int32_t nMainH, int32_t w, int32_t h);

class PostProcess
{
public:
  static constexpr size_t kBuiltIn = 6;

  PostProcess(IPostProcScript& script, IPostProcTargets& targets, IPostProcShaders& shaders)
    : m_Script(script), m_Targets(targets), m_Shaders(shaders)
  {
  }
  PostProcess(const PostProcess&) = delete;
  PostProcess& operator=(const PostProcess&) = delete;
  // Deletes the pooled targets and the registers' own.
  ~PostProcess() { Done(); }
  void Done();

  // Frame start: rebuilds on the first frame, a main size change or a
  // changed switch. True when it rebuilt.
  bool CheckRebuild(PostProcSwitches& switches, bool bSwitchChanged);
  void Rebuild(PostProcSwitches& switches);
  // One phase (0 solid, 1 final) over the views' screen rectangles.
  void Run(int32_t nPhase, IPostProcRunner& runner, const PostProcSwitches& switches,
           const std::vector<vd3d::RECT>& views, bool bStereo = false);
  // Around a device reset: the register targets are deleted, then made again.
  void ReleaseTargets();
  void AllocTargets();
  int32_t AcquireTarget(int32_t w, int32_t h, const PostProcFormat& format);

  // Bits are handed out in order of first use; -1 past 32 names.
  int32_t PredicateBit(const std::string& name);
  void SetPredicate(const std::string& name, bool bOn);
  bool GetPredicate(const std::string& name);
  void RequestClear() { m_bClearPending = true; }

  // The target of the first register with the id; -1 when none.
  int32_t RegisterTarget(const std::string& id) const;
  int32_t FindRegister(const std::string& name) const;
  // The size a stage input reads from a register: a texture's own, else its
  // target's, where target 0 stands for the main target.
  void InputSize(int32_t nRegister, int32_t& nWidth, int32_t& nHeight) const;
  const std::vector<PostProcRegister>& Registers() const { return m_Registers; }
  const std::vector<PostProcStage>& Stages() const { return m_Stages; }
  int32_t PhaseSplit() const { return m_nPhaseSplit; }
  const std::vector<int32_t>& Pool() const { return m_Pool; }

private:
  bool AddBuiltInRegisters(PostProcSwitches& switches, int32_t w, int32_t h);
  void ReadRegister(int32_t n, int32_t nOldHeightfield);
  void ReadStage(int32_t n, int32_t& nShader);
  void ReadStageRegisters(int32_t n, PostProcStage& stage);
  void AddAutomaticCopies();
  void MarkUnreadWork();
  bool IsSeen(const PostProcStage& stage, bool bSceneCopyRead) const;
  bool IsSceneCopyRead() const;
  void PoolRegisterTargets();
  void RunStage(const PostProcStage& stage, IPostProcRunner& runner, int32_t nPhase,
                const std::vector<vd3d::RECT>& views);

  IPostProcScript& m_Script;
  IPostProcTargets& m_Targets;
  IPostProcShaders& m_Shaders;
  std::vector<PostProcRegister> m_Registers;
  std::vector<PostProcStage> m_Stages;
  int32_t m_nPhaseSplit = 0;
  std::map<std::string, int32_t> m_PredicateBits;
  std::atomic<uint32_t> m_uPredicateMask{0}; // set by scripts, read once per run
  std::vector<int32_t> m_Pool;
  bool m_bClearPending = false, m_bBuiltOnce = false;
  int32_t m_nLastW = 0, m_nLastH = 0;
  int32_t m_nShaderInUse = -1;
  PostProcFormat m_MainFormat{"", vd3d::D3DFMT_A8R8G8B8, vd3d::D3DFMT_A8R8G8B8};
};

} // namespace Vistra
