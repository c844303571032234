// lying_gl.c - preloaded into the program by the window tests to make GL
// behave as some drivers do, so that the fast drawing's start-up check can
// be seen turning it off. FLUIDS_GL_LIE names the lie:
//
//   bits=R,G,B  the back buffer reports R, G and B bits a channel, whatever
//               it has (more than it stores, fewer, or none at all);
//   samples     the window gets a 4-sample buffer that GL_SAMPLE_BUFFERS
//               and GL_SAMPLES report as none, and glDisable(GL_MULTISAMPLE)
//               is ignored, as when a control panel forces antialiasing;
//   unowned     pixels of the window covered by other windows are not its
//               own: copies of the back buffer get other contents there;
//   truncate    colours become fixed point by truncation, not by rounding
//               (GL allows both): every colour given to fixed-function
//               drawing and every colour a fragment shader writes is
//               replaced by the level below it, which the buffer stores.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct _XDisplay Display;
typedef struct __GLXFBConfigRec* GLXFBConfig;
typedef struct XVisualInfo XVisualInfo;
typedef unsigned int GLenum;
typedef int GLint;
typedef unsigned int GLuint;
typedef int GLsizei;
typedef char GLchar;
typedef unsigned char GLubyte;
typedef float GLfloat;

#define GL_RED_BITS 0x0D52
#define GL_GREEN_BITS 0x0D53
#define GL_BLUE_BITS 0x0D54
#define GL_MULTISAMPLE 0x809D
#define GL_SAMPLE_BUFFERS 0x80A8
#define GL_SAMPLES 0x80A9
#define GLX_SAMPLE_BUFFERS 100000
#define GLX_SAMPLES 100001
#define GL_UNSIGNED_BYTE 0x1401
#define GL_FLOAT 0x1406
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_SHADER_TYPE 0x8B4F

