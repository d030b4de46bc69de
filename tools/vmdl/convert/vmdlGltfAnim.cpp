// glTF animations into model images: one track per joint (or per animated
// node without a skin), LINEAR and STEP channels kept, CUBICSPLINE resampled
// into linear knots at the animation's time step.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "Vistra/vmdl/vmdlFile.h"
#include "tools/vmdl/convert/vmdlConvert.h"
#include "tools/vmdl/convert/vmdlGltfRead.h"

namespace vmdl::Convert {

namespace {

// Both the spacing of resampled cubic knots and the TimeStep stored in each animation.
constexpr float kTimeStep = 1.0f / 30;
// Caps the keys read from a channel as well as the steps a cubic channel is resampled into.
constexpr size_t kMaxKnots = 1 << 20;

// Values of one channel converted to engine axes.
void AxisValue(const std::string& path, const double* v, std::vector<float>& out)
{
  // Appends 3, 4 or 9 floats, which must agree with the Dim that ChannelCurve sets. Scale grows
  // from three numbers to a 3x3 matrix because the curve stores scale-shear.
  if (path == "translation") {
    float f[3];
    AxisVector(v, f);
    out.insert(out.end(), f, f + 3);
  } else if (path == "rotation") {
    float f[4];
    AxisQuaternion(v, f);
    out.insert(out.end(), f, f + 4);
  } else {
    float s[3][3];
    AxisScale(v, s);
    out.insert(out.end(), &s[0][0], &s[0][0] + 9);
  }
}

// Hermite value of a cubic-spline channel at t; keys hold in-tangent, value, out-tangent.
void CubicAt(const std::vector<double>& times, const std::vector<double>& vals, int nDim, double t, double* out)
{
  size_t n = times.size();
  // Finds the last key at or before t. With times 0, 1, 2 and t = 1, upper_bound gives index 2 and
  // k becomes 1; a t before the first key uses key 0.
  size_t k = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  k = k == 0 ? 0 : k - 1;
  // At or past the last key there is no segment to blend, so the last value is held; a channel
  // with a single key ends here too. The added nDim skips the in-tangent.
  if (k + 1 >= n) {
    for (int d = 0; d < nDim; ++d)
      out[d] = vals[(n - 1) * 3 * size_t(nDim) + size_t(nDim + d)];
    return;
  }
  // s is the position within the segment, 0 to 1; two keys at the same time give 0 instead of a
  // division by zero.
  double dt = times[k + 1] - times[k], s = dt > 0 ? std::clamp((t - times[k]) / dt, 0.0, 1.0) : 0;
  double s2 = s * s, s3 = s2 * s;
  for (int d = 0; d < nDim; ++d) {
    // With nDim 3 a key takes 9 numbers: key 1 has its in-tangent at 9 to 11, its value at 12 to
    // 14 and its out-tangent at 15 to 17.
    double p0 = vals[k * 3 * size_t(nDim) + size_t(nDim + d)], b0 = vals[k * 3 * size_t(nDim) + size_t(2 * nDim + d)];
    double p1 = vals[(k + 1) * 3 * size_t(nDim) + size_t(nDim + d)], a1 = vals[(k + 1) * 3 * size_t(nDim) + size_t(d)];
    // Tangents are per second, so dt scales them to the segment. At s = 0 this gives p0, at s = 1
    // p1, and at s = 0.5 half of each plus 0.125 * dt * (b0 - a1).
    out[d] = (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * dt * b0 + (-2 * s3 + 3 * s2) * p1 + (s3 - s2) * dt * a1;
  }
  // Four components mean a rotation; blending each one separately leaves the unit length, which is
  // restored here.
  if (nDim == 4) {
    double l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
    for (int d = 0; d < 4 && l > 0; ++d)
      out[d] /= l;
  }
}

// Appends knots to curve, so the caller must pass an empty one, and raises fEnd to this channel's
// last time if that is later.
bool ChannelCurve(const tinygltf::Model& gltf, const tinygltf::AnimationSampler& sampler, const std::string& path,
                  float fStep, Build::Curve& curve, float& fEnd, std::string& error)
{
  std::vector<double> times, vals;
  int nTimeComp = 0, nDim = 0;
  if (!ReadAccessor(gltf, sampler.input, times, nTimeComp, error) || nTimeComp != 1 ||
      !ReadAccessor(gltf, sampler.output, vals, nDim, error) || times.empty() || times.size() > kMaxKnots)
    return false;
  int nWant = path == "rotation" ? 4 : 3;
  bool bCubic = sampler.interpolation == "CUBICSPLINE";
  // Five rotation keys need 20 numbers, or 60 when cubic. The times must ascend because CubicAt
  // searches them by bisection and the last one is taken as the channel's end.
  if (nDim != nWant || vals.size() != times.size() * size_t(nDim) * (bCubic ? 3 : 1) ||
      !std::is_sorted(times.begin(), times.end())) {
    error = "channel values do not match its times";
    return false;
  }
  curve.Dim = path == "scale" ? 9 : uint32_t(nWant);
  // Cubic channels become Linear too, as their resampled knots are joined by straight lines.
  curve.Kind = sampler.interpolation == "STEP" ? vmdl::CurveKind::Keyframed : vmdl::CurveKind::Linear;
  fEnd = std::max(fEnd, float(times.back()));
  if (!bCubic) {
    for (size_t i = 0; i < times.size(); ++i) {
      curve.Times.push_back(float(times[i]));
      AxisValue(path, &vals[i * size_t(nDim)], curve.Values);
    }
    return true;
  }
  // The small subtraction keeps rounding from adding a step to a length that is a whole number of
  // steps. One second gives 30 steps and 31 knots; 0.05 s gives 2 steps, with knots at 0, 0.033
  // and 0.05 from the start.
  size_t nSteps = size_t(std::ceil((times.back() - times.front()) / fStep - 1e-6));
  if (nSteps > kMaxKnots) {
    error = "cubic channel too long";
    return false;
  }
  for (size_t i = 0; i <= nSteps; ++i) {
    // The last step may overshoot, so it is pulled back to land exactly on the last key.
    double t = std::min(times.back(), times.front() + double(i) * fStep), v[4];
    CubicAt(times, vals, nDim, t, v);
    curve.Times.push_back(float(t));
    AxisValue(path, v, curve.Values);
  }
  return true;
}

// A constant (or identity) curve holding the node's rest value of that path.
Build::Curve RestCurve(const vmdl::Transform& rest, const std::string& path)
{
  Build::Curve c;
  // A part whose flag is not set keeps the default curve; a set one becomes a single knot at time
  // 0.
  if (path == "translation" && (rest.Flags & vmdl::kHasPosition))
    c = {vmdl::CurveKind::Constant, 3, {0}, {rest.Position, rest.Position + 3}};
  else if (path == "rotation" && (rest.Flags & vmdl::kHasOrientation))
    c = {vmdl::CurveKind::Constant, 4, {0}, {rest.Orientation, rest.Orientation + 4}};
  else if (path == "scale" && (rest.Flags & vmdl::kHasScaleShear))
    c = {vmdl::CurveKind::Constant, 9, {0}, {&rest.ScaleShear[0][0], &rest.ScaleShear[0][0] + 9}};
  return c;
}

// The nodes that get tracks: the joints of the skin the model is built from
// (the first skin when the source holds no skinned mesh), else every
// animated node. A skeleton the model converter refuses is refused here too.
bool TrackNodes(const tinygltf::Model& gltf, const tinygltf::Animation& anim, std::vector<int>& nodes,
                std::string& error)
{
  int nSkin = ModelSkin(gltf);
  if (nSkin < 0 && !gltf.skins.empty())
    nSkin = 0;
  nodes.clear();
  if (nSkin >= 0) {
    nodes = gltf.skins[size_t(nSkin)].joints;
    // Only the verdict of JointParents matters here; the parents it fills in are dropped.
    std::vector<int> jointParent;
    return JointParents(gltf, NodeParents(gltf), nodes, jointParent, error);
  }
  // Keeps nodes in order of first use and adds each once, so a node with three channels still gets
  // one track.
  for (const tinygltf::AnimationChannel& ch : anim.channels)
    if (std::find(nodes.begin(), nodes.end(), ch.target_node) == nodes.end())
      nodes.push_back(ch.target_node);
  return true;
}

bool ConvertOne(const tinygltf::Model& gltf, const tinygltf::Animation& anim, const AnimOptions& options,
                Build::Animation& out, std::string& error)
{
  out.Name = anim.name.empty() ? "animation" : anim.name;
  out.TimeStep = kTimeStep;
  Build::TrackGroup& group = out.TrackGroups.emplace_back();
  group.Name = options.Model;
  float fEnd = 0;
  std::vector<int> nodes;
  if (!TrackNodes(gltf, anim, nodes, error))
    return false;
  if (nodes.size() > vmdl::kMaxBones) {
    error = "more than 512 bones";
    return false;
  }
  for (int n : nodes) {
    if (n < 0 || size_t(n) >= gltf.nodes.size()) {
      error = "channel of a node out of range";
      return false;
    }
    // The rest pose is needed even for a fully animated node, as it fills the paths without a
    // channel.
    vmdl::Transform rest;
    if (!NodeTransform(gltf.nodes[size_t(n)], rest)) {
      error = "animated node given by a matrix";
      return false;
    }
    // This reference holds only for the current pass; adding the next track may move the earlier
    // ones.
    Build::Track& t = group.Tracks.emplace_back();
    t.Name = NodeName(gltf, n);
    if (t.Name.size() > vmdl::kMaxNameLength) {
      error = "bone name of 128 characters or more";
      return false;
    }
    t.Position = RestCurve(rest, "translation");
    t.Orientation = RestCurve(rest, "rotation");
    t.ScaleShear = RestCurve(rest, "scale");
    for (const tinygltf::AnimationChannel& ch : anim.channels) {
      if (ch.target_node != n)
        continue;
      // Must come before the curve is chosen, since any path other than translation and rotation
      // is taken as scale there.
      if (ch.target_path == "weights") {
        error = "morph targets are not supported";
        return false;
      }
      if (ch.sampler < 0 || size_t(ch.sampler) >= anim.samplers.size()) {
        error = "channel without a sampler";
        return false;
      }
      Build::Curve& c = ch.target_path == "translation" ? t.Position : ch.target_path == "rotation" ? t.Orientation : t.ScaleShear;
      // Drops the rest value first; ChannelCurve appends, so its knot would otherwise stay in
      // front of the channel's. If two channels drive the same path, the later one wins.
      c = Build::Curve();
      if (!ChannelCurve(gltf, anim.samplers[size_t(ch.sampler)], ch.target_path, kTimeStep, c, fEnd, error))
        return false;
    }
  }
  // The latest key time over the converted channels. Times are not shifted, so keys from 0.5 s to
  // 2 s give a duration of 2.
  out.Duration = fEnd;
  return true;
}

} // namespace

// Turns each animation of the source into one in out, all under the same model name. A source that
// fails to load leaves out untouched; a later failure leaves it partly filled, so use it only on
// true.
bool ConvertAnimation(const std::vector<uint8_t>& source, const std::string& fileName, const AnimOptions& options,
                      Build::File& out, std::string& error)
{
  tinygltf::Model gltf;
  if (!LoadGltf(source, fileName, gltf, error))
    return false;
  out = Build::File();
  out.SourceFileName = options.Names.empty() ? std::filesystem::path(fileName).filename().string() : options.Names;
  if (gltf.animations.empty()) {
    error = fileName + ": no animation";
    return false;
  }
  if (options.Model.empty() || options.Model.size() > vmdl::kMaxNameLength) {
    error = fileName + ": model name missing or of 128 characters or more";
    return false;
  }
  for (const tinygltf::Animation& anim : gltf.animations) {
    if (!ConvertOne(gltf, anim, options, out.Animations.emplace_back(), error)) {
      // ConvertOne and its helpers report the bare reason; the file name is put in front once,
      // here.
      error = fileName + ": " + error;
      return false;
    }
  }
  return true;
}

} // namespace vmdl::Convert
