// Declarations shared by the engine's effects: the standard matrices and the
// vertex inputs of the immediate renderer's formats.
#ifndef FX_COMMON_FXH
#define FX_COMMON_FXH

param mat4 World;
param mat4 WorldViewProjection;
param vec4 ColorModifier = vec4(1.0, 1.0, 1.0, 1.0);

#endif