#define NEXT(function)                 \
    static __typeof__(&function) next; \
    if (next == NULL) next = (__typeof__(&function))dlsym(RTLD_NEXT, #function)

static const char* lie(void) {
    const char* l = getenv("FLUIDS_GL_LIE");
    return l != NULL ? l : "";
}

void glGetIntegerv(GLenum name, GLint* value) {
    NEXT(glGetIntegerv);
    next(name, value);
    int bits[3];
    if (sscanf(lie(), "bits=%d,%d,%d", &bits[0], &bits[1], &bits[2]) == 3 && name >= GL_RED_BITS &&
        name <= GL_BLUE_BITS) {
        *value = bits[name - GL_RED_BITS];
    }
    if (strcmp(lie(), "samples") == 0 && (name == GL_SAMPLE_BUFFERS || name == GL_SAMPLES)) {
        *value = 0;
    }
}

void glDisable(GLenum cap) {
    NEXT(glDisable);
    if (cap == GL_MULTISAMPLE && strcmp(lie(), "samples") == 0) return;
    next(cap);
}

// The attribute list with 4 samples asked for, in `out` (room for 64).
static const int* with_samples(const int* attributes, int* out) {
    if (strcmp(lie(), "samples") != 0) return attributes;
    int n = 0;
    for (; attributes != NULL && attributes[n] != 0 && n < 58; n += 2) {
        out[n] = attributes[n];
        out[n + 1] = attributes[n + 1];
    }
    const int more[] = {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4, 0};
    memcpy(out + n, more, sizeof more);
    return out;
}

GLXFBConfig* glXChooseFBConfig(Display* display, int screen, const int* attributes, int* count) {
    NEXT(glXChooseFBConfig);
    int list[64];
    return next(display, screen, with_samples(attributes, list), count);
}

// ---- unowned: the pixels of the window that other windows cover are not
// the window's: a copy of the back buffer gets other contents there (GL
// leaves them undefined).

typedef unsigned long XID;
typedef struct {
    int x, y, width, height, border_width, depth;
    void* visual;
    XID root;
    int class_, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    int save_under;
    XID colormap;
    int map_installed, map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    int override_redirect;
    void* screen;
} Attributes;

typedef Display* (*GetDisplay)(void);
typedef XID (*GetDrawable)(void);
typedef int (*GetAttributes)(Display*, XID, Attributes*);
typedef int (*QueryTree)(Display*, XID, XID*, XID*, XID**, unsigned*);
typedef int (*Translate)(Display*, XID, XID, int, int, int*, int*, XID*);
typedef int (*Free)(void*);
typedef int (*ErrorHandler)(Display*, void*);
typedef ErrorHandler (*SetErrorHandler)(ErrorHandler);
typedef int (*Sync)(Display*, int);
typedef void (*TexSubImage)(GLenum, GLint, GLint, GLint, int, int, GLenum, GLenum, const void*);
#define LOOK_UP(type, name) type name = (type)dlsym(RTLD_DEFAULT, #name)

static int ignore_error(Display* display, void* event) {
    (void)display;
    (void)event;
    return 0;
}

// Fills the parts of the copy that windows stacked above this one cover:
// the mapped children of the root above the top-level window that holds
// the drawable (the drawable itself under GLUT, a child of wine's window
// under wine).
static void fill_covered(Display* d, XID self, GLenum target, GLint level, int width, int height) {
    LOOK_UP(GetAttributes, XGetWindowAttributes);
    LOOK_UP(QueryTree, XQueryTree);
    LOOK_UP(Translate, XTranslateCoordinates);
    LOOK_UP(Free, XFree);
    LOOK_UP(TexSubImage, glTexSubImage2D);
    if (!XGetWindowAttributes || !XQueryTree || !XTranslateCoordinates || !XFree ||
        !glTexSubImage2D) {
        return;
    }
    XID root = 0, parent = 0, *children = NULL, top = self, child = 0;
    unsigned count = 0;
    for (;;) {
        if (!XQueryTree(d, top, &root, &parent, &children, &count)) return;
        if (children != NULL) XFree(children);
        children = NULL;
        if (parent == root || parent == 0) break;
        top = parent;
    }
    // The drawable's origin on the root.
    int left = 0, up = 0;
    if (!XTranslateCoordinates(d, self, root, 0, 0, &left, &up, &child) ||
        !XQueryTree(d, root, &root, &parent, &children, &count)) {
        return;
    }
    // Every mapped window stacked above the top-level one covers its
    // rectangle (in the drawable's coordinates, y down), filled here with
    // other contents row by row (GL counts rows bottom-up).
    static unsigned char garbage[3 * 4096];
    for (int k = 0; k < (int)sizeof garbage; ++k) garbage[k] = (unsigned char)(k * 151 + 77);
    int above = 0;
    for (unsigned k = 0; k < count; ++k) {
        Attributes a;
        if (children[k] == top) above = 1;
        if (!above || children[k] == top || !XGetWindowAttributes(d, children[k], &a) ||
            a.map_state != 2 /* IsViewable */) {
            continue;
        }
        int x0 = a.x - left, y0 = a.y - up;
        int x1 = x0 + a.width + 2 * a.border_width, y1 = y0 + a.height + 2 * a.border_width;
        x0 = x0 > 0 ? x0 : 0;
        y0 = y0 > 0 ? y0 : 0;
        x1 = x1 < width ? x1 : width;
        y1 = y1 < height ? y1 : height;
        for (int row = y0; x1 - x0 <= 4096 && row < y1; ++row) {
            glTexSubImage2D(target, level, x0, height - 1 - row, x1 - x0, 1, 0x1907 /* GL_RGB */,
                            0x1401 /* GL_UNSIGNED_BYTE */, garbage);
        }
    }
    if (children != NULL) XFree(children);
}

// The X window of each GLX window made so far: wine draws in GLX windows of
// its own (glXCreateWindow, looked up through glXGetProcAddressARB), whose
// ids are not those of X windows.
typedef XID (*CreateWindow)(Display*, GLXFBConfig, XID, const int*);
static CreateWindow next_create_window;
static struct { XID glx, x; } glx_windows[64];
static int glx_window_count;

static XID create_window(Display* d, GLXFBConfig config, XID window, const int* attributes) {
    const XID glx = next_create_window(d, config, window, attributes);
    if (glx != 0 && glx_window_count < 64) {
        glx_windows[glx_window_count].glx = glx;
        glx_windows[glx_window_count].x = window;
        ++glx_window_count;
    }
    return glx;
}

static XID x_window_of(XID drawable) {
    for (int k = 0; k < glx_window_count; ++k) {
        if (glx_windows[k].glx == drawable) return glx_windows[k].x;
    }
    return drawable;
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                         int width, int height) {
    NEXT(glCopyTexSubImage2D);
    next(target, level, xoffset, yoffset, x, y, width, height);
    if (strcmp(lie(), "unowned") != 0 || xoffset != 0 || yoffset != 0 || x != 0 || y != 0) return;
    LOOK_UP(GetDisplay, glXGetCurrentDisplay);
    LOOK_UP(GetDrawable, glXGetCurrentDrawable);
    LOOK_UP(SetErrorHandler, XSetErrorHandler);
    LOOK_UP(Sync, XSync);
    if (!glXGetCurrentDisplay || !glXGetCurrentDrawable || !XSetErrorHandler || !XSync) return;
    Display* d = glXGetCurrentDisplay();
    // A window that XQueryTree lists may be gone when its attributes are
    // asked for, an error that would end the program: the queries' errors
    // are ignored (the program's own, before them, are not).
    XSync(d, 0);
    const ErrorHandler before = XSetErrorHandler(ignore_error);
    fill_covered(d, x_window_of(glXGetCurrentDrawable()), target, level, width, height);
    XSync(d, 0);
    XSetErrorHandler(before);
}

// ---- truncate: the level below each colour. The fixed-function colours
// are replaced before they reach GL, the shaders' outputs by a wrapper of
// the shader's main; both compute level = floor(clamp(c) * top) in float.

static int truncating(void) {
    return strcmp(lie(), "truncate") == 0;
}

// The top value of each channel of the buffer.
static void tops(float top[3]) {
    NEXT(glGetIntegerv);
    for (int k = 0; k < 3; ++k) {
        GLint bits = 8;
        next(GL_RED_BITS + (GLenum)k, &bits);
        top[k] = (float)((1 << (bits > 0 && bits < 16 ? bits : 8)) - 1);
    }
}

static float truncated(float c, float top) {
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    const float scaled = c * top;
    return (float)(int)scaled / top;
}

void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    NEXT(glColor3f);
    if (!truncating()) {
        next(r, g, b);
        return;
    }
    float top[3];
    tops(top);
    next(truncated(r, top[0]), truncated(g, top[1]), truncated(b, top[2]));
}

