// The effect object: handles, setters with D3DX's conversions, and the
// device calls of Begin, BeginPass, CommitChanges and End.
#include "Vistra/device/vdEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdFxBlob.h"
#include "Vistra/device/vdStates.h"
#include "Vistra/device/vdTracingDevice.h"

namespace Vistra::vd3d {

namespace {

using fx::ParamType;

// Floats a caller supplies for one element, not the register space it fills. Textures answer 0, so
// code that divides by this result has to guard against it; Float, Int and Bool fall to the
// default and answer 1.
uint32_t ComponentsOf(const fx::Param& p)
{
  switch (p.type) {
  case ParamType::Vec2: return 2;
  case ParamType::Vec3: return 3;
  case ParamType::Vec4: return 4;
  case ParamType::Mat4: return 16;
  default: return p.IsTexture() ? 0 : 1;
  }
}

// Where component c of element e lives in the register rows (a column_major
// matrix is kept transposed).
float& Slot(fx::Param& p, uint32_t e, uint32_t c)
{
  // c counts in row order as D3DXMATRIX lays its floats out. For a column_major matrix with Rows()
  // of 4, e = 1 and c = 6 give row 1, column 2, swapped to row 2, column 1, so the index is (1 * 4
  // + 2) * 4 + 1 = 25. Setters and getters both come through here, so callers never see the
  // transposed storage.
  uint32_t uRow = c / 4, uCol = c % 4;
  if (p.type == ParamType::Mat4 && p.bColumnMajor)
    std::swap(uRow, uCol);
  // Each row is four floats wide whatever the type, so a scalar array keeps one value per register
  // and leaves the other three floats of each row alone.
  return p.values[(size_t(e) * p.Rows() + uRow) * 4 + uCol];
}

// A scalar stored the way the declared type keeps it.
float Convert(const fx::Param& p, float f)
{
  // Truncation goes toward zero: 2.7 is kept as 2 and -2.7 as -2.
  if (p.type == ParamType::Int)
    return std::trunc(f);
  if (p.type == ParamType::Bool)
    return f != 0.0f ? 1.0f : 0.0f;
  return f;
}

// Nine significant digits are enough to tell any two floats apart, so a traced value can be read
// back exactly.
std::string Text(float f)
{
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.9g", double(f));
  return sz;
}

// GL's "0:12(5): error" lines named after the effect's files: "memory(12,5)".
std::string NameFiles(const std::string& log, const std::vector<std::string>& files)
{
  std::string out;
  size_t nStart = 0;
  while (nStart < log.size()) {
    size_t nEnd = log.find('\n', nStart);
    // nEnd steps past the newline so the line keeps it; a last line without one ends at the end of
    // the log.
    nEnd = nEnd == std::string::npos ? log.size() : nEnd + 1;
    std::string line = log.substr(nStart, nEnd - nStart);
    nStart = nEnd;
    unsigned uFile = 0, uLine = 0, uColumn = 0;
    int nUsed = 0;
    // sscanf does not count %n in its result, and it returns 3 even when the closing bracket is
    // absent. nUsed stays 0 in that case, so testing it proves the whole prefix matched. For
    // "0:12(5): error" nUsed is 7 and ": error" is kept as the tail.
    if (std::sscanf(line.c_str(), "%u:%u(%u)%n", &uFile, &uLine, &uColumn, &nUsed) == 3 && nUsed > 0) {
      // DecodeLine may change both numbers, so it has to run before the file is looked up. A file
      // number beyond the list is printed as the number itself.
      fx::DecodeLine(&uFile, &uLine);
      std::string file = uFile < files.size() ? files[uFile] : std::to_string(uFile);
      line = file + "(" + std::to_string(uLine) + "," + std::to_string(uColumn) + ")" + line.substr(size_t(nUsed));
    }
    // Lines that do not have the expected prefix pass through unchanged.
    out += line;
  }
  return out;
}

// Setters only change the values in m_Fx or m_Textures and mark the parameter in m_Dirty; the
// device sees them at BeginPass or CommitChanges. Handles given out are c_str() pointers into
// m_Fx, so they live as long as the effect, and the name strings and the vectors holding them must
// not be changed after construction.
class Effect final : public ID3DXEffect
{
public:
  Effect(IDirect3DDevice9* pDevice, fx::Effect compiled);
  ~Effect() override;
  HRESULT Create(std::string* pErrors);

  DWORD AddRef() override { return DWORD(++m_nRefs); }
  DWORD Release() override
  {
    // The count is copied first because the object, and m_nRefs with it, is gone after the delete.
    int n = --m_nRefs;
    if (n == 0)
      delete this;
    return DWORD(n);
  }

  HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* pDesc) override;
  D3DXHANDLE GetTechnique(UINT uIndex) override;
  D3DXHANDLE GetTechniqueByName(const char* pName) override;
  HRESULT SetTechnique(D3DXHANDLE h) override;
  D3DXHANDLE GetCurrentTechnique() override { return m_Fx.techniques[size_t(m_nTechnique)].name.c_str(); }
  D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT uIndex) override;
  D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, const char* pName) override;
  HRESULT GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) override;
  D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, const char* pName) override;
  D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, const char* pSemantic) override;
  HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* pDesc) override;

  HRESULT Begin(UINT* pPasses, DWORD uFlags) override;
  HRESULT BeginPass(UINT uPass) override;
  HRESULT CommitChanges() override;
  HRESULT EndPass() override;
  HRESULT End() override;

  HRESULT SetFloat(D3DXHANDLE h, float f) override;
  HRESULT SetInt(D3DXHANDLE h, int n) override;
  HRESULT SetBool(D3DXHANDLE h, BOOL b) override;
  HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* pVector) override;
  HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* pMatrix) override;
  HRESULT SetFloatArray(D3DXHANDLE h, const float* pValues, UINT uCount) override;
  HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* pVectors, UINT uCount) override;
  HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* pMatrices, UINT uCount) override;
  HRESULT SetValue(D3DXHANDLE h, const void* pData, UINT uBytes) override;
  HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture) override;
  HRESULT GetFloat(D3DXHANDLE h, float* pValue) override;
  HRESULT GetInt(D3DXHANDLE h, int* pValue) override;
  HRESULT GetBool(D3DXHANDLE h, BOOL* pValue) override;
  HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* pVector) override;
  HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* pMatrix) override;

  HRESULT GetVertexShader(D3DXHANDLE h, IDirect3DVertexShader9** ppShader) override
  {
    if (!ppShader)
      return D3DERR_INVALIDCALL;
    // GetProgramShader checks the stage before it hands anything out, which is what makes the
    // downcast valid. On failure p is still null, so the caller's pointer is cleared as well.
    IUnknown* p = nullptr;
    HRESULT hr = GetProgramShader(h, fx::kVertex, &p);
    *ppShader = static_cast<IDirect3DVertexShader9*>(p);
    return hr;
  }
  HRESULT GetPixelShader(D3DXHANDLE h, IDirect3DPixelShader9** ppShader) override
  {
    if (!ppShader)
      return D3DERR_INVALIDCALL;
    IUnknown* p = nullptr;
    HRESULT hr = GetProgramShader(h, fx::kPixel, &p);
    *ppShader = static_cast<IDirect3DPixelShader9*>(p);
    return hr;
  }

  HRESULT GetProgramConstants(D3DXHANDLE h, std::vector<ProgramConstant>* pConstants) override;

  // The parameters stay; a Begin's saved state goes (it is device state).
  HRESULT OnLostDevice() override
  {
    // The saved block is released without being applied, and the effect leaves Begin and any pass.
    // Begin is refused until OnResetDevice, after which the caller starts again with a new Begin.
    Scope scope(*this, "OnLostDevice");
    if (m_pSaved)
      m_pSaved->Release();
    m_pSaved = nullptr;
    m_bBegun = false;
    m_nPass = -1;
    m_bLost = true;
    return S_OK;
  }
  HRESULT OnResetDevice() override
  {
    Scope scope(*this, "OnResetDevice");
    m_bLost = false;
    return S_OK;
  }

private:
  // Records the effect call on a tracing device and tags what it causes.
  struct Scope
  {
    // Constructed at the top of a call, before any device call, so the note precedes what it
    // causes. The earlier cause is kept and put back by the destructor, which also covers early
    // returns and one scope nested in another. On a device that does not trace it does nothing.
    Scope(Effect& fx, const std::string& call) : pTracer(fx.m_pTracer)
    {
      if (!pTracer)
        return;
      previous = pTracer->Cause();
      pTracer->Note(fx.m_Name + "." + call);
      pTracer->SetCause(fx.m_Name);
    }
    ~Scope()
    {
      if (pTracer)
        pTracer->SetCause(previous);
    }
    TracingDevice* pTracer;
    std::string previous;
  };

  // Accepts a handle or a name and answers -1 for null or unknown.
  int ParamIndex(D3DXHANDLE h) const;
  HRESULT GetProgramShader(D3DXHANDLE h, fx::Stage stage, IUnknown** ppShader);
  int TechniqueIndex(D3DXHANDLE h) const;
  // The parameter for a setter: null when missing or a texture.
  fx::Param* Numeric(D3DXHANDLE h, int* pIndex);
  HRESULT SetScalar(const char* pCall, D3DXHANDLE h, float f, const std::string& shown);
  HRESULT SetComponents(const char* pCall, D3DXHANDLE h, const float* pValues, UINT uComponents, UINT uElements,
                        const std::string& shown);
  void ApplyState(const fx::StateValue& s);
  void ApplySampler(const fx::Sampler& sampler);
  void Upload(const fx::Param& p, int nStage);
  std::string ParamName(D3DXHANDLE h) const;

  // Holds a reference from the constructor to the end of the destructor.
  IDirect3DDevice9* m_pDevice;
  TracingDevice* m_pTracer = nullptr;
  CoreDevice* m_pCore = nullptr;
  // This effect's own copy, which also holds the current parameter values, so two effects made
  // from one compiled source do not share them.
  fx::Effect m_Fx;
  std::string m_Name;
  // Runs parallel to m_Fx.programs: Create pushes one shader per program in order, and the program
  // indexes stored in passes are used here directly.
  std::vector<IUnknown*> m_Shaders;                  // per program
  // Each non-null entry owns one reference. Entries of numeric parameters stay null.
  std::vector<IDirect3DBaseTexture9*> m_Textures;    // per parameter
  std::vector<bool> m_Dirty;                         // per parameter, since the last commit
  // m_nPass is -1 outside a pass; m_nTechnique is only ever set to an index that was found.
  int m_nTechnique = 0, m_nPass = -1;
  bool m_bBegun = false, m_bLost = false;
  // Non-null only between a Begin that saved the state and the matching End or OnLostDevice.
  IDirect3DStateBlock9* m_pSaved = nullptr;
  // Starts at 1: that reference belongs to whoever created the effect.
  int m_nRefs = 1;
};

