// main.cpp - fluids in a web browser: the page's canvas is the window.
//
// Everything the browser does differently from the desktop lives here: the
// WebGL2 context on <canvas id="canvas">, the canvas following the page's
// size at device pixels, a frame on every animation frame, and mouse, key
// and touch events, all through Emscripten's html5 API. The simulation, the
// report, the keys' and buttons' actions are the desktop program's own.
//
// The picture is drawn either with WebGL2 (draw.cpp) or on the CPU
// (viewer/cpu_draw.cpp, the same pixels as the desktop program on Mesa's
// software rasteriser): a frame on the CPU fills an RGBA image in the heap,
// which the page puts on a canvas laid over the WebGL one (Module.putPicture
// in fluids.html). The first frames are drawn on the CPU, so that a picture
// is shown at once, while the browser makes the WebGL2 context (a second or
// more for a software WebGL); the fast WebGL drawing is then checked, and
// where it is exact the page times a few frames of both drawings and keeps
// the faster, again at every new size or set of layers. ?cpu, ?webgl and
// ?literal force a drawing; without WebGL2 the CPU draws.
//
// Standard output goes to the browser's console one line per console.log
// call; the page (fluids.html) also keeps the last report for its panel.
#include <GLES3/gl3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu_draw.hpp"
#include "draw.hpp"
#include "fluid.hpp"
#include "viewer.hpp"