void glColor3ub(GLubyte r, GLubyte g, GLubyte b) {
    NEXT(glColor3ub);
    if (!truncating()) {
        next(r, g, b);
        return;
    }
    glColor3f((float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f);
}

// The colour array as the program set it; glDrawArrays draws with a
// truncated float copy of it.
static struct {
    GLint size;
    GLenum type;
    GLsizei stride;
    const void* pointer;
} colours;

void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    NEXT(glColorPointer);
    colours.size = size;
    colours.type = type;
    colours.stride = stride;
    colours.pointer = pointer;
    next(size, type, stride, pointer);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    NEXT(glDrawArrays);
    static __typeof__(&glColorPointer) set_colours;
    if (set_colours == NULL)
        set_colours = (__typeof__(&glColorPointer))dlsym(RTLD_NEXT, "glColorPointer");
    static float* copy;
    const int ubyte = colours.type == GL_UNSIGNED_BYTE;
    if (!truncating() || colours.pointer == NULL || (!ubyte && colours.type != GL_FLOAT) ||
        colours.size < 3 || first < 0 || count <= 0) {
        next(mode, first, count);
        return;
    }
    const size_t vertices = (size_t)first + (size_t)count;
    free(copy);
    copy = malloc(vertices * 3 * sizeof(float));
    if (copy == NULL) {
        next(mode, first, count);
        return;
    }
    float top[3];
    tops(top);
    const size_t element = ubyte ? 1 : sizeof(float);
    const size_t stride = colours.stride != 0 ? (size_t)colours.stride : element * colours.size;
    for (size_t v = 0; v < vertices; ++v) {
        const unsigned char* at = (const unsigned char*)colours.pointer + v * stride;
        for (int k = 0; k < 3; ++k) {
            float c;
            if (ubyte) {
                c = (float)at[k] / 255.0f;
            } else {
                memcpy(&c, at + k * sizeof(float), sizeof c);
            }
            copy[3 * v + k] = truncated(c, top[k]);
        }
    }
    set_colours(3, GL_FLOAT, 0, copy);
    next(mode, first, count);
    set_colours(colours.size, colours.type, colours.stride, colours.pointer);
}

