// gl_entry.cpp - the desktop's GL beyond OpenGL 1.1, looked up in each new
// context, for the fast drawing.
#include "gl_entry.hpp"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>

namespace fluid {

#define FLUIDS_DEFINE_GL_ENTRY(type, name) type name = nullptr;
FLUIDS_GL_ENTRIES(FLUIDS_DEFINE_GL_ENTRY)
#undef FLUIDS_DEFINE_GL_ENTRY
PFNGLCLIPCONTROLPROC glClipControl = nullptr;

namespace {

template <class F>
bool look_up(F& f, const char* name) {
    f = reinterpret_cast<F>(glutGetProcAddress(name));
    return f != nullptr;
}

bool has_extension(const char* name) {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, name) != nullptr;
}

// The context's version as major * 10 + minor (0 when it cannot be read).
int gl_version() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
    return major * 10 + minor;
}

}  // namespace

bool gl_ready_for_fast_drawing() {
    const int version = gl_version();
    // Colours are written without sRGB conversion where the GL has the
    // switch: a platform that leaves it on would bend every colour and
    // every number. The literal drawing gets the same framebuffer.
    if (version >= 30 || has_extension("framebuffer_sRGB")) glDisable(GL_FRAMEBUFFER_SRGB);
    if (version < 30) return false;
    bool found = true;
#define FLUIDS_LOOK_UP_GL_ENTRY(type, name) found = look_up(name, #name) && found;
    FLUIDS_GL_ENTRIES(FLUIDS_LOOK_UP_GL_ENTRY)
#undef FLUIDS_LOOK_UP_GL_ENTRY
    glClipControl = nullptr;
    if (version >= 45 || has_extension("GL_ARB_clip_control"))
        look_up(glClipControl, "glClipControl");
    return found;
}

}  // namespace fluid