namespace {

constexpr const char* CANVAS = "#canvas";
constexpr int PRESSED = 0;
constexpr int RELEASED = 1;

bool ended = false;

// The drawing a query word forces: ?cpu, ?webgl (the fast drawing where its
// check passed, else the literal one) or ?literal; none where the page
// chooses.
enum class Forced { none, cpu, webgl, literal };
Forced forced = Forced::none;

// The WebGL2 context: not made yet (the first frames are drawn on the CPU
// meanwhile), ready, or none (the browser offers no WebGL2, or ?cpu).
enum class Context { pending, ready, none };
Context webgl = Context::pending;
// The WebGL context is lost (the GPU was reset, the system took it back)
// and not yet restored: nothing calls into it, and the CPU draws meanwhile.
bool context_lost = false;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;

bool webgl_usable() {
    return webgl == Context::ready && !context_lost;
}

// The drawing the page uses at this size: none before its first choice.
enum class Drawing { none, cpu, webgl };
Drawing chosen = Drawing::none;

// Choosing: at each new size and each new set of shown layers (the grid
// costs the CPU many times what it costs the fast drawing), frames drawn
// both ways (the first also runs the fast drawing's check and is not
// counted), then the faster kept. Each way's time is the mean over those
// frames (browsers give the time in steps of up to a millisecond), the
// WebGL one's ended by a read-back of one pixel (WebGL work is queued; the
// read waits for it), the CPU one's with its picture put on its canvas.
constexpr int TIMED_FRAMES = 4;
int timing = -1;        // frames drawn both ways so far; -1 when not timing
int timed_layers = -1;  // the shown layers (layers()) the latest timing was of
double sum_cpu = 0.0, sum_webgl = 0.0;
// The latest choice: its size, the times of a frame each way (negative
// where the fast drawing was not proven and nothing was timed), and how
// many choices were made.
struct Timings {
    int width = 0, height = 0;
    double cpu = -1.0, webgl = -1.0;
    long count = 0;
};
Timings timings;

// The CPU drawing's picture: the heap image and whether the canvas over the
// WebGL one is there.
std::vector<unsigned char> picture;
bool picture_laid = false;
// What the latest frame showed: "cpu", "fast" or "literal".
const char* shown = "cpu";

// The canvas size in device pixels the window last followed (0 by 0: none).
int asked_w = 0, asked_h = 0;
// Frames to draw before holding (no frames drawn while the tests take a
// picture); -1 when not holding.
long frames_before_hold = -1;
long frames = 0;
// Buttons pressed on the canvas and not yet released (bit b for button b):
// only those get their release and drags, as a window gets them on the
// desktop.
int buttons_down = 0;
// The button the next touch acts as (0 left, 1 middle, 2 right); the touch
// menu sets it for one touch.
int touch_button = 0;
int touch_acting = -1;  // the button of the touch in progress, -1 when none
bool touch_pending = false;
long touch_id = -1;
int touch_x = 0, touch_y = 0;

// ---- The canvas as the window ------------------------------------------------

// A length in CSS pixels as device pixels, clamped to what an int holds.
int device_pixels(double css, double ratio) {
    const double px = std::floor(css * ratio);
    if (!(px > 0.0)) return 0;
    return px < 1.0e9 ? (int)px : 1000000000;
}

// The shown layers, one bit each.
int layers() {
    return fluid::show_obstacles | fluid::show_density << 1 | fluid::show_velocity << 2 |
           fluid::show_grid << 3;
}

void start_timing() {
    timing = 0;
    timed_layers = layers();
    sum_cpu = sum_webgl = 0.0;
}

// Gives the canvas the page's size in device pixels; a new size is a
// reshape, as on the desktop. The window is the drawing buffer the browser
// made of it, which may be smaller than asked for (browsers cap its size and
// memory, Chromium at 5760 by 5760 with SwiftShader) and is then stretched
// over the canvas: the layers, the fast drawing's check and the pointer all
// go by the buffer's size.
void follow_page_size() {
    double css_w = 0.0, css_h = 0.0;
    emscripten_get_element_css_size(CANVAS, &css_w, &css_h);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int w = std::max(1, device_pixels(css_w, ratio));
    const int h = std::max(1, device_pixels(css_h, ratio));
    if (w == asked_w && h == asked_h) return;
    asked_w = w;
    asked_h = h;
    emscripten_set_canvas_element_size(CANVAS, w, h);
    int buffer_w = w, buffer_h = h;
    if (emscripten_webgl_get_drawing_buffer_size(context, &buffer_w, &buffer_h) !=
            EMSCRIPTEN_RESULT_SUCCESS ||
        buffer_w < 1 || buffer_h < 1) {
        buffer_w = w;
        buffer_h = h;
    }
    fluid::window_width = buffer_w;
    fluid::window_height = buffer_h;
    fluid::update_cell_size();
    // A lost context is given the size when it is back. A new size is a new
    // choice.
    if (webgl_usable()) {
        fluid::web::reshape_drawing(buffer_w, buffer_h);
        if (forced == Forced::none) {
            start_timing();
        }
    }
}

// Draws the frame's picture on the CPU and puts it on the canvas laid over
// the WebGL one, shown or (while the WebGL drawing is timed against it)
// hidden. The view of the heap is made anew every frame: growing the memory
// detaches the old ones.
void draw_on_cpu(bool show) {
    picture.resize(fluid::cpu_picture_bytes(fluid::window_width, fluid::window_height));
    fluid::draw_cells_cpu(picture.data());
    EM_ASM(
        { Module.putPicture(new Uint8ClampedArray(HEAPU8.buffer, $0, $1 * $2 * 4), $1, $2, $3); },
        picture.data(), fluid::window_width, fluid::window_height, show ? 1 : 0);
    picture_laid = true;
    if (show) shown = "cpu";
}

// Takes the CPU drawing's canvas away, in the frame WebGL's picture is
// drawn, so that no frame shows neither or an old one.
void take_picture_away() {
    if (!picture_laid) return;
    EM_ASM({ Module.hidePicture(); });
    picture_laid = false;
}

// An event position in CSS pixels of the page (the canvas sits at its top
// left corner) as a window position in device pixels. A page resized since
// the last frame is reshaped first, as the desktop's window is before the
// events that follow a resize, so that the position maps with the new size.
void window_position(long client_x, long client_y, int* x, int* y) {
    follow_page_size();
    double css_w = 0.0, css_h = 0.0;
    emscripten_get_element_css_size(CANVAS, &css_w, &css_h);
    const auto scale = [](long c, double css, int px) {
        const double p = std::floor((double)c * (css > 0.0 ? (double)px / css : 1.0));
        return p < -1.0e9 ? -1000000000 : p > 1.0e9 ? 1000000000 : (int)p;
    };
    *x = scale(client_x, css_w, fluid::window_width);
    *y = scale(client_y, css_h, fluid::window_height);
}

// ---- The end ------------------------------------------------------------------

void end_program() {
    ended = true;
    emscripten_html5_remove_all_event_listeners();
    std::fflush(stdout);
    EM_ASM({
        if (Module.onEnded) Module.onEnded();
    });
}

void key(unsigned char k) {
    if (ended) return;
    if (!fluid::keyboard_command(k)) end_program();
}

// ---- Frames -------------------------------------------------------------------

double now() {
    return emscripten_get_now();
}

// Waits until the GL has carried out everything asked of it so far.
void finish_webgl() {
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

void draw_with_webgl() {
    fluid::web::begin_frame();
    fluid::advance_frame();
    fluid::web::draw_layers();
    take_picture_away();
    shown = fluid::web::drew_fast() ? "fast" : "literal";
}

// Keeps a drawing at this size and says which, once (at the info level:
// the console's log level is the report).
void choose(Drawing d, bool timed) {
    chosen = d;
    timing = -1;
    timings.width = fluid::window_width;
    timings.height = fluid::window_height;
    timings.cpu = timed ? sum_cpu / TIMED_FRAMES : -1.0;
    timings.webgl = timed ? sum_webgl / TIMED_FRAMES : -1.0;
    ++timings.count;
    char text[200];
    if (timed) {
        std::snprintf(text, sizeof text,
                      "fluids: drawing %s at %d by %d (a frame on the CPU %.2f ms, with WebGL "
                      "%.2f ms)",
                      d == Drawing::webgl ? "with WebGL" : "on the CPU", timings.width,
                      timings.height, timings.cpu, timings.webgl);
    } else {
        std::snprintf(text, sizeof text,
                      "fluids: drawing on the CPU at %d by %d (the fast WebGL drawing is not "
                      "proven at this size)",
                      timings.width, timings.height);
    }
    EM_ASM({ console.info(UTF8ToString($0)); }, text);
}

// A frame drawn both ways, each timed; the picture shown is the current
// choice's (the CPU's before the first). The first frame at a size runs the
// fast drawing's check: where it fails, the CPU draws, untimed.
void draw_timed() {
    const bool show_cpu = chosen != Drawing::webgl;
    const double t0 = now();
    fluid::web::begin_frame();
    const double t1 = now();
    fluid::advance_frame();
    const double t2 = now();
    fluid::web::draw_layers();
    finish_webgl();
    const double t3 = now();
    draw_on_cpu(show_cpu);
    const double t4 = now();
    const bool fast = fluid::web::drew_fast();
    if (!show_cpu) shown = fast ? "fast" : "literal";
    if (!fast) {
        choose(Drawing::cpu, false);
        return;
    }
    if (timing > 0) {
        sum_webgl += (t1 - t0) + (t3 - t2);
        sum_cpu += t4 - t3;
    }
    if (++timing > TIMED_FRAMES) {
        choose(sum_webgl < sum_cpu ? Drawing::webgl : Drawing::cpu, true);
    }
}

void draw_frame() {
    if (!webgl_usable()) {
        fluid::advance_frame();
        draw_on_cpu(true);
        return;
    }
    if (forced != Forced::none) {
        draw_with_webgl();
        return;
    }
    // Other layers, another choice; none where the fast drawing failed its
    // check at this size.
    if (layers() != timed_layers) {
        if (timing < 0 && timings.webgl < 0.0) {
            timed_layers = layers();
        } else {
            start_timing();
        }
    }
    if (timing >= 0) {
        draw_timed();
    } else if (chosen == Drawing::webgl) {
        draw_with_webgl();
    } else {
        fluid::advance_frame();
        draw_on_cpu(true);
    }
}

void make_webgl_context();

EM_BOOL on_frame(double /*time*/, void* /*data*/) {
    if (ended) return EM_FALSE;
    if (frames_before_hold == 0) return EM_TRUE;
    if (frames_before_hold > 0) --frames_before_hold;
    // The first picture has been drawn and shown by now: the browser may
    // take its time over the WebGL2 context.
    if (webgl == Context::pending && frames > 0) make_webgl_context();
    follow_page_size();
    draw_frame();
    if (++frames == 1) {
        EM_ASM({
            if (Module.onFirstFrame) Module.onFirstFrame();
        });
    }
    return EM_TRUE;
}

// ---- Mouse, keys, touch -------------------------------------------------------

EM_BOOL on_mouse_down(int /*type*/, const EmscriptenMouseEvent* e, void* /*data*/) {
    if (ended || e->button > 2) return EM_FALSE;
    int x, y;
    window_position(e->clientX, e->clientY, &x, &y);
    buttons_down |= 1 << e->button;
    fluid::pointer_button(e->button, PRESSED, x, y);
    return EM_TRUE;
}

EM_BOOL on_mouse_up(int /*type*/, const EmscriptenMouseEvent* e, void* /*data*/) {
    if (ended || e->button > 2 || (buttons_down & (1 << e->button)) == 0) return EM_FALSE;
    int x, y;
    window_position(e->clientX, e->clientY, &x, &y);
    buttons_down &= ~(1 << e->button);
    fluid::pointer_button(e->button, RELEASED, x, y);
    return EM_TRUE;
}

EM_BOOL on_mouse_move(int /*type*/, const EmscriptenMouseEvent* e, void* /*data*/) {
    if (ended || buttons_down == 0) return EM_FALSE;
    int x, y;
    window_position(e->clientX, e->clientY, &x, &y);
    fluid::pointer_motion(x, y);
    return EM_TRUE;
}

// Keys by their DOM value, so that every keyboard layout types the letters
// it shows; with Control, Alt or Meta held they are the browser's.
EM_BOOL on_key_down(int /*type*/, const EmscriptenKeyboardEvent* e, void* /*data*/) {
    if (ended || e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
    if (std::strcmp(e->key, "Escape") == 0) {
        key(27);
        return EM_TRUE;
    }
    const unsigned char c = (unsigned char)e->key[0];
    if (c < 0x20 || c > 0x7e || e->key[1] != '\0') return EM_FALSE;
    key(c);
    return EM_TRUE;
}

// One finger acts as a button (the left one unless the touch menu chose
// another for this touch). The press waits for the finger's first move or
// its end, so that a second finger landing first (the gesture that opens the
// menu) leaves the fluid untouched.
const EmscriptenTouchPoint* find_touch(const EmscriptenTouchEvent* e, long id) {
    for (int k = 0; k < e->numTouches; ++k) {
        if (e->touches[k].identifier == id) return &e->touches[k];
    }
    return nullptr;
}

void press_pending() {
    if (!touch_pending) return;
    touch_pending = false;
    touch_acting = touch_button;
    touch_button = 0;
    fluid::pointer_button(touch_acting, PRESSED, touch_x, touch_y);
}

EM_BOOL on_touch_start(int /*type*/, const EmscriptenTouchEvent* e, void* /*data*/) {
    if (ended) return EM_FALSE;
    if (e->numTouches >= 2) {
        if (touch_pending) {
            touch_pending = false;
            touch_id = -1;
            EM_ASM({
                if (Module.openTouchMenu) Module.openTouchMenu();
            });
        }
        return EM_TRUE;
    }
    if (touch_id >= 0) return EM_TRUE;
    touch_id = e->touches[0].identifier;
    window_position(e->touches[0].clientX, e->touches[0].clientY, &touch_x, &touch_y);
    touch_pending = true;
    return EM_TRUE;
}

EM_BOOL on_touch_move(int /*type*/, const EmscriptenTouchEvent* e, void* /*data*/) {
    const EmscriptenTouchPoint* t = find_touch(e, touch_id);
    if (ended || t == nullptr || !t->isChanged) return EM_TRUE;
    press_pending();
    window_position(t->clientX, t->clientY, &touch_x, &touch_y);
    fluid::pointer_motion(touch_x, touch_y);
    return EM_TRUE;
}

EM_BOOL on_touch_end(int /*type*/, const EmscriptenTouchEvent* e, void* /*data*/) {
    const EmscriptenTouchPoint* t = find_touch(e, touch_id);
    if (ended || t == nullptr || !t->isChanged) return EM_TRUE;
    press_pending();
    window_position(t->clientX, t->clientY, &touch_x, &touch_y);
    fluid::pointer_button(touch_acting, RELEASED, touch_x, touch_y);
    touch_acting = -1;
    touch_id = -1;
    return EM_TRUE;
}

// ---- A lost WebGL context ----------------------------------------------------

// Its default prevented (the handler's true), so that the browser may give
// the context back.
EM_BOOL on_context_lost(int /*type*/, const void* /*reserved*/, void* /*data*/) {
    context_lost = true;
    return EM_TRUE;
}

// Everything the drawing made in the lost context is gone: it is made
// anew, at the window's size, and the fast drawing is checked again before
// its first frame. Where that fails the CPU goes on drawing.
EM_BOOL on_context_restored(int /*type*/, const void* /*reserved*/, void* /*data*/) {
    if (!context_lost || !fluid::web::init_drawing()) return EM_TRUE;
    context_lost = false;
    // The next frame follows the page's size anew, the drawing buffer's with
    // it, and chooses anew, before it draws.
    asked_w = asked_h = 0;
    return EM_TRUE;
}

bool page_has(const char* flag) {
    return EM_ASM_INT(
               { return new URLSearchParams(location.search).has(UTF8ToString($0)) ? 1 : 0; },
               flag) != 0;
}

// The WebGL2 context on the canvas: no alpha (the desktop window has none),
// no antialiasing (it would blend the lines' pixels; ?antialias asks for
// it, as some browsers force it, and the fast drawing's check must then
// refuse the buffer). Without one the CPU goes on drawing.
void make_webgl_context() {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.antialias = page_has("antialias") ? EM_TRUE : EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_FALSE;
    context = emscripten_webgl_create_context(CANVAS, &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS ||
        !fluid::web::init_drawing()) {
        webgl = Context::none;
        chosen = Drawing::cpu;
        EM_ASM({
            if (Module.noWebGL2) Module.noWebGL2();
        });
        return;
    }
    webgl = Context::ready;
    if (forced == Forced::literal) fluid::web::force_literal_drawing();
    if (forced != Forced::none) chosen = Drawing::webgl;
    emscripten_set_webglcontextlost_callback(CANVAS, nullptr, EM_FALSE, on_context_lost);
    emscripten_set_webglcontextrestored_callback(CANVAS, nullptr, EM_FALSE, on_context_restored);
    // The frame follows the page's size anew, now with the drawing buffer's.
    asked_w = asked_h = 0;
}

}  // namespace

// ---- What the page calls --------------------------------------------------------

extern "C" {

/// A key from the touch menu, as typed.
EMSCRIPTEN_KEEPALIVE void fluids_key(int k) {
    if (k >= 0 && k <= 255) key((unsigned char)k);
}

/// The button the next touch acts as (0, 1 or 2).
EMSCRIPTEN_KEEPALIVE void fluids_touch_button(int button) {
    if (button >= 0 && button <= 2) touch_button = button;
}

/// For the page's tests: draws n more frames, then holds (no frames drawn,
/// the canvas keeps showing the latest one; input is handled as always),
/// so that a picture is taken without waiting for a slow frame; n < 0
/// resumes.
EMSCRIPTEN_KEEPALIVE void fluids_hold_after(int n) {
    frames_before_hold = n < 0 ? -1 : n;
}

/// The state of the drawing, as JSON, for the page's tests and benchmark:
/// "drawing" is "cpu", "fast" or "literal" (what the latest frame showed);
/// "chosen" the drawing the page keeps at this size, "cpu" or "webgl", or
/// "pending" while it prepares WebGL or times the two; "timings" the
/// latest choice's size and a frame's milliseconds each way (null where
/// nothing was timed) and the number of choices so far; "checked",
/// "exact", "ways" (segments, outlines) and "check_ms" the fast drawing's
/// latest check.
EMSCRIPTEN_KEEPALIVE const char* fluids_status() {
    static char text[640];
    const bool gl = webgl == Context::ready;
    const fluid::web::DrawingCheck c =
        gl ? fluid::web::drawing_check() : fluid::web::DrawingCheck{};
    const bool settled = (!webgl_usable() && webgl == Context::none) ||
                         (webgl_usable() && timing < 0 && chosen != Drawing::none);
    const char* choice = !settled ? "pending" : chosen == Drawing::webgl ? "webgl" : "cpu";
    const char* forced_name[] = {"", "cpu", "webgl", "literal"};
    char cpu_ms[32] = "null", webgl_ms[32] = "null";
    if (timings.cpu >= 0.0) std::snprintf(cpu_ms, sizeof cpu_ms, "%.3f", timings.cpu);
    if (timings.webgl >= 0.0) std::snprintf(webgl_ms, sizeof webgl_ms, "%.3f", timings.webgl);
    std::snprintf(text, sizeof text,
                  "{\"frames\":%ld,\"width\":%d,\"height\":%d,\"drawing\":\"%s\",\"fast\":%s,"
                  "\"chosen\":\"%s\",\"forced\":\"%s\",\"webgl\":\"%s\","
                  "\"timings\":{\"width\":%d,\"height\":%d,\"cpu\":%s,\"webgl\":%s,\"count\":%ld},"
                  "\"checked\":[%d,%d],\"exact\":%s,\"ways\":[\"%s\",\"%s\"],\"check_ms\":%.3f,"
                  "\"ended\":%s,\"held\":%s}",
                  frames, fluid::window_width, fluid::window_height, shown,
                  std::strcmp(shown, "fast") == 0 ? "true" : "false", choice,
                  forced_name[(int)forced],
                  webgl == Context::none      ? "none"
                  : webgl == Context::pending ? "pending"
                  : context_lost              ? "lost"
                                              : "ready",
                  timings.width, timings.height, cpu_ms, webgl_ms, timings.count, c.width, c.height,
                  c.exact ? "true" : "false", fluid::line_way_name(c.segments),
                  fluid::line_way_name(c.outlines), c.milliseconds, ended ? "true" : "false",
                  frames_before_hold == 0 ? "true" : "false");
    return text;
}
}

int main() {
    // 1. Start from an empty fluid.
    fluid::clear_state();

    // 2. The drawing a query word forces. The WebGL2 context is made after
    //    the first frame (make_webgl_context), so that the first picture,
    //    drawn on the CPU, does not wait for it; ?cpu makes none.
    forced = page_has("cpu")       ? Forced::cpu
             : page_has("literal") ? Forced::literal
             : page_has("webgl")   ? Forced::webgl
                                   : Forced::none;
    if (forced == Forced::cpu) {
        webgl = Context::none;
        chosen = Drawing::cpu;
    }

    // 3. The window's size, before the first frame.
    follow_page_size();

    // 4. Input: presses on the canvas; releases and drags anywhere, as a
    //    window that holds the pointer gets them; keys anywhere on the page.
    emscripten_set_mousedown_callback(CANVAS, nullptr, EM_FALSE, on_mouse_down);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, on_mouse_up);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE,
                                      on_mouse_move);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, on_key_down);
    emscripten_set_touchstart_callback(CANVAS, nullptr, EM_FALSE, on_touch_start);
    emscripten_set_touchmove_callback(CANVAS, nullptr, EM_FALSE, on_touch_move);
    emscripten_set_touchend_callback(CANVAS, nullptr, EM_FALSE, on_touch_end);
    emscripten_set_touchcancel_callback(CANVAS, nullptr, EM_FALSE, on_touch_end);

    // 5. A frame on every animation frame, until Escape.
    emscripten_request_animation_frame_loop(on_frame, nullptr);
    return 0;
}
