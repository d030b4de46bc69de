// The effect compiler without a device: the preprocessor, the grammar's
// errors with their places, register and unit layout, and the GLSL the demo's
// post-processing passes get.
#include <gtest/gtest.h>

#include <map>

#include "Vistra/device/vdFxCompiler.h"
#include "vdFxShared.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::fx;

namespace {

// The preprocessed text without its #line markers and blank lines.
std::string Preprocess(const std::string& text, std::string* pErrors = nullptr,
                       const std::map<std::string, std::string>& files = {})
{
  // Includes are served from the map instead of the disk. Returning false for an unknown name is
  // what leads to the "cannot open include file" error.
  Preprocessor pre([&](const std::string& name, bool, std::string* pText) {
    auto it = files.find(name);
    if (it == files.end())
      return false;
    *pText = it->second;
    return true;
  });
  // Defined before the run because one of the conditional cases tests FX_GL.
  pre.Define("FX_GL", "1");
  std::string out, errors, kept;
  bool bOk = pre.Run(text, &out, &errors);
  // Copied before the failure return, since the failing cases are the ones that read it. A later
  // call overwrites the string, so no message carries over from one check to the next.
  if (pErrors)
    *pErrors = errors;
  // This marker keeps a failed run apart from one that succeeds with no text left.
  if (!bOk)
    return "<failed>";
  for (size_t b = 0; b < out.size();) {
    size_t e = out.find('\n', b);
    // On the last line e may be npos; the count is then far too large and substr cuts it at the
    // end of the text.
    std::string line = out.substr(b, e - b);
    line.erase(0, line.find_first_not_of(' '));
    // For a line with nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the
    // erase stays in range and the line ends up empty.
    line.erase(line.find_last_not_of(' ') + 1);
    b = e == std::string::npos ? out.size() : e + 1;
    // Kept lines are joined with a bar, so "c", a blank line and "d" compare as "c|d".
    if (!line.empty() && line.rfind("#line", 0) != 0)
      kept += (kept.empty() ? "" : "|") + line;
  }
  return kept;
}

const char* const kPassPrefix = R"(param int Mode = 2;
param vec4 Tint;
param texture2D Tex;
glsl vertex { void vs() { gl_Position = vec4(0.0); } }
glsl fragment { void ps() { fx_Color0 = Tint; } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps);
)";

// Returns the messages of a source that must not compile. An unexpected success is recorded as a
// test failure, and the caller then compares whatever text there is.
std::string CompileError(const std::string& source)
{
  Effect fx;
  std::string errors;
  EXPECT_FALSE(Compile(source, {}, &fx, &errors)) << source;
  return errors;
}

} // namespace