// Fragment shaders: gl_FragColor renamed, main wrapped by one that writes
// the truncated colour. The program finds these entry points through
// glXGetProcAddress.
typedef void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
typedef void (*GetShaderiv)(GLuint, GLenum, GLint*);
typedef void* (*GetProcAddress)(const GLubyte*);
static ShaderSource next_shader_source;
static GetShaderiv get_shader_iv;

static void shader_source(GLuint shader, GLsizei count, const GLchar* const* strings,
                          const GLint* lengths) {
    GLint kind = 0;
    if (get_shader_iv != NULL) get_shader_iv(shader, GL_SHADER_TYPE, &kind);
    if (!truncating() || kind != GL_FRAGMENT_SHADER) {
        next_shader_source(shader, count, strings, lengths);
        return;
    }
    // The source in one piece, with room for the wrapper.
    static char source[65536];
    size_t n = 0;
    for (GLsizei k = 0; k < count; ++k) {
        const size_t length =
            lengths != NULL && lengths[k] >= 0 ? (size_t)lengths[k] : strlen(strings[k]);
        if (n + length >= sizeof source / 2) return;
        memcpy(source + n, strings[k], length);
        n += length;
    }
    source[n] = '\0';
    float top[3];
    tops(top);
    // After the #version line: the renames; every gl_FragColor becomes
    // lie_colour.
    static char lied[65536];
    const char* body = strchr(source, '\n');
    if (body == NULL) return;
    ++body;
    size_t m = (size_t)snprintf(lied, sizeof lied, "%.*s#define main lie_main\nvec4 lie_colour;\n",
                                (int)(body - source), source);
    for (const char* at = body; *at != '\0' && m + 32 < sizeof lied;) {
        if (strncmp(at, "gl_FragColor", 12) == 0) {
            m += (size_t)snprintf(lied + m, sizeof lied - m, "lie_colour");
            at += 12;
        } else {
            lied[m++] = *at++;
        }
    }
    snprintf(lied + m, sizeof lied - m,
             "\n#undef main\n"
             "void main() {\n"
             "    lie_main();\n"
             "    vec3 top = vec3(%.1f, %.1f, %.1f);\n"
             "    gl_FragColor = vec4(floor(clamp(lie_colour.rgb, 0.0, 1.0) * top) / top, 1.0);\n"
             "}\n",
             top[0], top[1], top[2]);
    const GLchar* one = lied;
    next_shader_source(shader, 1, &one, NULL);
}

static void* look_up_entry(const GLubyte* name, GetProcAddress next) {
    if (strcmp((const char*)name, "glShaderSource") == 0) {
        get_shader_iv = (GetShaderiv)next((const GLubyte*)"glGetShaderiv");
        next_shader_source = (ShaderSource)next(name);
        return next_shader_source != NULL ? (void*)shader_source : NULL;
    }
    if (strcmp((const char*)name, "glXCreateWindow") == 0) {
        next_create_window = (CreateWindow)next(name);
        return next_create_window != NULL ? (void*)create_window : NULL;
    }
    return next(name);
}

void* glXGetProcAddressARB(const GLubyte* name) {
    NEXT(glXGetProcAddressARB);
    return look_up_entry(name, (GetProcAddress)next);
}

void* glXGetProcAddress(const GLubyte* name) {
    NEXT(glXGetProcAddress);
    return look_up_entry(name, (GetProcAddress)next);
}
