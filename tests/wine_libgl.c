// wine_libgl.c - the libGL.so.1 that the window tests put first on the
// library path of a program under wine, so that the lies of lying_gl.c and
// the counts of gl_call_counter.c reach the Windows program's GL too.
//
// A preloaded library cannot stand in front of wine's GL: wine opens
// "libGL.so.1" itself and looks every entry point up in that library's own
// scope, which skips preloaded ones. Wine opens this library instead, and a
// name looked up in it is found in its dependencies, in their order: the
// two test libraries first, then GL itself (libOpenGL and libGLX, which
// between them define what libGL does). Their functions reach the next
// definition through RTLD_NEXT, as when they are preloaded. This library
// defines nothing of its own.
typedef int wine_libgl_defines_nothing;