Effect::Effect(IDirect3DDevice9* pDevice, fx::Effect compiled) : m_pDevice(pDevice), m_Fx(std::move(compiled))
{
  m_pDevice->AddRef();
  // Null on a device that is not a TracingDevice; every trace step in the class hangs on this
  // pointer.
  m_pTracer = dynamic_cast<TracingDevice*>(pDevice);
  CoreDevice* pCore = CoreOf(pDevice);
  m_Name = "fx" + std::to_string(pCore ? pCore->NextSerial("fx") : 1);
  m_pCore = pCore;
  // The core receives the address of m_bLost, so the effect must stay at one place in memory and
  // unregister before it dies.
  if (m_pCore)
    m_pCore->WatchEffect(m_Name, &m_bLost);
  m_Textures.assign(m_Fx.params.size(), nullptr);
  m_Dirty.assign(m_Fx.params.size(), false);
}

Effect::~Effect()
{
  // Unregistered first, while m_bLost still exists. The device is released last, after the objects
  // that were created from it.
  if (m_pCore)
    m_pCore->UnwatchEffect(&m_bLost);
  if (m_pSaved)
    m_pSaved->Release();
  for (IUnknown* p : m_Shaders) {
    if (p)
      p->Release();
  }
  for (IDirect3DBaseTexture9* p : m_Textures) {
    if (p)
      p->Release();
  }
  m_pDevice->Release();
}

HRESULT Effect::Create(std::string* pErrors)
{
  Scope scope(*this, "Create");
  // When one shader fails, those already made stay in m_Shaders and the destructor releases them.
  // The caller must then drop the effect, because m_Shaders is shorter than the program list.
  for (const fx::Program& program : m_Fx.programs) {
    IUnknown* pShader = nullptr;
    HRESULT hr = S_OK;
    if (program.stage == fx::kVertex) {
      IDirect3DVertexShader9* p = nullptr;
      hr = m_pDevice->CreateVertexShader(program.glsl.c_str(), &p);
      pShader = p;
    } else {
      IDirect3DPixelShader9* p = nullptr;
      hr = m_pDevice->CreatePixelShader(program.glsl.c_str(), &p);
      pShader = p;
    }
    if (FAILED(hr)) {
      // The log is read right after the failed call. Without a core there is no log to rename, so
      // a fixed text stands in.
      if (pErrors)
        *pErrors = m_pCore ? NameFiles(m_pCore->LastShaderLog(), m_Fx.files) : "the device refused a shader\n";
      return hr;
    }
    m_Shaders.push_back(pShader);
  }
  return S_OK;
}

int Effect::ParamIndex(D3DXHANDLE h) const
{
  if (!h)
    return -1;
  // A handle from this effect is recognised by its address alone, without comparing text. Any
  // other pointer is taken as a name and looked up by FindParam.
  for (size_t i = 0; i < m_Fx.params.size(); ++i) {
    if (h == m_Fx.params[i].name.c_str())
      return int(i);
  }
  return m_Fx.FindParam(h);
}

std::string Effect::ParamName(D3DXHANDLE h) const
{
  // For the trace only: an unknown name is shown as the caller wrote it, and a null handle as "-".
  int k = ParamIndex(h);
  return k >= 0 ? m_Fx.params[size_t(k)].name : std::string(h ? h : "-");
}

int Effect::TechniqueIndex(D3DXHANDLE h) const
{
  if (!h)
    return -1;
  for (size_t i = 0; i < m_Fx.techniques.size(); ++i) {
    if (h == m_Fx.techniques[i].name.c_str() || m_Fx.techniques[i].name == h)
      return int(i);
  }
  return -1;
}

