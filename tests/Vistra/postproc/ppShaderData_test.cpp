// The post-processing parameter block: which effect parameters get values and
// what those values are.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Vistra/postproc/ppShaderData.h"
#include "Vistra/postproc/ppStages.h"
#include "ppTestFakes.h"

using namespace Vistra;

namespace {

// An effect given as its parameter names; the uploads land in a map by name.
struct RecordingSink : IPostParamSink
{
  // Handles given out by Bound point into these strings, so the set must stay unchanged and the
  // sink in place while the bound data is in use.
  std::set<std::string> params;
  std::map<std::string, std::vector<float>> values;
  std::map<std::string, vd3d::IDirect3DBaseTexture9*> textures;

  explicit RecordingSink(std::set<std::string> names) : params(std::move(names)) {}
  PostShaderData Bound()
  {
    PostShaderData data;
    // A name the effect lacks gives a null handle. It must never reach a setter, as values[h]
    // builds a std::string from it.
    data.Bind([this](const char* pName) -> vd3d::D3DXHANDLE {
      auto it = params.find(pName);
      return it == params.end() ? nullptr : it->c_str();
    });
    return data;
  }
  void SetVector(vd3d::D3DXHANDLE h, const float v[4]) override { values[h] = {v[0], v[1], v[2], v[3]}; }
  void SetFloat(vd3d::D3DXHANDLE h, float f) override { values[h] = {f}; }
  void SetTexture(vd3d::D3DXHANDLE h, vd3d::IDirect3DBaseTexture9* p) override { textures[h] = p; }
};

// The tolerance is 0.001 up to a magnitude of 1 and grows with the value beyond that, so 2000 may
// be off by 2. A parameter never uploaded reads as an empty vector and fails on size.
void ExpectVector(const std::vector<float>& got, std::vector<float> expect)
{
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], expect[i], 1e-3f * std::max(1.0f, std::abs(expect[i]))) << "component " << i;
}

TEST(PostShaderData, DepthOfFieldNeedsDOFNearAndDefaultsAroundZero)
{
  PostStageValues v;
  v.nWidth = 320, v.nHeight = 200;
  v.nNearDefocusStrength = 50, v.nFarDefocusStrength = 70;
  // The effect has DOFFar but no DOFNear, and the far values are then not uploaded either.
  RecordingSink farOnly({"DOFFar", "data"});
  farOnly.Bound().Upload(farOnly, v);
  EXPECT_EQ(farOnly.values.count("DOFFar"), 0u);
  ExpectVector(farOnly.values["data"], {320, 200, 0, 0});

  RecordingSink both({"DOFNear", "DOFFar"});
  both.Bound().Upload(both, v);
  // With distances left at zero the ramp is still finite: -100 * depth + 1 falls from 1 at depth 0
  // to 0 at 0.01. Strengths are percentages, so 50 arrives as 0.5.
  ExpectVector(both.values["DOFNear"], {-100, 1, 0.5f, 0});
  ExpectVector(both.values["DOFFar"], {100, 1, 0.7f, 0});

  // Focus 10 m, blur 2 m: depth 10 maps to 0 and depth 2 to 1.
  v.nNearDefocusDistance = 200, v.nNearFocusDistance = 1000;
  // Distances come in hundredths of a depth unit. Between 2 and 10 the slope is -1/8 and the
  // offset 1.25: -0.125 * 10 + 1.25 = 0 and -0.125 * 2 + 1.25 = 1.
  float near[4], far[4];
  PostShaderData::DepthOfField(v, near, far);
  EXPECT_NEAR(near[0] * 10 + near[1], 0, 1e-5);
  EXPECT_NEAR(near[0] * 2 + near[1], 1, 1e-5);
}

