// The effect compiler's D3DX front: includes through the handler contract,
// the blob (deterministic, loadable, refused when of another version or
// damaged) and the flags it keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdFxBlob.h"
#include "vdFxShared.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// Files by name; records every Open and Close with the parent it was given.
class MapInclude : public ID3DXInclude
{
public:
  // The map is never changed after this, so the address of each text stays the same for the
  // object's whole life. NameOf depends on that.
  explicit MapInclude(std::map<std::string, std::string> files) : m_Files(std::move(files)) {}
  // Hands out the stored text itself, not a copy. The same address comes back as pParent for
  // nested includes and as pData in Close, which is how the log can name them. A name that is not
  // found fails with null data and is not logged.
  HRESULT Open(D3DXINCLUDE_TYPE, const char* pName, const void* pParent, const void** ppData, UINT* pBytes) override
  {
    *ppData = nullptr;
    *pBytes = 0;
    auto it = m_Files.find(pName);
    if (it == m_Files.end())
      return E_FAIL;
    std::string parent = pParent ? NameOf(pParent) : "-";
    m_Log += "open " + std::string(pName) + " in " + parent + "\n";
    *ppData = it->second.data();
    *pBytes = UINT(it->second.size());
    return S_OK;
  }
  // Nothing is freed, since the map owns the text; the call is only recorded.
  HRESULT Close(const void* pData) override
  {
    m_Log += "close " + NameOf(pData) + "\n";
    return S_OK;
  }
  // Grows over every compile that uses this object, so a test that compares the whole log needs a
  // fresh MapInclude.
  std::string m_Log;

private:
  // Finds a file by the address of its text, not by its content, so two files with equal text are
  // still told apart. An address that was never handed out gives "?".
  std::string NameOf(const void* p) const
  {
    for (const auto& [name, text] : m_Files) {
      if (text.data() == p)
        return name;
    }
    return "?";
  }
  std::map<std::string, std::string> m_Files;
};

// Runs the whole path from source to blob bytes. An empty result means that creating the compiler
// failed, with the reason in pErrors; a failure in CompileEffect fails the test instead.
std::vector<uint8_t> CompileBlob(const std::string& source, ID3DXInclude* pInclude, DWORD uFlags, std::string* pErrors,
                             const char* pKey = "|DIFFUSE")
{
  // The null entry ends the list. TAPS is what gives kIncludingSource its 3.
  const D3DXMACRO macros[] = {{"TAPS", "3"}, {nullptr, nullptr}};
  ID3DXEffectCompiler* pCompiler = nullptr;
  ID3DXBuffer* pErrorBuffer = nullptr;
  HRESULT hr = D3DXCreateEffectCompiler(source.c_str(), UINT(source.size()), macros, pInclude, 0, &pCompiler,
                                        &pErrorBuffer);
  *pErrors = TakeText(pErrorBuffer);
  if (FAILED(hr))
    return {};
  // Both strings are stored in the blob and come back as the effect's path and key. They are set
  // after creation, so errors found while creating the compiler cannot use this name.
  pCompiler->SetSourceName("shaders/vistra/test.fx", pKey);
  ID3DXBuffer* pBlob = nullptr;
  EXPECT_EQ(pCompiler->CompileEffect(uFlags, &pBlob, &pErrorBuffer), S_OK);
  pCompiler->Release();
  auto* p = static_cast<const uint8_t*>(pBlob->GetBufferPointer());
  // Copies the bytes out, since the buffer is released right after. The compiler is already gone
  // by now, so the blob must not depend on it.
  std::vector<uint8_t> bytes(p, p + pBlob->GetBufferSize());
  pBlob->Release();
  return bytes;
}

const char* const kIncludingSource = R"(#include "common/inc.fxh"
param vec4 Tint = vec4(TAPS, 0.0, 0.0, 1.0);
param int Func = 4;
param texture2D Tex;
sampler2D Src { Texture = Tex; MinFilter = Linear; } @register(s2);
glsl vertex { void vs() { gl_Position = vec4(Shift, 0.0, 1.0); } }
glsl fragment { void ps() { fx_Color0 = texture(Src, vec2(0.0)) * Tint; } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); ZFunc = <Func>; } }
)";

// One include opens the other, so a compile makes two levels of nesting. Returns a new map each
// time, which a test may alter.
std::map<std::string, std::string> IncludeFiles()
{
  return {{"common/inc.fxh", "#include \"deeper.fxh\"\nparam vec3 Shift;\n"},
          {"deeper.fxh", "// nothing but a comment\n"}};
}

} // namespace