HRESULT Effect::GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* pDesc)
{
  // A null handle means the current technique here, while SetTechnique, GetPass and GetPassByName
  // refuse null.
  int k = h ? TechniqueIndex(h) : m_nTechnique;
  if (k < 0 || !pDesc)
    return D3DERR_INVALIDCALL;
  pDesc->Name = m_Fx.techniques[size_t(k)].name.c_str();
  pDesc->Passes = UINT(m_Fx.techniques[size_t(k)].passes.size());
  return S_OK;
}

D3DXHANDLE Effect::GetTechnique(UINT uIndex)
{
  return uIndex < m_Fx.techniques.size() ? m_Fx.techniques[uIndex].name.c_str() : nullptr;
}

D3DXHANDLE Effect::GetTechniqueByName(const char* pName)
{
  int k = TechniqueIndex(pName);
  return k >= 0 ? m_Fx.techniques[size_t(k)].name.c_str() : nullptr;
}

HRESULT Effect::SetTechnique(D3DXHANDLE h)
{
  int k = TechniqueIndex(h);
  if (k < 0)
    return D3DERR_INVALIDCALL;
  m_nTechnique = k;
  return S_OK;
}

D3DXHANDLE Effect::GetPass(D3DXHANDLE hTechnique, UINT uIndex)
{
  int k = TechniqueIndex(hTechnique);
  if (k < 0 || uIndex >= m_Fx.techniques[size_t(k)].passes.size())
    return nullptr;
  return m_Fx.techniques[size_t(k)].passes[uIndex].name.c_str();
}

D3DXHANDLE Effect::GetPassByName(D3DXHANDLE hTechnique, const char* pName)
{
  int k = TechniqueIndex(hTechnique);
  if (k < 0 || !pName)
    return nullptr;
  for (const fx::Pass& pass : m_Fx.techniques[size_t(k)].passes) {
    if (pass.name == pName)
      return pass.name.c_str();
  }
  return nullptr;
}

HRESULT Effect::GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc)
{
  if (!hPass || !pDesc)
    return D3DERR_INVALIDCALL;
  pDesc->Name = hPass;
  return S_OK;
}

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE, const char* pName)
{
  // The parent handle is ignored. Parameters are searched before named programs, so a parameter
  // wins when both carry the same name.
  int k = pName ? m_Fx.FindParam(pName) : -1;
  if (k >= 0)
    return m_Fx.params[size_t(k)].name.c_str();
  // The loop binds by reference on purpose: the returned pointer must lead into m_Fx, and a copied
  // pair would leave it dangling.
  for (const auto& [name, nProgram] : m_Fx.namedPrograms) {
    if (pName && name == pName)
      return name.c_str();
  }
  return nullptr;
}

HRESULT Effect::GetProgramShader(D3DXHANDLE h, fx::Stage stage, IUnknown** ppShader)
{
  // Nothing is written on failure, which the two public getters rely on. On success the caller
  // owns the added reference.
  int k = h ? m_Fx.FindProgram(h) : -1;
  if (k < 0 || m_Fx.programs[size_t(k)].stage != stage)
    return D3DERR_INVALIDCALL;
  *ppShader = m_Shaders[size_t(k)];
  (*ppShader)->AddRef();
  return S_OK;
}

HRESULT Effect::GetProgramConstants(D3DXHANDLE h, std::vector<ProgramConstant>* pConstants)
{
  const int k = h && pConstants ? m_Fx.FindProgram(h) : -1;
  if (k < 0)
    return D3DERR_INVALIDCALL;
  const fx::Program& program = m_Fx.programs[size_t(k)];
  // Cleared only after the lookup succeeds, so a refused call leaves the caller's list as it was.
  pConstants->clear();
  for (int nParam : program.params)
    pConstants->push_back({m_Fx.params[size_t(nParam)].name, false});
  for (int nSampler : program.samplers)
    pConstants->push_back({m_Fx.samplers[size_t(nSampler)].name, true});
  return S_OK;
}

D3DXHANDLE Effect::GetParameterBySemantic(D3DXHANDLE, const char* pSemantic)
{
  for (const fx::Param& p : m_Fx.params) {
    if (pSemantic && !p.semantic.empty() && p.semantic == pSemantic)
      return p.name.c_str();
  }
  return nullptr;
}

HRESULT Effect::GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* pDesc)
{
  int k = ParamIndex(h);
  if (k < 0 || !pDesc)
    return D3DERR_INVALIDCALL;
  const fx::Param& p = m_Fx.params[size_t(k)];
  pDesc->Name = p.name.c_str();
  pDesc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
  pDesc->Elements = p.elements;
  // A Vec3 is reported as 1 row by 3 columns, a matrix as 4 by 4, and a texture as 0 by 0.
  pDesc->Rows = p.type == ParamType::Mat4 ? 4 : (p.IsTexture() ? 0 : 1);
  pDesc->Columns = p.type == ParamType::Mat4 ? 4 : ComponentsOf(p);
  return S_OK;
}

