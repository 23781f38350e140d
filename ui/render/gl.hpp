/*
 * Declares the table of OpenGL function pointers the renderer draws through. One macro lists each
 * entry point as a pointer type and a name, and GlApi expands that list into its members, so a
 * function is added or removed in one place. The members start out null. GlApi::load looks names
 * up in the current context, so a context must be current first, and load must succeed before
 * anything is drawn. After that, GpuMeshes and other holders of the table call GL through it.
 */
#pragma once
// The OpenGL 3.3 core entry points the renderer uses, resolved at run time through the
// context's own lookup so the renderer needs no loader library and no link-time GL symbols.
#include <GL/glcorearb.h>

#include <functional>

#include "base/error.hpp"

// OpenGL 1.1 entry points have no pointer types in glcorearb.h when <GL/gl.h> came first (as
// Qt's headers include it), so they get their own here.
#ifndef APIENTRYP
#define APIENTRYP APIENTRY *
#endif
// APIENTRYP carries the platform's calling convention as well as the pointer star; on 32-bit
// Windows a type without it would handle the stack wrongly. The NB_ prefix keeps these names apart
// from the PFNGL ones, so both sets can exist at once.
typedef void(APIENTRYP NB_PFNGLDRAWARRAYSPROC)(GLenum mode, GLint first, GLsizei count);
// With a buffer bound to GL_ELEMENT_ARRAY_BUFFER, `indices` is a byte offset into that buffer and
// not an address: starting at index 192 of 32-bit indices means passing 192 * 4 = 768 cast to a
// pointer.
typedef void(APIENTRYP NB_PFNGLDRAWELEMENTSPROC)(GLenum mode, GLsizei count, GLenum type, const void* indices);
typedef void(APIENTRYP NB_PFNGLGENTEXTURESPROC)(GLsizei n, GLuint* textures);
typedef void(APIENTRYP NB_PFNGLDELETETEXTURESPROC)(GLsizei n, const GLuint* textures);
typedef void(APIENTRYP NB_PFNGLBINDTEXTUREPROC)(GLenum target, GLuint texture);
// Writes into storage that already exists, so TexImage2D must have sized that level first. Rows in
// `pixels` are read at the alignment set with PixelStorei, 4 bytes by default: an image of one
// byte per texel and 5 texels wide is expected at 8 bytes a row unless the alignment is 1.
typedef void(APIENTRYP NB_PFNGLTEXSUBIMAGE2DPROC)(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                                 GLsizei height, GLenum format, GLenum type, const void* pixels);

namespace ui {

// Each row is X(pointer type, GL name without its gl prefix), and whoever passes X decides what a
// row becomes. Rows carry no separators, so X must supply its own semicolons or commas. Every row
// but the last ends in a backslash, so a row added at the end needs one put on the row before it.
// The OpenGL 1.1 functions take the NB_ types above. VertexAttribDivisor entered core in 3.3, so
// an older context may lack it.
#define NB_GL_FUNCTIONS(X)                                                                     \
    X(PFNGLGETERRORPROC, GetError)                                                             \
    X(PFNGLFINISHPROC, Finish)                                                                 \
    X(PFNGLVIEWPORTPROC, Viewport)                                                             \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                       \
    X(PFNGLSCISSORPROC, Scissor)                                                               \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                         \
    X(PFNGLCLEARPROC, Clear)                                                                   \
    X(PFNGLENABLEPROC, Enable)                                                                 \
    X(PFNGLDISABLEPROC, Disable)                                                               \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                           \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                           \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                       \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                         \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                         \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                   \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                         \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                         \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                               \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                         \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                       \
    X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)                                       \
    X(NB_PFNGLDRAWARRAYSPROC, DrawArrays)                                                         \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced)                                       \
    X(NB_PFNGLDRAWELEMENTSPROC, DrawElements)                                                     \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                     \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                     \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                   \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                       \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                   \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                     \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                       \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                     \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                         \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                           \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                                         \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                           \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                           \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                           \
    X(NB_PFNGLGENTEXTURESPROC, GenTextures)                                                       \
    X(NB_PFNGLDELETETEXTURESPROC, DeleteTextures)                                                 \
    X(NB_PFNGLBINDTEXTUREPROC, BindTexture)                                                       \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                   \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                         \
    X(NB_PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                   \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                               \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                         \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                     \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                               \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                 \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                             \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                       \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                             \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                       \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)

// Resolves a GL entry point by name in the current context; nullptr when missing.
using GlGetProc = std::function<void*(const char*)>;

// A plain table of pointers that owns no GL objects. On Windows the addresses belong to the
// context they were looked up in, so a table filled for one context should not serve an unrelated
// one. GpuMeshes keeps a reference to it and needs it to live longer, since its destructor deletes
// GL objects through it.
struct GlApi {
// The row X(PFNGLCLEARPROC, Clear) becomes the member PFNGLCLEARPROC Clear = nullptr, so a call
// reads gl.Clear(mask). Starting at null lets an entry point that was not found be told from one
// that was.
#define NB_GL_MEMBER(type, name) type name = nullptr;
    NB_GL_FUNCTIONS(NB_GL_MEMBER)
#undef NB_GL_MEMBER

    // Fails naming the first entry point the context does not offer.
    base::Result<void> load(const GlGetProc& get_proc);

    // Gives `texture` w × h texels of `internal_format` (no data), sampled with `filter` (and
    // clamped to its edges when asked), and attaches it as the colour of `fbo`, left bound.
    void color_target(GLuint fbo, GLuint texture, GLsizei w, GLsizei h, GLenum internal_format, GLenum format, GLenum type,
                      GLint filter, bool clamp_to_edge) const;
};

}  // namespace ui