TEST(FxPreprocessorTest, MacrosConditionsAndIncludes)
{
  // Among the rules covered: arguments are expanded before they are put in, a macro is not
  // expanded again inside its own text, and an #if within a skipped group is still counted, so its
  // #endif does not close the outer one. In that case the #elif is then taken because 6 % 4 is 2.
  struct Case
  {
    const char* text;
    const char* expected;
  } cases[] = {
      {"#define N 3\nx = N;", "x = 3;"},
      {"#define ADD(a, b) ((a) + (b))\ny = ADD(1, ADD(2, 3));", "y = ((1) + (((2) + (3))));"},
      {"#define SELF SELF + 1\nz = SELF;", "z = SELF + 1;"},
      {"#if FX_GL && !defined(HLSL)\ngl\n#else\nhlsl\n#endif", "gl"},
      {"#define TAPS 12\n#if TAPS > 8\nmany\n#elif TAPS > 4\nsome\n#else\nfew\n#endif", "many"},
      {"#if 0\n#if 1\nno\n#endif\n#elif (2 * 3) % 4 == 2\nyes\n#endif", "yes"},
      {"#ifdef MISSING\na\n#endif\n#ifndef MISSING\nb\n#endif", "b"},
      {"/* a\n comment */ c // tail\n#define E\n#ifdef E\nd\n#endif", "c|d"},
      {"#define V(x) x\n#undef V\nV(1)", "V(1)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Preprocess(c.text), c.expected) << c.text;

  std::string errors;
  // A macro defined in an included file works within it, and the including text goes on after it.
  EXPECT_EQ(Preprocess("#include \"common.fxh\"\nafter", &errors, {{"common.fxh", "#define K 7\ninside K"}}),
            "inside 7|after");
  EXPECT_EQ(Preprocess("a\n#include \"bad.fxh\"", &errors, {{"bad.fxh", "ok\n#error stop here"}}), "<failed>");
  // The place is that of the line within the included file, while the outermost text goes by the
  // name "memory".
  EXPECT_EQ(errors, "bad.fxh(2,1): error: #error stop here\n");
  EXPECT_EQ(Preprocess("\n#include \"none.fxh\"", &errors), "<failed>");
  EXPECT_EQ(errors, "memory(2,1): error: cannot open include file 'none.fxh'\n");
  // The division must be caught while the condition is evaluated, because an integer division by
  // zero is undefined in C++.
  EXPECT_EQ(Preprocess("#if 1 / 0\n#endif", &errors), "<failed>");
  EXPECT_EQ(Preprocess("#if 1\nopen", &errors), "<failed>");
  EXPECT_NE(errors.find("missing #endif"), std::string::npos);
  // Text that would grow without end is refused, not expanded.
  std::string bomb = "#define M0 x x\n";
  // M0 holds two x's and every further macro doubles the one before, so M39 would stand for 2 to
  // the power 40 of them from about forty short lines.
  for (int i = 1; i < 40; ++i)
    bomb += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
  EXPECT_EQ(Preprocess(bomb + "M39", &errors), "<failed>");
  EXPECT_NE(errors.find("macros expand without end"), std::string::npos);
  // Here the depth lies in the condition's parentheses rather than in macros or includes, and the
  // limit must end it with a message too.
  EXPECT_EQ(Preprocess("#if " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n#endif", &errors),
            "<failed>");
  EXPECT_NE(errors.find("nested too deeply"), std::string::npos);
  // An include of itself stops at the nesting limit instead of running away.
  EXPECT_EQ(Preprocess("#include \"loop.fxh\"", &errors, {{"loop.fxh", "#include \"loop.fxh\""}}), "<failed>");
  EXPECT_NE(errors.find("nested too deeply"), std::string::npos);
}

TEST(FxCompilerTest, BadDeclarationsAreErrorsAtTheirPlace)
{
  struct Case
  {
    const char* states;
    const char* message;
  } cases[] = {
      {"ZEnable = true; Fog = 1;", "memory(7,17): error: unknown render state 'Fog'"},
      {"ZEnable = LessEqual;", "memory(7,11): error: wrong value type for state 'ZENABLE'"},
      {"ZFunc = 1.5;", "memory(7,9): error: wrong value type for state 'ZFUNC'"},
      {"CullMode = Sideways;", "memory(7,12): error: 'Sideways' is no value of state 'CULLMODE'"},
      {"ZFunc = <Missing>;", "memory(7,9): error: unknown parameter 'Missing'"},
      {"ZFunc = <Tint>;", "memory(7,9): error: parameter 'Tint' cannot set state 'ZFUNC'"},
      {"ZEnable = true; zenable = false;", "memory(7,17): error: state 'zenable' set twice"},
      {"VertexProgram = Other;", "memory(7,1): error: state 'VertexProgram' set twice"},
  };
  for (const Case& c : cases) {
    // The appended braces close the pass and the technique that the prefix left open, so the state
    // is the only thing wrong.
    std::string errors = CompileError(std::string(kPassPrefix) + c.states + " } }");
    // Only the first message is compared in full, so further errors that follow from it do not
    // matter. State names match without regard to case: "zenable" counts as a second ZEnable.
    EXPECT_EQ(errors.substr(0, errors.find('\n')), c.message) << c.states;
  }
  // These sources stand alone and are matched by part of the message, without a place. In the
  // unclosed glsl case the block swallows the technique: the braces after it balance, and the one
  // that opened the block is still open at the end.
  const char* const sources[][2] = {
      {"param float4 X;", "unknown parameter type 'float4'"},
      {"param float X; param vec2 X;", "parameter 'X' declared twice"},
      {"param float X = true(1);", "expected ';' before '('"},
      {"param vec4 X[2] = {{{{{{1}}}}}};", "initialiser nested too deeply"},
      {"param texture2D T; sampler2D S { Texture = T; MinFilter = Point; MINFILTER = Linear; };", "set twice"},
      {"param float F; sampler2D S { Texture = F; };", "needs a texture parameter"},
      {"param texture2D T; sampler2D S { Texture = T; Wrap = Clamp; };", "unknown sampler state 'Wrap'"},
      {"glsl { void f() {} technique T { pass P { } }", "glsl block without its closing '}'"},
      {"glsl { void f() {} } technique T { pass P { VertexProgram = vertex(g); } }", "no function 'g'"},
      {"technique T { pass P { PixelProgram = vertex(f); } }", "wrong slot"},
      {"param float A @register(vs, c300);", "out of range"},
  };
  // The CompileError in the streamed text runs only if the check fails.
  for (auto& [source, message] : sources)
    EXPECT_NE(CompileError(source).find(message), std::string::npos) << source << " -> " << CompileError(source);
}

TEST(FxCompilerTest, RegistersFollowUseAndPins)
{
  // A and M are used only by the vertex program, B and C only by the pixel program, and Unused by
  // neither. S1 is sampled nowhere but carries a pin.
  const char* source = R"(param float Unused;
param vec4 A;
param mat4 M column_major;
param float B @register(ps, c5);
param float C[3];
param texture2D T;
sampler2D S0 { Texture = T; };
sampler2D S1 { Texture = T; } @register(s0);
glsl vertex { void vs() { gl_Position = A * M; } }
glsl fragment { void ps() { fx_Color0 = vec4(B + C[1]) + texture(S0, vec2(0.0)); } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }
)";
  Effect fx;
  std::string errors;
  ASSERT_TRUE(Compile(source, {}, &fx, &errors)) << errors;
  // Registers are kept per stage, and -1 means that the stage does not use the parameter. The
  // lambda reads fx when called, so it must follow a successful Compile.
  auto reg = [&](const char* name, Stage s) { return fx.params[size_t(fx.FindParam(name))].reg[s]; };
  EXPECT_EQ(reg("Unused", kVertex), -1);
  EXPECT_EQ(reg("A", kVertex), 0);
  // A takes one row, so the matrix starts at c1 and fills c1 to c4.
  EXPECT_EQ(reg("M", kVertex), 1);
  EXPECT_EQ(reg("A", kPixel), -1);
  EXPECT_EQ(reg("B", kPixel), 5);
  EXPECT_EQ(reg("C", kPixel), 0); // three rows below the pinned c5
  // The pin holds even though no program samples S1, so S0 has to move on to unit 1.
  EXPECT_EQ(fx.samplers[0].unit, 1); // s0 is pinned by S1
  EXPECT_EQ(fx.samplers[1].unit, 0);
  // The checks below rely on the order of the programs: vertex at index 0, pixel at index 1.
  ASSERT_EQ(fx.programs.size(), 2u);
  const std::string& ps = fx.programs[1].glsl;
  // A register is a row of 16 bytes, so c5 becomes offset 80 and, in the vertex program, c1
  // becomes offset 16.
  EXPECT_NE(ps.find("layout(offset = 80) float B;"), std::string::npos) << ps;
  EXPECT_NE(ps.find("layout(binding = 1) uniform sampler2D S0;"), std::string::npos);
  EXPECT_EQ(ps.find("S1;"), std::string::npos) << "an unused sampler is not declared";
  EXPECT_NE(fx.programs[0].glsl.find("layout(column_major, offset = 16) mat4 M;"), std::string::npos);

  // Both pins name c1 and the same function reads both parameters, so they cannot live together in
  // the pixel stage.
  const char* overlap = "param float X @register(ps, c1); param vec4 Y @register(ps, c1);\n"
                        "glsl fragment { void ps() { fx_Color0 = vec4(X) + Y; } }\n"
                        "technique T { pass P { PixelProgram = fragment(ps); } }";
  EXPECT_NE(CompileError(overlap).find("overlaps"), std::string::npos);
}

TEST(FxCompilerTest, PostProcessingPassesCompile)
{
  Effect fx;
  std::string errors;
  ASSERT_TRUE(Compile(Vistra::vd3d::Test::PostProcCommonText(), {}, &fx, &errors)) << errors;
  // An unreadable effect file yields empty text, which cannot get past this count.
  ASSERT_EQ(fx.techniques.size(), 1u);
  const Technique& t = fx.techniques[0];
  ASSERT_EQ(t.passes.size(), 7u);
  EXPECT_EQ(t.passes[0].name, "copy");
  EXPECT_EQ(t.passes[1].name, "fill_color");
  EXPECT_EQ(t.passes[4].name, "hgauss");
  // Equal indices show that the passes refer to one entry in the program list rather than to two
  // equal copies.
  EXPECT_EQ(t.passes[0].program[kVertex], t.passes[1].program[kVertex]) << "one shared vertex program";
  // fill_color's ZFunc reads the parameter; the other states are literal.
  const StateValue* pZFunc = nullptr;
  // Keeps the state if it matches and the earlier find otherwise; a pass cannot set a state twice,
  // so there is at most one match.
  for (const StateValue& s : t.passes[1].states)
    pZFunc = s.state == D3DRS_ZFUNC ? &s : pZFunc;
  ASSERT_NE(pZFunc, nullptr);
  // A state set from a parameter stores the parameter's index, so its value can change after
  // compiling. The default 4 is D3DCMP_LESSEQUAL, held as a float like other parameter values.
  EXPECT_EQ(pZFunc->param, fx.FindParam("ZFunc"));
  EXPECT_EQ(fx.params[size_t(fx.FindParam("ZFunc"))].values[0], 4.0f);
  EXPECT_EQ(fx.params[size_t(fx.FindParam("params"))].reg[kPixel], 0);
  EXPECT_EQ(fx.params[size_t(fx.FindParam("data"))].reg[kPixel], 1) << "the blur passes read it";
  const std::string& vs = fx.programs[size_t(t.passes[0].program[kVertex])].glsl;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(vs.rfind("#version 450 core\n", 0), 0u);
  EXPECT_NE(vs.find("#line 11 0\n"), std::string::npos) << "the vertex block keeps its place in the file:\n" << vs;
  // The shift is multiplied by w so that the later division by w leaves it the same size on screen
  // at any depth.
  EXPECT_NE(vs.find("gl_Position.xy += fx_Viewport.xy * gl_Position.w;"), std::string::npos);
  const std::string& ps = fx.programs[size_t(t.passes[0].program[kPixel])].glsl;
  EXPECT_NE(ps.find("discard;"), std::string::npos) << "the alpha test epilogue";
  // Draws without the alpha test get the same text with the test switched off.
  EXPECT_EQ(WithoutAlphaTest(ps).rfind("#version 450 core\n#define FX_NO_ALPHA_TEST\n", 0), 0u);
  EXPECT_EQ(WithoutAlphaTest(vs), "");
}

TEST(FxCompilerTest, NofxEffectsTakeTheFixedRegistersAndUnits)
{
  // The nofxSupport parameter switches on registers fixed by parameter name and units fixed by
  // texture name. Mine and Other have no fixed place: the first brings its own pin, the second
  // takes what is free. EnvMaskRemap is declared but used by neither program, so it does not
  // collide with View here.
  const char* source = R"(param bool nofxSupport = true;
param mat4 ViewProjection column_major;
param mat4 World;
param vec4 ColorModifier;
param vec4 SunDirWorld;
param mat4 View column_major;
param vec4 EnvMaskRemap;
param vec4 Mine @register(ps, c30);
param texture2D DiffuseMap;
param texture2D DitherTex;
param texture2D Other;
sampler2D Dither { Texture = DitherTex; };
sampler2D OtherS { Texture = Other; };
sampler2D Diffuse { Texture = DiffuseMap; };
glsl vertex { void vsMain() { gl_Position = vec4(1.0) * World * ViewProjection + ColorModifier; } }
glsl fragment { void psMain() { fx_Color0 = texture(Diffuse, vec2(0.0)) + texture(Dither, vec2(0.0)) +
                                            texture(OtherS, vec2(0.0)) + SunDirWorld + View[0] + Mine + ColorModifier; } }
program VS = vertex(vsMain);
program PS = fragment(psMain);
technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }
)";
  Effect fx;
  std::string errors;
  ASSERT_TRUE(Compile(source, {}, &fx, &errors)) << errors;
  auto reg = [&](const char* name, Stage s) { return fx.params[size_t(fx.FindParam(name))].reg[s]; };
  struct Case
  {
    const char* name;
    // A fixed register applies only in a stage that uses the parameter; the other stage shows -1.
    // ColorModifier is used in both and sits at c20 in each.
    int vs, ps;
  } cases[] = {{"ViewProjection", 0, -1}, {"World", 12, -1}, {"ColorModifier", 20, 20},
               {"SunDirWorld", -1, 0},    {"View", -1, 24},  {"Mine", -1, 30}};
  for (const Case& c : cases) {
    EXPECT_EQ(reg(c.name, kVertex), c.vs) << c.name;
    EXPECT_EQ(reg(c.name, kPixel), c.ps) << c.name;
  }
  // Samplers are indexed in the order they are declared, but the unit follows the texture: the
  // sampler Dither gets 9 through DitherTex. With 0 held by DiffuseMap, OtherS gets 1.
  EXPECT_EQ(fx.samplers[0].unit, 9) << "DitherTex";
  EXPECT_EQ(fx.samplers[2].unit, 0) << "DiffuseMap";
  EXPECT_EQ(fx.samplers[1].unit, 1) << "the others take the lowest free unit";
  // A program is found by its declared name, while its entry keeps the name of the GLSL function.
  EXPECT_EQ(fx.programs[size_t(fx.FindProgram("VS"))].entry, "vsMain");
  EXPECT_EQ(fx.programs[size_t(fx.FindProgram("PS"))].stage, kPixel);

  // View and EnvMaskRemap share PS c25: fine apart, an error in one stage.
  std::string both = source;
  // The 14 is the length of "View[0] + Mine". View is a matrix at c24 to c27, so using
  // EnvMaskRemap at c25 in the same function makes the two collide.
  both.replace(both.find("View[0] + Mine"), 14, "View[0] + EnvMaskRemap");
  EXPECT_NE(CompileError(both).find("overlaps"), std::string::npos);
  // Without "nofxSupport" nothing is pinned.
  std::string plain = source;
  // Only the first line is swapped and its line break stays, so the rest of the effect is
  // unchanged.
  plain.replace(0, plain.find('\n'), "param bool other = true;");
  ASSERT_TRUE(Compile(plain, {}, &fx, &errors)) << errors;
  // The same Effect is filled again, and reg sees the new layout through its reference.
  // ViewProjection now takes c0 to c3, which puts World at c4 instead of the fixed c12.
  EXPECT_EQ(reg("World", kVertex), 4) << "declaration order, after ViewProjection";
}
