// Effects the renderer compiles straight from the engine's files, without
// the shader cache: the screenshot processing effect and the counter's.
// Render thread only.
#pragma once

namespace Vistra {

namespace vd3d {
class IDirect3DDevice9;
class ID3DXEffect;
} // namespace vd3d

// The effect of the file on the device; null after a logged failure (a file
// that cannot be read, is larger than 1 MB, or does not compile).
vd3d::ID3DXEffect* LoadEngineEffect(vd3d::IDirect3DDevice9* pDevice, const char* pPath);

} // namespace Vistra