HRESULT Effect::Begin(UINT* pPasses, DWORD uFlags)
{
  Scope scope(*this, m_pTracer ? "Begin " + std::to_string(uFlags) : std::string());
  // Begins do not nest; a second one before End is refused and leaves the first one's saved block
  // in place.
  if (m_bLost || m_bBegun)
    return D3DERR_INVALIDCALL;
  // A device that cannot make the state block does not stop the effect: Begin still succeeds, and
  // End then restores nothing.
  if (!(uFlags & D3DXFX_DONOTSAVESTATE) && FAILED(m_pDevice->CreateStateBlock(D3DSBT_ALL, &m_pSaved)))
    m_pSaved = nullptr;
  if (pPasses)
    *pPasses = UINT(m_Fx.techniques[size_t(m_nTechnique)].passes.size());
  m_bBegun = true;
  return S_OK;
}

HRESULT Effect::BeginPass(UINT uPass)
{
  // The trace text is built before the arguments are checked, hence its own range test and the "?"
  // for a pass that does not exist.
  const fx::Technique& t = m_Fx.techniques[size_t(m_nTechnique)];
  Scope scope(*this, m_pTracer ? "BeginPass " + std::to_string(uPass) + " " +
                                     (uPass < t.passes.size() ? t.passes[uPass].name : "?")
                               : std::string());
  // Needs an open Begin and no open pass; EndPass must come before the next BeginPass.
  if (!m_bBegun || m_nPass >= 0 || uPass >= t.passes.size())
    return D3DERR_INVALIDCALL;
  m_nPass = int(uPass);
  const fx::Pass& pass = t.passes[uPass];
  int vs = pass.program[fx::kVertex], ps = pass.program[fx::kPixel];
  // A pass without a program for a stage sets null there, so the previous pass's shader does not
  // linger.
  m_pDevice->SetVertexShader(vs >= 0 ? static_cast<IDirect3DVertexShader9*>(m_Shaders[size_t(vs)]) : nullptr);
  m_pDevice->SetPixelShader(ps >= 0 ? static_cast<IDirect3DPixelShader9*>(m_Shaders[size_t(ps)]) : nullptr);
  for (const fx::StateValue& s : pass.states)
    ApplyState(s);
  // Everything the two programs read is sent, changed or not. A parameter used by both goes out
  // twice, since each stage has its own register for it.
  for (int nStage : {fx::kVertex, fx::kPixel}) {
    int k = pass.program[nStage];
    if (k < 0)
      continue;
    for (int nSampler : m_Fx.programs[size_t(k)].samplers)
      ApplySampler(m_Fx.samplers[size_t(nSampler)]);
    for (int nParam : m_Fx.programs[size_t(k)].params)
      Upload(m_Fx.params[size_t(nParam)], nStage);
  }
  // All marks can go, even those of parameters this pass does not use, because the next BeginPass
  // sends its parameters without looking at them.
  m_Dirty.assign(m_Dirty.size(), false);
  return S_OK;
}

// Sends what changed since BeginPass or the last commit: registers, the
// states that read a parameter, and the samplers of a changed texture.
HRESULT Effect::CommitChanges()
{
  Scope scope(*this, "CommitChanges");
  if (m_nPass < 0)
    return D3DERR_INVALIDCALL;
  const fx::Pass& pass = m_Fx.techniques[size_t(m_nTechnique)].passes[size_t(m_nPass)];
  // States with a fixed value were set by BeginPass and are skipped; only those that read a
  // changed parameter are set again.
  for (const fx::StateValue& s : pass.states) {
    if (s.param >= 0 && m_Dirty[size_t(s.param)])
      ApplyState(s);
  }
  for (int nStage : {fx::kVertex, fx::kPixel}) {
    int k = pass.program[nStage];
    if (k < 0)
      continue;
    for (int nSampler : m_Fx.programs[size_t(k)].samplers) {
      const fx::Sampler& s = m_Fx.samplers[size_t(nSampler)];
      if (s.texture >= 0 && m_Dirty[size_t(s.texture)])
        ApplySampler(s);
    }
    for (int nParam : m_Fx.programs[size_t(k)].params) {
      if (m_Dirty[size_t(nParam)])
        Upload(m_Fx.params[size_t(nParam)], nStage);
    }
  }
  m_Dirty.assign(m_Dirty.size(), false);
  return S_OK;
}

HRESULT Effect::EndPass()
{
  Scope scope(*this, "EndPass");
  if (m_nPass < 0)
    return D3DERR_INVALIDCALL;
  // The device state is left as the pass set it. Only End restores anything.
  m_nPass = -1;
  return S_OK;
}

HRESULT Effect::End()
{
  Scope scope(*this, "End");
  if (!m_bBegun)
    return D3DERR_INVALIDCALL;
  // Also closes a pass that is still open, so End is valid without a preceding EndPass.
  m_bBegun = false;
  m_nPass = -1;
  if (m_pSaved) {
    m_pSaved->Apply();
    m_pSaved->Release();
    m_pSaved = nullptr;
  }
  return S_OK;
}

