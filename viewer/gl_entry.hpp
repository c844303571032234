// gl_entry.hpp - the GL that the fast drawing (fast_draw.cpp) is written
// against, on the desktop and in the browser alike: OpenGL 3.0 and
// WebGL2 (OpenGL ES 3.0) share every call it makes.
//
// WebGL2's calls are the page's own functions. A desktop's GL library
// exports OpenGL 1.1 only on some platforms (Windows), so there the later
// calls are pointers of the same names in namespace fluid, looked up in
// each new context (look_up_gl_entries); code in namespace fluid calls them
// by their GL names either way.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>

// The clip origin cannot be moved in WebGL2.
#ifndef GL_LOWER_LEFT
#define GL_LOWER_LEFT 0x8CA1
#define GL_UPPER_LEFT 0x8CA2
#define GL_NEGATIVE_ONE_TO_ONE 0x935E
#endif

namespace fluid {
inline constexpr bool gl_is_es = true;
inline constexpr void (*glClipControl)(GLenum, GLenum) = nullptr;

/// A cell's outline as the literal drawing draws it, which the outline
/// image follows: WebGL2 has no line-mode polygons, so four lines between
/// the quad's corners, in their order (8 vertices).
inline constexpr int outline_vertices_per_cell = 8;
inline void draw_outline_vertices(GLsizei count) {
    glDrawArrays(GL_LINES, 0, count);
}

/// The literal drawing draws thousands of lines in one call.
inline constexpr bool literal_lines_batched = true;

/// Whether the current context can run the fast drawing: WebGL2 always.
inline bool gl_ready_for_fast_drawing() {
    return true;
}
}  // namespace fluid

#else
#include <GL/gl.h>
#include <GL/glext.h>

#define FLUIDS_GL_ENTRIES(X)                                     \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                     \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                     \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                   \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                     \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                   \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                     \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)         \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                       \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)         \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                           \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                           \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                           \
    X(PFNGLUNIFORM3IPROC, glUniform3i)                           \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)               \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)     \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)               \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)               \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                         \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                         \
    X(PFNGLBUFFERDATAPROC, glBufferData)                         \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)       \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)

namespace fluid {
inline constexpr bool gl_is_es = false;
#define FLUIDS_DECLARE_GL_ENTRY(type, name) extern type name;
FLUIDS_GL_ENTRIES(FLUIDS_DECLARE_GL_ENTRY)
#undef FLUIDS_DECLARE_GL_ENTRY
// Where the GL has it (4.5, or the extension), else null.
extern PFNGLCLIPCONTROLPROC glClipControl;

/// A cell's outline as the literal drawing draws it, which the outline
/// image follows: the cell quad with its corners in their order, in line
/// mode (4 vertices). Four lines between the same corners part from it on
/// llvmpipe at some sizes.
inline constexpr int outline_vertices_per_cell = 4;
inline void draw_outline_vertices(GLsizei count) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDrawArrays(GL_QUADS, 0, count);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

/// The literal drawing draws a line a call, several microseconds each.
inline constexpr bool literal_lines_batched = false;

/// Whether the current context can run the fast drawing: OpenGL 3.0 or
/// later with every entry point found (the clip origin's where it has it)
/// and colours written without sRGB conversion.
bool gl_ready_for_fast_drawing();
}  // namespace fluid
#endif
