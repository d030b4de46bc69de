// The GL entry points the GL back end calls, loaded at context creation
// through the context's own lookup. Only this folder includes GL headers.
#pragma once

#include <GL/glcorearb.h>

// Keeps one list of pointer type and name pairs, which is expanded with a different X each time it
// is needed: here to declare the pointers, and in the source file to define them and to load them.
// A new entry point therefore needs only a line here, and the three uses cannot drift apart. The
// name is also turned into the string given to the lookup, so it must be GL's exact spelling.
// Every entry is required: one that the lookup cannot find makes LoadFunctions fail, so a function
// the back end could do without does not belong in this list.
#define VD_GL_FUNCTIONS(X)                                                                                  \
  X(PFNGLGETSTRINGPROC, glGetString)                                                                        \
  X(PFNGLGETERRORPROC, glGetError)                                                                          \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                    \
  X(PFNGLENABLEPROC, glEnable)                                                                              \
  X(PFNGLDISABLEPROC, glDisable)                                                                            \
  X(PFNGLCLIPCONTROLPROC, glClipControl)                                                                    \
  X(PFNGLFRONTFACEPROC, glFrontFace)                                                                        \
  X(PFNGLCULLFACEPROC, glCullFace)                                                                          \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                        \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                        \
  X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                                                    \
  X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                                                \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                        \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                \
  X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                      \
  X(PFNGLCOLORMASKIPROC, glColorMaski)                                                                      \
  X(PFNGLSCISSORPROC, glScissor)                                                                            \
  X(PFNGLVIEWPORTPROC, glViewport)                                                                          \
  X(PFNGLDEPTHRANGEFPROC, glDepthRangef)                                                                    \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                                                      \
  X(PFNGLCLEARDEPTHFPROC, glClearDepthf)                                                                    \
  X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                                  \
  X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                    \
  X(PFNGLCLEARPROC, glClear)                                                                                \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, glClearNamedFramebufferfv)                                            \
  X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, glClearNamedFramebufferiv)                                            \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, glClearNamedFramebufferfi)                                            \
  X(PFNGLCREATETEXTURESPROC, glCreateTextures)                                                              \
  X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                                                          \
  X(PFNGLTEXTURESTORAGE3DPROC, glTextureStorage3D)                                                          \
  X(PFNGLTEXTURESTORAGE2DMULTISAMPLEPROC, glTextureStorage2DMultisample)                                    \
  X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri)                                                        \
  X(PFNGLTEXTUREPARAMETERIVPROC, glTextureParameteriv)                                                      \
  X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                                                        \
  X(PFNGLGETTEXTURESUBIMAGEPROC, glGetTextureSubImage)                                                      \
  X(PFNGLGETCOMPRESSEDTEXTURESUBIMAGEPROC, glGetCompressedTextureSubImage)                                  \
  X(PFNGLTEXTURESUBIMAGE3DPROC, glTextureSubImage3D)                                                        \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, glCompressedTextureSubImage3D)                                    \
  X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, glNamedFramebufferTextureLayer)                                  \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, glCompressedTextureSubImage2D)                                  \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                              \
  X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers)                                                      \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)                                            \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, glNamedFramebufferDrawBuffers)                                    \
  X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, glNamedFramebufferReadBuffer)                                      \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus)                                    \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                      \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                            \
  X(PFNGLBLITNAMEDFRAMEBUFFERPROC, glBlitNamedFramebuffer)                                                  \
  X(PFNGLCOPYIMAGESUBDATAPROC, glCopyImageSubData)                                                          \
  X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                                                                \
  X(PFNGLNAMEDBUFFERDATAPROC, glNamedBufferData)                                                            \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                \
  X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays)                                                      \
  X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, glVertexArrayVertexBuffer)                                            \
  X(PFNGLENABLEVERTEXARRAYATTRIBPROC, glEnableVertexArrayAttrib)                                            \
  X(PFNGLVERTEXARRAYATTRIBFORMATPROC, glVertexArrayAttribFormat)                                            \
  X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, glVertexArrayAttribBinding)                                          \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                            \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                      \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                                                  \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                  \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                    \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                          \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                  \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                    \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                  \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                        \
  X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform)                                                          \
  X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                                                                  \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                  \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                      \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                      \
  X(PFNGLPROGRAMUNIFORM4FPROC, glProgramUniform4f)                                                          \
  X(PFNGLPROGRAMUNIFORM1IPROC, glProgramUniform1i)                                                          \
  X(PFNGLPROGRAMUNIFORM1FPROC, glProgramUniform1f)                                                          \
  X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                                                            \
  X(PFNGLCREATESAMPLERSPROC, glCreateSamplers)                                                              \
  X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                                        \
  X(PFNGLSAMPLERPARAMETERFVPROC, glSamplerParameterfv)                                                      \
  X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                                    \
  X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                              \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                      \
  X(PFNGLFENCESYNCPROC, glFenceSync)                                                                        \
  X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                                              \
  X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                      \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                    \
  X(PFNGLFINISHPROC, glFinish)                                                                              \
  X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                              \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData)                                                      \
  X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, glDisableVertexArrayAttrib)                                          \
  X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate)                                                    \
  X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)                                                        \
  X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate)                                                    \
  X(PFNGLPROGRAMUNIFORM2FPROC, glProgramUniform2f)                                                          \
  X(PFNGLDRAWELEMENTSPROC, glDrawElements)                                                                  \
  X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, glVertexArrayElementBuffer)                                          \
  X(PFNGLINVALIDATEBUFFERDATAPROC, glInvalidateBufferData)                                                  \
  X(PFNGLPOINTSIZEPROC, glPointSize)                                                                        \
  X(PFNGLPROGRAMUNIFORM4IPROC, glProgramUniform4i)                                                          \
  X(PFNGLBINDBUFFERRANGEPROC, glBindBufferRange)                                                            \
  X(PFNGLNAMEDBUFFERSTORAGEPROC, glNamedBufferStorage)                                                      \
  X(PFNGLVERTEXARRAYBINDINGDIVISORPROC, glVertexArrayBindingDivisor)                                        \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)                                              \
  X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, glDrawElementsInstancedBaseVertex)

namespace Vistra::vd3d::gl {

// The extern makes this a declaration only, so including the header in many source files still
// leaves one shared pointer per name. For example, the glEnable entry becomes "extern
// PFNGLENABLEPROC glEnable;". The semicolon sits in this macro because the list puts nothing
// between its entries. The PFN types come from glcorearb.h and carry the platform's GL calling
// convention, so a type paired with the wrong name would still load, through the cast, and then be
// called with the wrong signature.
#define VD_GL_DECLARE(type, name) extern type name;
// Expanded inside namespace gl, so the pointers do not clash with GL functions declared globally;
// code that says "using namespace gl" calls them as if they were ordinary functions. They start
// out null, so no GL call may be made through them until LoadFunctions has returned true. After a
// false return the entries from the missing one onward were not filled by that call. The pointers
// belong to the whole process and not to one context: loading again through another context's
// lookup replaces them for every caller. The list's order is also the load order, which decides
// the name reported when several are absent.
VD_GL_FUNCTIONS(VD_GL_DECLARE)
#undef VD_GL_DECLARE

// Fills every pointer through the lookup; false (naming the first missing
// entry point in *ppMissing) when one is absent.
bool LoadFunctions(void* (*pLookup)(const char*), const char** ppMissing);

} // namespace Vistra::vd3d::gl