// Three compiles of the same source: with good includes, with an error in the inner one, and with
// no handler at all.
TEST(EffectCompilerTest, IncludesOpenWithTheirParentAndCloseInnermostFirst)
{
  MapInclude include(IncludeFiles());
  std::string errors;
  EXPECT_FALSE(CompileBlob(kIncludingSource, &include, 0, &errors).empty()) << errors;
  // The top file has no parent and shows as "-". The inner file is closed before the one that
  // includes it.
  EXPECT_EQ(include.m_Log, "open common/inc.fxh in -\nopen deeper.fxh in common/inc.fxh\n"
                           "close deeper.fxh\nclose common/inc.fxh\n");

  // An error inside an include names it as written; every open is closed.
  std::map<std::string, std::string> files = IncludeFiles();
  files["deeper.fxh"] = "\nparam vec9 Bad;\n";
  MapInclude broken(files);
  EXPECT_TRUE(CompileBlob(kIncludingSource, &broken, 0, &errors).empty());
  // A search that may only match at position 0 is a test for the beginning of the text; the column
  // is left open.
  EXPECT_EQ(errors.rfind("deeper.fxh(2,", 0), 0u) << errors;
  EXPECT_NE(broken.m_Log.find("close common/inc.fxh\n"), std::string::npos) << broken.m_Log;

  // Without a handler the include is an error of the top file.
  EXPECT_TRUE(CompileBlob(kIncludingSource, nullptr, 0, &errors).empty());
  // The source has no name yet at this point, so the message calls it "memory".
  EXPECT_EQ(errors, "memory(1,1): error: cannot open include file 'common/inc.fxh'\n");
}

TEST(EffectCompilerTest, BlobsAreDeterministicAndKeepWhatTheCacheReads)
{
  MapInclude include(IncludeFiles());
  std::string errors;
  std::vector<uint8_t> first = CompileBlob(kIncludingSource, &include, D3DXSHADER_OPTIMIZATION_LEVEL3, &errors);
  std::vector<uint8_t> second = CompileBlob(kIncludingSource, &include, D3DXSHADER_OPTIMIZATION_LEVEL3, &errors);
  ASSERT_FALSE(first.empty()) << errors;
  EXPECT_EQ(first, second);
  // Compared as raw bytes because the version field after the four letters contains zeros: 1 as a
  // little-endian 32-bit value.
  EXPECT_EQ(std::memcmp(first.data(), "VFXB\x01\0\0\0", 8), 0);
  EXPECT_NE(CompileBlob(kIncludingSource, &include, D3DXSHADER_OPTIMIZATION_LEVEL2, &errors), first) << "the flags are kept";
  // Only the key differs from the first compile, so the key must be part of the bytes.
  EXPECT_NE(CompileBlob(kIncludingSource, &include, D3DXSHADER_OPTIMIZATION_LEVEL3, &errors, "|NORMALMAP"), first);

  fx::Effect effect;
  ASSERT_EQ(fx::ReadBlob(first.data(), first.size(), &effect, &errors), fx::BlobStatus::Ok) << errors;
  EXPECT_EQ(effect.path, "shaders/vistra/test.fx");
  EXPECT_EQ(effect.key, "|DIFFUSE");
  EXPECT_EQ(effect.flags, D3DXSHADER_OPTIMIZATION_LEVEL3);
  // The source itself and its two includes; the inner include, opened last, is at index 2.
  ASSERT_EQ(effect.files.size(), 3u);
  EXPECT_EQ(effect.files[2], "deeper.fxh");
  EXPECT_EQ(effect.digests[2], "d3d5bce80b620ad9315dd5062debf273");
  // Holds only if the reader keeps every field that the writer puts out.
  EXPECT_EQ(fx::WriteBlob(effect), first) << "read and written again, the same bytes";
}