TEST(PostShaderData, SunBeamsAndScreenValues)
{
  PostStageValues v;
  v.nWidth = 400, v.nHeight = 200;
  v.uGameTime = 123456;
  // A positive z puts the sun behind the view, as the case further down looks at it along -1. No
  // screen position exists then, and x = -20 lies far off the screen.
  v.sunViewDir[2] = 0.5f;
  v.nFxaaSharpness = 400;
  v.nDecolorize = 250;
  RecordingSink sink({"SunBeamsParams", "data", "FxaaParams", "PostProcDecolorize"});
  PostShaderData data = sink.Bound();
  data.Upload(sink, v);
  ExpectVector(sink.values["SunBeamsParams"], {-20, 0, 0, 1});
  // The time is scaled to thousandths and wrapped: 123456 is 123.456, of which 3.456 is left.
  ExpectVector(sink.values["data"], {400, 200, 3.456f, 0});
  // Sharpness and decolorize count in thousandths: 400 gives 0.4, which is then divided by the
  // width and height, and 250 gives 0.25.
  ExpectVector(sink.values["FxaaParams"], {2.0f / 400, 2.0f / 200, 0.4f / 400, 0.4f / 200});
  ExpectVector(sink.values["PostProcDecolorize"], {0.25f});

  // A sun straight ahead, with a projection that keeps w = z: the screen centre.
  v.sunViewDir[0] = 0, v.sunViewDir[1] = 0, v.sunViewDir[2] = -1, v.sunViewDir[3] = 0;
  float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  std::copy(proj, proj + 16, v.projection);
  v.fSunBeamStrength = 0.3f;
  // The same bound data serves a second upload, whose values replace the first ones in the map.
  data.Upload(sink, v);
  ExpectVector(sink.values["SunBeamsParams"], {0.5f, 0.5f, 2000, 0.3f});
}

TEST(PostShaderData, InputsGetTexturesAndReciprocalSizes)
{
  Vistra::Test::FakeScript script;
  Vistra::Test::FakeTargets targets(1280, 720);
  Vistra::Test::FakeShaders shaders;
  PostProcSwitches switches;
  PostProcess pp(script, targets, shaders);
  script.regs = {{{"name", "half"}, {"size_div", "2"}}, {{"name", "file"}, {"texture", "a.dds"}}};
  // The six names fill the six input slots in order; "half" appears twice so that slot 4 has a
  // valid size and its missing upload can only come from the parameter's name.
  script.stages = {Vistra::Test::Stage("s", "half", {"#lut", "half", "#GBufferNormal", "file", "half", "#none"},
                               {{"shader", "pp_copy"}})};
  pp.Rebuild(switches);

  PostStageValues v;
  const PostProcStage& stage = pp.Stages()[0];
  // Fills the inputs from the built stage; an unbound slot keeps bUsed false and no size is asked
  // for it.
  for (int j = 0; j < 6; ++j) {
    v.inputs[j].bUsed = stage.inputs[j] >= 0;
    if (v.inputs[j].bUsed)
      pp.InputSize(stage.inputs[j], v.inputs[j].nWidth, v.inputs[j].nHeight);
  }
  // The fifth size parameter spelled like the first four gets nothing.
  RecordingSink sink({"tex0", "TexParams0", "TexParams1", "TexParams2", "TexParams3", "TexParams4", "TexParam5"});
  sink.Bound().Upload(sink, v);
  ExpectVector(sink.values["TexParams0"], {1.0f / 1280, 1.0f / 720, 0, 0});
  ExpectVector(sink.values["TexParams1"], {1.0f / 640, 1.0f / 360, 0, 0});
  ExpectVector(sink.values["TexParams2"], {1.0f / 1280, 1.0f / 720, 0, 0});
  // The fake reports 64 x 64 for a texture with a valid handle.
  ExpectVector(sink.values["TexParams3"], {1.0f / 64, 1.0f / 64, 0, 0});
  EXPECT_EQ(sink.values.count("TexParams4"), 0u);
  EXPECT_EQ(sink.values.count("TexParam5"), 0u); // "#none" binds nothing
  EXPECT_EQ(sink.textures.count("tex0"), 1u);     // set even when null
}

} // namespace
