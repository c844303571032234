// gl_call_counter.c - preloaded into the program by the window tests: the
// number of glBegin, glCallList and glDrawArrays calls of every frame,
// appended at each buffer swap to the file FLUIDS_GL_CALL_LOG as one 8-byte
// count, so that a test can tell the cell-by-cell drawing (tens of
// thousands of calls a frame) from the few-primitive one (a handful).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct _XDisplay Display;
typedef unsigned long GLXDrawable;
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;

static int64_t calls;

// The definition the preloaded one stands in front of, as `next`.
#define NEXT(function)                 \
    static __typeof__(&function) next; \
    if (next == NULL) next = (__typeof__(&function))dlsym(RTLD_NEXT, #function)

void glBegin(GLenum mode) {
    NEXT(glBegin);
    ++calls;
    next(mode);
}

void glCallList(GLuint list) {
    NEXT(glCallList);
    ++calls;
    next(list);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    NEXT(glDrawArrays);
    ++calls;
    next(mode, first, count);
}

// Appends this frame's count to the log and starts the next frame's.
static void frame_done(void) {
    static int log_fd = -2;
    if (log_fd == -2) {
        const char* path = getenv("FLUIDS_GL_CALL_LOG");
        log_fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }
    if (log_fd >= 0 && write(log_fd, &calls, sizeof calls) != (ssize_t)sizeof calls) {
        close(log_fd);
        log_fd = -1;
    }
    calls = 0;
}

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    NEXT(glXSwapBuffers);
    next(display, drawable);
    frame_done();
}

// Wine looks its GLX entry points up with glXGetProcAddressARB, and swaps
// through glXSwapBuffersMscOML where GLX offers it.
typedef int64_t (*SwapMsc)(Display*, GLXDrawable, int64_t, int64_t, int64_t);
typedef void* (*GetProcAddress)(const unsigned char*);
static SwapMsc next_swap_msc;

static int64_t swap_msc(Display* display, GLXDrawable drawable, int64_t target, int64_t divisor,
                        int64_t remainder) {
    const int64_t count = next_swap_msc(display, drawable, target, divisor, remainder);
    frame_done();
    return count;
}

static void* look_up(const unsigned char* name, GetProcAddress next) {
    void* f = next(name);
    if (f != NULL && strcmp((const char*)name, "glXSwapBuffers") == 0) return (void*)glXSwapBuffers;
    if (f == NULL || strcmp((const char*)name, "glXSwapBuffersMscOML") != 0) return f;
    next_swap_msc = (SwapMsc)f;
    return (void*)swap_msc;
}

void* glXGetProcAddressARB(const unsigned char* name) {
    NEXT(glXGetProcAddressARB);
    return look_up(name, (GetProcAddress)next);
}

void* glXGetProcAddress(const unsigned char* name) {
    NEXT(glXGetProcAddress);
    return look_up(name, (GetProcAddress)next);
}