// Takes one good blob and passes it to D3DXCreateEffect whole, with a changed version, cut short,
// and with single bytes altered.
TEST(EffectCompilerTest, CreateEffectTakesABlobAndRefusesOtherVersionsAndDamage)
{
  MapInclude include(IncludeFiles());
  std::string errors;
  std::vector<uint8_t> blob = CompileBlob(kIncludingSource, &include, 0, &errors);
  ASSERT_FALSE(blob.empty()) << errors;
  DevicePtr device = MakeNull();
  // Passes neither macros nor an include handler, so whatever the effect needs has to be in the
  // bytes. The caller owns the effect on success.
  auto create = [&](const std::vector<uint8_t>& bytes, ID3DXEffect** ppEffect, std::string* pErrors) {
    ID3DXBuffer* pErrorBuffer = nullptr;
    HRESULT hr = D3DXCreateEffect(device.pDevice, bytes.data(), UINT(bytes.size()), nullptr, nullptr,
                                  D3DXFX_NOT_CLONEABLE, nullptr, ppEffect, &pErrorBuffer);
    *pErrors = TakeText(pErrorBuffer);
    return hr;
  };
  ID3DXEffect* pEffect = nullptr;
  ASSERT_EQ(create(blob, &pEffect, &errors), S_OK) << errors;
  D3DXVECTOR4 v;
  EXPECT_EQ(pEffect->GetVector("Tint", &v), S_OK);
  // TAPS was 3 when the blob was compiled and is not defined here.
  EXPECT_EQ(v.x, 3.0f) << "the defaults travel in the blob";
  int nFunc = 0;
  EXPECT_EQ(pEffect->GetInt("Func", &nFunc), S_OK);
  EXPECT_EQ(nFunc, 4);
  pEffect->Release();

  for (int nField : {4, 8}) { // the format, then the compiler version
    std::vector<uint8_t> other = blob;
    // Only the lowest byte of the field changes; the rest of the blob stays valid, so the version
    // alone causes the refusal.
    other[size_t(nField)] = 99;
    EXPECT_EQ(create(other, &pEffect, &errors), D3DXERR_BLOBVERSION) << nField;
    EXPECT_EQ(pEffect, nullptr);
    EXPECT_NE(errors.find("format"), std::string::npos) << errors;
  }
  // Every cut and a run of flipped bytes: refused or read, never a crash.
  for (size_t n = 4; n < blob.size(); ++n) {
    std::vector<uint8_t> cut(blob.begin(), blob.begin() + long(n));
    ASSERT_EQ(create(cut, &pEffect, &errors), D3DXERR_INVALIDDATA) << n;
  }
  // Skips the letters and both version fields, bytes 0 to 11. A step of 3 falls on each of the
  // four byte positions of a 32-bit word in turn: 12, 15, 18, 21.
  for (size_t i = 12; i < blob.size(); i += 3) {
    std::vector<uint8_t> bad = blob;
    bad[i] ^= 0xA5;
    // A changed byte may still give a readable effect, and that one must be released or it would
    // stay alive on the device.
    if (SUCCEEDED(create(bad, &pEffect, &errors)))
      pEffect->Release();
  }
}

// The same calls on an effect made from text and on one made from its blob
// give the same trace, device calls included.
TEST(EffectCompilerTest, ABlobBehavesAsTheTextItCameFrom)
{
  // This text is compiled without an include handler, and run() creates the effect from it without
  // macros, so it has to stand on its own.
  std::string text = PostProcCommonText(), errors;
  std::vector<uint8_t> blob = CompileBlob(text, nullptr, 0, &errors);
  ASSERT_FALSE(blob.empty()) << errors;
  // Each run gets a new device and tracer, so object names start from fx1 both times and the two
  // texts can be compared directly.
  auto run = [](const void* pData, UINT uSize) {
    auto* pTracer = new TracingDevice(new NullDevice(TestConfig(), TestParams()), "test");
    pTracer->Inner().Release();
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(pTracer, pData, uSize, nullptr, nullptr, 0, nullptr, &fx, &pErrors), S_OK)
        << TakeText(pErrors);
    UINT uPasses = 0;
    const D3DXVECTOR4 colour{0.25f, 0.5f, 0.75f, 1.0f};
    fx->Begin(&uPasses, 0);
    fx->SetVector("params", &colour);
    // Pass 1 goes before pass 0, so the trace also shows the states when going back to an earlier
    // pass.
    fx->BeginPass(1);
    // Changed inside a pass, the value reaches the device with the CommitChanges that follows.
    fx->SetInt("ZFunc", D3DCMP_ALWAYS);
    fx->CommitChanges();
    fx->EndPass();
    fx->BeginPass(0);
    fx->EndPass();
    fx->End();
    fx->Release();
    // Taken after the effect is released, so whatever that release records is compared too, and
    // before the tracer goes.
    std::string trace = pTracer->Text();
    pTracer->Release();
    return trace;
  };
  std::string fromText = run(text.data(), UINT(text.size()));
  // Makes sure that the sequence really reached the device; two traces lacking the calls would
  // also be equal.
  EXPECT_NE(fromText.find("SetRenderState ZFUNC ALWAYS [fx1]"), std::string::npos) << fromText;
  EXPECT_EQ(run(blob.data(), UINT(blob.size())), fromText);
}