void Effect::ApplyState(const fx::StateValue& s)
{
  DWORD uValue = s.value;
  if (s.param >= 0) {
    // A state takes component 0 of the parameter's first element.
    float f = m_Fx.params[size_t(s.param)].values[0];
    const StateInfo* pInfo = FindRenderState(s.state);
    // Float states travel as raw bits, so 1.0 becomes 0x3F800000. Other states take the number
    // itself, 5.0 becoming 5. The step through int64_t keeps negative values defined: -1.0 turns
    // into 0xFFFFFFFF, where a direct cast to an unsigned type would be undefined.
    if (pInfo && pInfo->kind == ValueKind::Float)
      std::memcpy(&uValue, &f, 4);
    else
      uValue = DWORD(int64_t(f));
  }
  m_pDevice->SetRenderState(D3DRENDERSTATETYPE(s.state), uValue);
}

void Effect::ApplySampler(const fx::Sampler& sampler)
{
  DWORD uUnit = DWORD(sampler.unit);
  // A sampler without a texture parameter, or whose parameter is unset, binds null and so clears
  // whatever the unit held.
  m_pDevice->SetTexture(uUnit, sampler.texture >= 0 ? m_Textures[size_t(sampler.texture)] : nullptr);
  for (const fx::StateValue& s : sampler.states) {
    DWORD uValue = s.param >= 0 ? DWORD(int64_t(m_Fx.params[size_t(s.param)].values[0])) : s.value;
    m_pDevice->SetSamplerState(uUnit, D3DSAMPLERSTATETYPE(s.state), uValue);
  }
}

void Effect::Upload(const fx::Param& p, int nStage)
{
  // A negative register means the parameter has no place in this stage. Otherwise all its rows are
  // sent, even if a single component changed.
  if (p.reg[nStage] < 0)
    return;
  if (nStage == fx::kVertex)
    m_pDevice->SetVertexShaderConstantF(UINT(p.reg[nStage]), p.values.data(), p.TotalRows());
  else
    m_pDevice->SetPixelShaderConstantF(UINT(p.reg[nStage]), p.values.data(), p.TotalRows());
}

fx::Param* Effect::Numeric(D3DXHANDLE h, int* pIndex)
{
  *pIndex = ParamIndex(h);
  // The index is written before this test, so callers may rely on it only when the result is not
  // null.
  if (*pIndex < 0 || m_Fx.params[size_t(*pIndex)].IsTexture())
    return nullptr;
  return &m_Fx.params[size_t(*pIndex)];
}

// A scalar into a scalar converts; into a vector or matrix it writes
// component 0 and keeps the rest.
HRESULT Effect::SetScalar(const char* pCall, D3DXHANDLE h, float f, const std::string& shown)
{
  Scope scope(*this, m_pTracer ? std::string(pCall) + " " + ParamName(h) + " " + shown : std::string());
  int k = 0;
  fx::Param* p = Numeric(h, &k);
  if (!p)
    return D3DERR_INVALIDCALL;
  Slot(*p, 0, 0) = Convert(*p, f);
  m_Dirty[size_t(k)] = true;
  return S_OK;
}

// The value's text is made only for a trace: formatting floats costs more than the setting.
HRESULT Effect::SetFloat(D3DXHANDLE h, float f) { return SetScalar("SetFloat", h, f, m_pTracer ? Text(f) : ""); }
// The value passes through a float, which holds integers exactly up to 16777216; 16777217 would be
// kept as 16777216.
HRESULT Effect::SetInt(D3DXHANDLE h, int n) { return SetScalar("SetInt", h, float(n), std::to_string(n)); }
// Any non-zero BOOL becomes 1 before Convert sees it, so a Float parameter receives 1.0 rather
// than the raw number.
HRESULT Effect::SetBool(D3DXHANDLE h, BOOL b) { return SetScalar("SetBool", h, b ? 1.0f : 0.0f, b ? "1" : "0"); }

// uComponents values per element for uElements elements; an element takes
// as many as its type holds, the rest of a shorter type are dropped.
HRESULT Effect::SetComponents(const char* pCall, D3DXHANDLE h, const float* pValues, UINT uComponents,
                              UINT uElements, const std::string& shown)
{
  Scope scope(*this, m_pTracer ? std::string(pCall) + " " + ParamName(h) + " " + shown : std::string());
  int k = 0;
  fx::Param* p = Numeric(h, &k);
  // Too many elements refuse the whole call with nothing written. Fewer than the parameter holds
  // is allowed, and the later elements keep their values.
  if (!p || !pValues || uElements > p->Count())
    return D3DERR_INVALIDCALL;
  // The source is still stepped by uComponents, not by uTake. Two vectors into a Vec3 array read
  // floats 0 to 2 and then 4 to 6, skipping each w.
  uint32_t uTake = std::min(uComponents, ComponentsOf(*p));
  for (UINT e = 0; e < uElements; ++e) {
    for (uint32_t c = 0; c < uTake; ++c)
      Slot(*p, e, c) = Convert(*p, pValues[size_t(e) * uComponents + c]);
  }
  m_Dirty[size_t(k)] = true;
  return S_OK;
}

HRESULT Effect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v)
{
  std::string shown = "-";
  if (v && m_pTracer)
    shown = std::string("(").append(Text(v->x)).append(",").append(Text(v->y)).append(",").append(Text(v->z))
                .append(",").append(Text(v->w)).append(")");
  // A Float parameter takes only x, and a matrix takes the vector as its first row.
  return SetComponents("SetVector", h, v ? &v->x : nullptr, 4, 1, shown);
}

HRESULT Effect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m)
{
  // SetComponents would put the leading floats of a matrix into a vector, so other types are
  // refused here. An unknown handle goes on, so that SetComponents records the call before
  // refusing it.
  int k = ParamIndex(h);
  if (k >= 0 && m_Fx.params[size_t(k)].type != ParamType::Mat4)
    return D3DERR_INVALIDCALL;
  return SetComponents("SetMatrix", h, m ? &m->m[0][0] : nullptr, 16, 1, "-");
}

HRESULT Effect::SetFloatArray(D3DXHANDLE h, const float* pValues, UINT uCount)
{
  int k = ParamIndex(h);
  // Passes no data on purpose: the call is recorded in the trace and then refused.
  if (k < 0)
    return SetComponents("SetFloatArray", h, nullptr, 1, 0, "-");
  // The minimum of 1 keeps a texture's 0 out of the division below; SetComponents then refuses the
  // texture.
  UINT uPer = std::max<UINT>(ComponentsOf(m_Fx.params[size_t(k)]), 1);
  // For a Vec3, 6 floats fill two elements and 7 are refused. A count of 2 passes this test and is
  // handled below, setting x and y and keeping z.
  if (uCount % uPer != 0 && uCount > uPer)
    return D3DERR_INVALIDCALL;
  UINT uElements = std::max<UINT>(uCount / uPer, uCount ? 1 : 0);
  if (uCount < uPer) // fewer floats than one element: the first components only
    return SetComponents("SetFloatArray", h, pValues, uCount, 1, std::to_string(uCount));
  return SetComponents("SetFloatArray", h, pValues, uPer, uElements, std::to_string(uCount));
}

HRESULT Effect::SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* pVectors, UINT uCount)
{
  return SetComponents("SetVectorArray", h, pVectors ? &pVectors->x : nullptr, 4, uCount, std::to_string(uCount));
}

HRESULT Effect::SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* pMatrices, UINT uCount)
{
  int k = ParamIndex(h);
  if (k >= 0 && m_Fx.params[size_t(k)].type != ParamType::Mat4)
    return D3DERR_INVALIDCALL;
  return SetComponents("SetMatrixArray", h, pMatrices ? &pMatrices->m[0][0] : nullptr, 16, uCount,
                       std::to_string(uCount));
}

// Packed values of the declared type: floats, or 32-bit integers for int and bool.
HRESULT Effect::SetValue(D3DXHANDLE h, const void* pData, UINT uBytes)
{
  int k = 0;
  fx::Param* p = Numeric(h, &k);
  // The size may fall short of the parameter but not exceed it: a Vec3 array of two elements takes
  // at most 3 * 2 * 4 = 24 bytes.
  if (!p || !pData || uBytes % 4 != 0 || uBytes > ComponentsOf(*p) * p->Count() * 4)
    return D3DERR_INVALIDCALL;
  std::vector<float> values(uBytes / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    // Integers are decoded to floats because SetComponents and the stored values work in floats.
    // memcpy is used since pData need not be aligned.
    if (p->type == ParamType::Int || p->type == ParamType::Bool) {
      int32_t n = 0;
      std::memcpy(&n, static_cast<const uint8_t*>(pData) + i * 4, 4);
      values[i] = float(n);
    } else {
      std::memcpy(&values[i], static_cast<const uint8_t*>(pData) + i * 4, 4);
    }
  }
  UINT uPer = ComponentsOf(*p);
  // Less than one element sets the leading components only: 8 bytes into a Vec3 give x and y.
  if (values.size() < uPer)
    return SetComponents("SetValue", h, values.data(), UINT(values.size()), 1, std::to_string(uBytes));
  return SetComponents("SetValue", h, values.data(), uPer, UINT(values.size() / uPer), std::to_string(uBytes));
}

HRESULT Effect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture)
{
  Scope scope(*this, m_pTracer ? "SetTexture " + ParamName(h) + " " + TraceName(pTexture) : std::string());
  int k = ParamIndex(h);
  if (k < 0 || !m_Fx.params[size_t(k)].IsTexture())
    return D3DERR_INVALIDCALL;
  // The new reference is taken before the old one is dropped. If the same texture is set again and
  // this effect holds its last reference, the reverse order would destroy it.
  if (pTexture)
    pTexture->AddRef();
  if (m_Textures[size_t(k)])
    m_Textures[size_t(k)]->Release();
  m_Textures[size_t(k)] = pTexture;
  // Nothing is bound yet; the next BeginPass or CommitChanges passes the texture to the samplers
  // that use it.
  m_Dirty[size_t(k)] = true;
  return S_OK;
}

HRESULT Effect::GetFloat(D3DXHANDLE h, float* pValue)
{
  int k = 0;
  fx::Param* p = Numeric(h, &k);
  if (!p || !pValue)
    return D3DERR_INVALIDCALL;
  *pValue = Slot(*p, 0, 0);
  return S_OK;
}

HRESULT Effect::GetInt(D3DXHANDLE h, int* pValue)
{
  // Goes through GetFloat, so a vector or matrix answers with its component 0 and a texture is
  // refused.
  float f = 0;
  HRESULT hr = GetFloat(h, &f);
  if (SUCCEEDED(hr))
    *pValue = int(std::trunc(f));
  return hr;
}

HRESULT Effect::GetBool(D3DXHANDLE h, BOOL* pValue)
{
  float f = 0;
  HRESULT hr = GetFloat(h, &f);
  if (SUCCEEDED(hr))
    *pValue = f != 0.0f;
  return hr;
}

HRESULT Effect::GetVector(D3DXHANDLE h, D3DXVECTOR4* pVector)
{
  int k = 0;
  fx::Param* p = Numeric(h, &k);
  if (!p || !pVector)
    return D3DERR_INVALIDCALL;
  // Missing components read as 0, so a Float of 2 gives (2, 0, 0, 0). A matrix gives its first
  // row.
  float v[4] = {};
  for (uint32_t c = 0; c < std::min(4u, ComponentsOf(*p)); ++c)
    v[c] = Slot(*p, 0, c);
  *pVector = {v[0], v[1], v[2], v[3]};
  return S_OK;
}

HRESULT Effect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* pMatrix)
{
  int k = 0;
  fx::Param* p = Numeric(h, &k);
  if (!p || !pMatrix || p->type != ParamType::Mat4)
    return D3DERR_INVALIDCALL;
  // Slot undoes the transposed storage, so the caller gets back the layout it passed to SetMatrix.
  for (uint32_t c = 0; c < 16; ++c)
    pMatrix->m[c / 4][c % 4] = Slot(*p, 0, c);
  return S_OK;
}

} // namespace

HRESULT CreateEffectFromCompiled(IDirect3DDevice9* pDevice, const fx::Effect& compiled, ID3DXEffect** ppEffect,
                                 std::string* pErrors)
{
  if (!pDevice || !ppEffect)
    return D3DERR_INVALIDCALL;
  *ppEffect = nullptr;
  // The compiled effect is copied, so the caller's one stays unchanged and can be used for further
  // effects.
  auto* pEffect = new Effect(pDevice, compiled);
  HRESULT hr = pEffect->Create(pErrors);
  if (FAILED(hr)) {
    // Drops the only reference, which destroys the half-built effect and releases the shaders it
    // had made. *ppEffect stays null.
    pEffect->Release();
    return hr;
  }
  *ppEffect = pEffect;
  return S_OK;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, const void* pData, UINT uLength, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD uFlags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppErrors)
{
  // Cleared before the argument check, so the caller can test the buffer after any failure,
  // including INVALIDCALL, which leaves it null.
  if (ppErrors)
    *ppErrors = nullptr;
  if (!pDevice || !pData || !ppEffect || pPool)
    return D3DERR_INVALIDCALL;
  *ppEffect = nullptr;
  fx::Effect compiled;
  std::string errors;
  HRESULT hr = S_OK;
  // The data itself decides between blob and text. uFlags is stored only for compiled text; a blob
  // keeps what ReadBlob filled in.
  if (fx::IsBlob(pData, uLength)) {
    fx::BlobStatus status = fx::ReadBlob(pData, uLength, &compiled, &errors);
    if (status != fx::BlobStatus::Ok)
      hr = status == fx::BlobStatus::WrongVersion ? D3DXERR_BLOBVERSION : D3DXERR_INVALIDDATA;
  } else if (fx::CompileText(static_cast<const char*>(pData), uLength, pDefines, pInclude, &compiled, &errors)) {
    compiled.flags = uFlags;
  } else {
    hr = E_FAIL;
  }
  // The same string collects reader, compiler and shader errors, and at most one of these stages
  // fails in a call.
  if (SUCCEEDED(hr))
    hr = CreateEffectFromCompiled(pDevice, compiled, ppEffect, &errors);
  // Some failures leave no text, so the name of the error code is used instead of an empty buffer.
  // On success any collected text is dropped.
  if (FAILED(hr) && ppErrors)
    *ppErrors = MakeTextBuffer(errors.empty() ? std::string(DXGetErrorString(hr)) + "\n" : errors);
  return hr;
}

} // namespace Vistra::vd3d
