// fast_draw.cpp - all four layers in a handful of primitives a frame, with
// the pixels of the per-cell sequence, on the drivers where a check at
// each window size proves it.
//
// The per-cell sequence paints every cell's quads, then its velocity segment,
// then its grid outline, cell after cell, so a pixel shows the latest
// primitive that covers it. Here each kind of primitive is drawn on its own,
// in one call, and one pass over the window picks the latest per pixel:
//
//   - the cell colours form a 126 x 126 float image (a level and its
//     channel, none where no quad is drawn); a quad covers exactly the
//     pixels of its cell;
//   - the velocity segments are drawn in one GL_LINES call, in the order of
//     their cells, each coloured with its cell's number, so that every pixel
//     of the image ends up with the number of the latest segment over it;
//   - the grid outlines likewise, in one call of line-mode quads with the
//     per-cell quads' corners.
//
// A number is written as one digit a colour channel, each digit as wide as
// the channel the window's buffer reports (at most 8 bits), with dithering
// off. Each image is read only by the pixel it belongs to.
//
// Where a line image is drawn is the driver's affair: how a line is
// rasterised depends on the driver and on the orientation of the buffer it
// goes to, so the same lines may cover other pixels in a framebuffer of the
// program's own than in the window (on Mesa's llvmpipe they do at some
// sizes, most of all along the window's edges). So each image has its way,
// chosen at every window size by the check, the first of these that draws
// it with exactly the per-cell lines' pixels:
//
//   1. in a framebuffer object of the window's size, as drawn;
//   2. the same, upside down (clip y negated, rows read in reverse);
//   3. the same with the clip origin at the top (glClipControl), where the
//      GL has it;
//   4. in the window's back buffer, where the per-cell lines go, copied to a
//      texture.
//
// A framebuffer owns all its pixels, so an outline image drawn there, which
// depends on the window's size alone, is kept until the size changes. A copy
// of the back buffer holds undefined values where the window does not own
// its pixels (covered by another window, off the screen), so a copied
// outline image is kept only if it was taken while the window showed all
// its pixels, and is taken every frame until then (always, where GLUT cannot
// tell, as on Windows). The segment image changes every frame and is drawn
// every frame.
//
// In the last pass a cell's quad has order 4n+1, its segment 4n+2 and its
// outline 4n+3 (n counts cells from the top row, left to right); the
// highest order covering a pixel gives its colour. Cell colours reach the
// framebuffer as float fragment colours, rounded and dithered to the
// buffer's bits as the per-cell quads' glColor3f colours are.
//
// None of that is taken on trust. What a driver reports about its buffer
// and how it converts colours differ between drivers (a buffer with fewer
// bits than reported, colour conversion by truncation, antialiasing forced
// on without a sample buffer to show for it, sRGB conversion), so at every
// window size, before the first frame there, a check draws with the fast
// means and with the per-cell ones and reads both back at the buffer's full
// depth over the whole window (check_at_this_size). The fast drawing is used
// only where everything came back as intended: the cell colours alone for
// the obstacle and density layers, the numbers and an exact way for an
// image as well for the velocity and grid layers. The check never reaches
// the front buffer: it runs inside a frame, which then clears the back
// buffer and draws itself.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fast_shaders.hpp"
#include "fluid.hpp"
#include "viewer.hpp"

namespace fluid {

bool fast_drawing = false;

namespace {

// ---- Entry points beyond OpenGL 1.1, looked up at start-up ----------------

PFNGLACTIVETEXTUREPROC active_texture;
PFNGLCREATESHADERPROC create_shader;
PFNGLSHADERSOURCEPROC shader_source;
PFNGLCOMPILESHADERPROC compile_shader;
PFNGLGETSHADERIVPROC get_shader_iv;
PFNGLDELETESHADERPROC delete_shader;
PFNGLCREATEPROGRAMPROC create_program;
PFNGLATTACHSHADERPROC attach_shader;
PFNGLLINKPROGRAMPROC link_program;
PFNGLGETPROGRAMIVPROC get_program_iv;
PFNGLUSEPROGRAMPROC use_program;
PFNGLGETUNIFORMLOCATIONPROC get_uniform_location;
PFNGLUNIFORM1IPROC uniform_1i;
PFNGLUNIFORM1FPROC uniform_1f;
PFNGLUNIFORM3IPROC uniform_3i;
PFNGLUNIFORM2IPROC uniform_2i;
PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d;
PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
// Where the GL has it (4.5, or the extension), else null.
PFNGLCLIPCONTROLPROC clip_control;

template <class F>
bool look_up(F& f, const char* name) {
    f = reinterpret_cast<F>(glutGetProcAddress(name));
    return f != nullptr;
}

bool look_up_all() {
    return look_up(active_texture, "glActiveTexture") && look_up(create_shader, "glCreateShader") &&
           look_up(shader_source, "glShaderSource") && look_up(compile_shader, "glCompileShader") &&
           look_up(get_shader_iv, "glGetShaderiv") && look_up(delete_shader, "glDeleteShader") &&
           look_up(create_program, "glCreateProgram") && look_up(attach_shader, "glAttachShader") &&
           look_up(link_program, "glLinkProgram") && look_up(get_program_iv, "glGetProgramiv") &&
           look_up(use_program, "glUseProgram") &&
           look_up(get_uniform_location, "glGetUniformLocation") &&
           look_up(uniform_1i, "glUniform1i") && look_up(uniform_1f, "glUniform1f") &&
           look_up(uniform_3i, "glUniform3i") && look_up(uniform_2i, "glUniform2i") &&
           look_up(gen_framebuffers, "glGenFramebuffers") &&
           look_up(bind_framebuffer, "glBindFramebuffer") &&
           look_up(framebuffer_texture_2d, "glFramebufferTexture2D") &&
           look_up(check_framebuffer_status, "glCheckFramebufferStatus");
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

// Turns off the sRGB conversion of colours written to the framebuffer
// where the GL has the switch: a platform that leaves it on would bend
// every colour and every number. The per-cell drawing gets the same
// framebuffer.
void framebuffer_srgb_off(int version) {
    if (version >= 30 || has_extension("framebuffer_sRGB")) glDisable(GL_FRAMEBUFFER_SRGB);
}

// ---- Shaders ----------------------------------------------------------------

// The vertices come in window pixels (the projection is one unit a pixel,
// the modelview the identity); the last pass reads their position in cells.
const char* const vertex_source =
    "#version 130\n"
    "uniform float cell_scale;\n"
    "out vec2 cell_position;\n"
    "void main() {\n"
    "    gl_Position = ftransform();\n"
    "    cell_position = gl_Vertex.xy * cell_scale;\n"
    "}\n";

// The last pass and the check's reading of copied images (fast_shaders.hpp).
const char* const last_pass_images[4] = FLUIDS_LAST_PASS_IMAGES;

// ---- State --------------------------------------------------------------

GLuint programs[4] = {};  // the last pass, by index segments + 2 * outlines
GLuint check_program = 0;
GLint width_at = -1, base_at = -1, count_at = -1;
GLuint cells_texture = 0;
GLint max_texture_size = 0;
FastDrawingCheck check;  // the latest, at the current window size or before

constexpr int CELLS = GRID_INNER * GRID_INNER;
float texels[CELLS * 2];                        // row i-1, column j-1
float segment_vertices[CELLS * 2 * 2];          // clip x, y of both ends
unsigned char segment_colours[CELLS * 2 * 3];   // the cell's number
float outline_vertices[CELLS * 4 * 2];          // window x, y of 4 corners
unsigned char outline_colours[CELLS * 4 * 3];   // the cell's number
int outlines_width = -1, outlines_height = -1;  // the size they are for
std::vector<float> flipped_vertices;            // upside down, for the way that needs it
bool window_fully_visible = false;              // as the window system last said

// A number image of the window's size and where it is drawn.
struct LineImage {
    GLuint framebuffer = 0;  // with `drawn` attached, where the GL has framebuffers
    GLuint drawn = 0;        // RGBA8, drawn in through the framebuffer
    GLuint copied = 0;       // the copy format, copied from the back buffer
    LineWay way = LineWay::none;
    // The texture holds this size's image at every pixel (outlines only).
    bool kept = false;

    GLuint texture() const { return way == LineWay::back_buffer ? copied : drawn; }
    // Whether the image's rows run from the window's top down.
    bool flipped() const {
        return way == LineWay::framebuffer_flipped || way == LineWay::framebuffer_clip_top;
    }
};
LineImage segment_image;
LineImage outline_image;

// Bits of each colour channel as the buffer reports them, and the bits of
// each channel that carry a digit of a number: at most the 8 of a colour
// byte.
int buffer_bits[3];
int digit_bits[3];
// The colour bytes of each number 0..CELLS.
unsigned char number_rgb[CELLS + 1][3];

// Whether the back buffer can hold the numbers, one sample a pixel; reads
// its channels' bits. The numbers run up to 126 * 126 = 15876 and need 14
// bits: 5-6-5, 8-8-8 and 10-10-10 buffers have them. A channel too narrow
// for a digit, or one the 16-bit colours cannot address, is refused before
// any level is computed from it. A multisampled buffer would blend the
// numbers of primitives that share a pixel.
bool buffer_holds_numbers() {
    const GLenum names[3] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS};
    for (int k = 0; k < 3; ++k) {
        GLint bits = 0;
        glGetIntegerv(names[k], &bits);
        buffer_bits[k] = bits;
    }
    GLint sample_buffers = 1;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sample_buffers);
    return number_digits(buffer_bits, digit_bits) && sample_buffers == 0;
}

// Each number's colour.
void encode_numbers() {
    for (int n = 0; n <= CELLS; ++n) number_colour(n, digit_bits, number_rgb[n]);
}

// The format of the window-sized copies: at least the buffer's bits in
// every channel, so that a copy converts no level (a 10-bit level copied
// to 8 bits would pass a second conversion, which may truncate). A
// framebuffer's image is RGBA8: a digit has at most 8 bits, and its byte is
// stored as it is.
GLint copy_format() {
    const int widest = std::max({buffer_bits[0], buffer_bits[1], buffer_bits[2]});
    return widest <= 8 ? GL_RGBA8 : widest <= 10 ? GL_RGB10_A2 : GL_RGBA16;
}

GLuint new_texture(GLint format, int w, int h, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format == GL_RG32F ? GL_RG : GL_RGBA, type,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Copies the back buffer's lowest `rows` rows (all by default) into a
// window-sized texture, made when missing.
void copy_back_buffer(GLuint& texture, int rows = -1) {
    if (texture == 0)
        texture = new_texture(copy_format(), window_width, window_height, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, window_width,
                        rows < 0 ? window_height : std::min(rows, window_height));
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Gives an image's framebuffer an RGBA8 texture of the window's size;
// whether the GL can draw in it.
bool attach_framebuffer(LineImage& image) {
    if (image.framebuffer == 0) return false;
    if (image.drawn == 0) {
        image.drawn = new_texture(GL_RGBA8, window_width, window_height, GL_UNSIGNED_BYTE);
    }
    bind_framebuffer(GL_FRAMEBUFFER, image.framebuffer);
    framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.drawn, 0);
    const bool complete = check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    bind_framebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

// Releases an image's window-sized textures.
void release(LineImage& image) {
    glDeleteTextures(1, &image.drawn);
    glDeleteTextures(1, &image.copied);
    image.drawn = image.copied = 0;
    image.way = LineWay::none;
    image.kept = false;
}

// The texel of cell (i, j)'s quad colour.
void set_texel(int i, int j, QuadColour q) {
    cell_texel(q, &texels[2 * ((i - 1) * GRID_INNER + (j - 1))]);
}

// The colours of the quads the cells show.
void fill_texels() {
    for (int i = 1; i <= GRID_INNER; ++i) {
        for (int j = 1; j <= GRID_INNER; ++j) set_texel(i, j, shown_quad(cell_index(i, j)));
    }
}

// ---- Drawing numbers ----------------------------------------------------

// The clip coordinates the per-cell transform (projection p times the
// translation to the centre (px, py)) gives the point `e` relative to the
// centre: clip x is fl(fl(e.x * P0) + fl(fl(P0 * px) + P12)) in float, y
// likewise with P5, P13 and py, and the centre itself maps to the second
// term alone. Float arithmetic on purpose: it is the transform's own.
void segment_clip(const float p[16], float px, float py, SegmentEnd e, float out[4]) {
    const float ox = p[0] * px + p[12];
    const float oy = p[5] * py + p[13];
    out[0] = ox;
    out[1] = oy;
    out[2] = e.x * p[0] + ox;
    out[3] = e.y * p[5] + oy;
}

// Appends the segment from (px, py) to `e` in the colour of number n; a
// segment with a non-finite end is left out, as its clip coordinates are
// not numbers and the per-cell one produces no fragment (the check makes
// sure of that).
void add_segment(int& count, const float p[16], float px, float py, SegmentEnd e, int n) {
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
    segment_clip(p, px, py, e, &segment_vertices[4 * count]);
    unsigned char* rgb = &segment_colours[6 * count];
    std::memcpy(rgb, number_rgb[n], sizeof number_rgb[n]);
    std::memcpy(rgb + 3, number_rgb[n], sizeof number_rgb[n]);
    ++count;
}

// Draws `count` primitives of `mode` from the vertex and colour byte
// arrays, each in its flat colour, undithered, so that every digit is
// stored as it was written. Quads as outlines, whichever way they face
// (upside down they face away).
void draw_numbers(GLenum mode, const float* vertices, const unsigned char* colours, int count) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, colours);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
    glShadeModel(GL_FLAT);
    glDisable(GL_DITHER);
    if (mode == GL_QUADS) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDrawArrays(mode, 0, count);
    glPopAttrib();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// draw_numbers with vertices in clip coordinates: through identity
// matrices, which leave them as they are; upside down (clip y negated, which
// is exact) when asked.
void draw_clip_numbers(GLenum mode, const float* vertices, const unsigned char* colours, int count,
                       bool upside_down) {
    if (count == 0) return;
    if (upside_down) {
        flipped_vertices.assign(vertices, vertices + 2 * count);
        for (size_t k = 1; k < flipped_vertices.size(); k += 2) {
            flipped_vertices[k] = -flipped_vertices[k];
        }
        vertices = flipped_vertices.data();
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    draw_numbers(mode, vertices, colours, count);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Draws an image of lines in its place for `way`, cleared first:
// draw(upside_down) draws its numbers in clip coordinates.
template <class Draw>
void draw_image(LineImage& image, LineWay way, Draw draw) {
    if (way == LineWay::back_buffer) {
        glClear(GL_COLOR_BUFFER_BIT);
        draw(false);
        copy_back_buffer(image.copied);
        return;
    }
    bind_framebuffer(GL_FRAMEBUFFER, image.framebuffer);
    const bool top = way == LineWay::framebuffer_clip_top;
    if (top) clip_control(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(way == LineWay::framebuffer_flipped);
    if (top) clip_control(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    bind_framebuffer(GL_FRAMEBUFFER, 0);
}

// Every velocity segment in the cells' order, coloured with their numbers;
// returns how many have both ends finite.
int build_segments() {
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    int count = 0;
    for (int i = GRID_INNER; i >= 1; --i) {
        const float py = cell_centre(i);
        for (int j = 1; j <= GRID_INNER; ++j) {
            add_segment(count, p, cell_centre(j), py, segment_end(cell_index(i, j)),
                        number_of(i, j));
        }
    }
    return count;
}

// The outline quads of the current size, in the cells' order, each with the
// corners of the cell quad in its display list's order, in clip
// coordinates as the per-cell transform computes them (segment_clip).
void build_outlines() {
    if (outlines_width == window_width && outlines_height == window_height) return;
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    float corner_x[4], corner_y[4];
    cell_quad_corners(corner_x, corner_y);
    int q = 0;
    for (int i = GRID_INNER; i >= 1; --i) {
        const float py = cell_centre(i);
        for (int j = 1; j <= GRID_INNER; ++j, ++q) {
            const float px = cell_centre(j);
            for (int k = 0; k < 4; ++k) {
                float clip[4];
                segment_clip(p, px, py, {corner_x[k], corner_y[k]}, clip);
                outline_vertices[8 * q + 2 * k] = clip[2];
                outline_vertices[8 * q + 2 * k + 1] = clip[3];
                std::memcpy(&outline_colours[12 * q + 3 * k], number_rgb[number_of(i, j)],
                            sizeof number_rgb[0]);
            }
        }
    }
    outlines_width = window_width;
    outlines_height = window_height;
}

// Draws the outline image for `way`.
void draw_outlines(LineWay way) {
    build_outlines();
    draw_image(outline_image, way, [](bool upside_down) {
        draw_clip_numbers(GL_QUADS, outline_vertices, outline_colours, 4 * CELLS, upside_down);
    });
}

// ---- The last pass ------------------------------------------------------

// Brings the cell image in `texels` up to date in texture unit 0.
void upload_cells() {
    active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, cells_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GRID_INNER, GRID_INNER, GL_RG, GL_FLOAT, texels);
}

void window_quad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

// The last pass with the cell image in `texels`: over the whole window with
// the velocity or grid images, else over the grid's square alone (the
// per-cell quads tile it; elsewhere the cleared black stays).
void composite(bool segments, bool outlines) {
    upload_cells();
    active_texture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, segments ? segment_image.texture() : 0);
    active_texture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, outlines ? outline_image.texture() : 0);
    const int k = last_pass_program(segments, outlines);
    use_program(programs[k]);
    if (segments || outlines) {
        window_quad(0.0f, 0.0f, (float)window_width, (float)window_height);
    } else {
        const float lo = cell_px;
        const float hi = (float)(127.0 * (double)cell_px);
        window_quad(lo, lo, hi, hi);
    }
    use_program(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    active_texture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- The check ----------------------------------------------------------

// A rectangle of the window, clipped to it.
struct Rect {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Rect clipped(int x0, int y0, int x1, int y1) {
    return {std::max(x0, 0), std::max(y0, 0), std::min(x1, window_width),
            std::min(y1, window_height)};
}

// The pixels in r of the back buffer, or of the framebuffer object that is
// bound, four channels of type T (RGBA: the layout drivers read back
// fastest).
template <class T>
std::vector<T> read_back(Rect r, GLenum type, bool back_buffer = true) {
    std::vector<T> rgba((size_t)(r.x1 - r.x0) * (size_t)(r.y1 - r.y0) * 4);
    if (back_buffer) glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_RGBA, type, rgba.data());
    return rgba;
}

// The back buffer's colour channels in r at the buffer's full depth: bytes
// where no channel has more than 8 bits, 16-bit values otherwise.
std::vector<unsigned short> read_full_depth(Rect r) {
    if (std::max({buffer_bits[0], buffer_bits[1], buffer_bits[2]}) > 8) {
        return read_back<unsigned short>(r, GL_UNSIGNED_SHORT);
    }
    const auto bytes = read_back<unsigned char>(r, GL_UNSIGNED_BYTE);
    return std::vector<unsigned short>(bytes.begin(), bytes.end());
}

// The check program over r, reading the image in `texture`; what it wrote,
// 8 bits a channel.
std::vector<unsigned char> run_check_program(GLuint texture, Rect r) {
    active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    use_program(check_program);
    window_quad((float)r.x0, (float)r.y0, (float)r.x1, (float)r.y1);
    use_program(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return read_back<unsigned char>(r, GL_UNSIGNED_BYTE);
}

// The levels the cell colours are checked with, one a cell: every band's
// channel, the ends and beyond, no quad, and levels at and around the
// places where a buffer of `bits` bits rounds from one level to the next
// (where rounding and truncation part), between a spread of levels whose
// fractions of a level cover the whole step.
QuadColour test_colour(int k, int bits) {
    const int channel = k % 3;
    const double top = (double)((1L << bits) - 1);
    // The level below the rounding place tried, spread over the channel.
    const long q = ((long)k * 37 + k / 8) % (long)top;
    switch (k % 8) {
        case 0:
            return {channel, (float)(0.6180339887498949 * k - std::floor(0.6180339887498949 * k))};
        case 1:
            return {channel, (float)((q + 0.5) / top)};
        case 2:
            return {channel, std::nextafter((float)((q + 0.5) / top), 0.0f)};
        case 3:
            return {channel, std::nextafter((float)((q + 0.5) / top), 2.0f)};
        case 4:
            return {channel, (float)((q) / top)};
        case 5:
            return k % 3 == 0 ? QuadColour{} : QuadColour{channel, k % 2 == 0 ? 1.0f : 7.0f};
        case 6:
            return {channel, (float)((q + 1.0) / top - 1e-7)};
        default:
            return {channel, k % 5 == 0 ? 0.0f : (float)std::sqrt(k / 630.0)};
    }
}

// The cell colours: per-cell quads against the last pass's float texels,
// over the bottom and the top rows of cells (the largest positions, where
// the last pass's position in cells is least precise), compared over the
// whole window at the buffer's full depth.
bool check_cell_colours() {
    const Rect all = clipped(0, 0, window_width, window_height);
    std::fill(std::begin(texels), std::end(texels), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i : {1, GRID_INNER}) {
        for (int j = 1; j <= GRID_INNER; ++j) {
            const int k = (i == 1 ? 0 : GRID_INNER) + j - 1;
            const QuadColour q = test_colour(k, buffer_bits[k % 3]);
            set_texel(i, j, q);
            draw_quad(q, cell_centre(j), cell_centre(i));
        }
    }
    const auto per_cell = read_full_depth(all);
    glClear(GL_COLOR_BUFFER_BIT);
    composite(false, false);
    return read_full_depth(all) == per_cell;
}

// Every number, written as an image of lines is written (decoys first,
// then the numbers over them, so that the latest must win) in the back
// buffer and copied, or drawn in a framebuffer, and read back through the
// last pass's reading, pixel by pixel.
bool check_numbers(bool framebuffer) {
    const int w = window_width;
    const long pixels = (long)w * window_height;
    if ((CELLS + pixels - 1) / pixels > 64) return false;  // a sliver of a window
    std::vector<float> vertices;
    std::vector<unsigned char> colours;
    use_program(check_program);
    uniform_1i(width_at, w);
    use_program(0);
    for (int base = 0; base < CELLS; base += (int)pixels) {
        const int count = (int)std::min<long>(CELLS - base, pixels);
        vertices.clear();
        colours.clear();
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < count; ++k) {
                const int n = base + k + 1;
                const int decoy = (int)(((long)n * 7919 + 5) % CELLS) + 1;
                vertices.push_back((float)(k % w) + 0.5f);
                vertices.push_back((float)(k / w) + 0.5f);
                const unsigned char* rgb = number_rgb[pass == 1 ? n : decoy != n ? decoy : 0];
                colours.insert(colours.end(), rgb, rgb + 3);
            }
        }
        const int rows = (count + w - 1) / w;
        if (framebuffer) bind_framebuffer(GL_FRAMEBUFFER, segment_image.framebuffer);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_numbers(GL_POINTS, vertices.data(), colours.data(), 2 * count);
        if (framebuffer) {
            bind_framebuffer(GL_FRAMEBUFFER, 0);
        } else {
            copy_back_buffer(segment_image.copied, rows);
        }
        use_program(check_program);
        uniform_1i(base_at, base);
        uniform_1i(count_at, count);
        use_program(0);
        const auto ok = run_check_program(framebuffer ? segment_image.drawn : segment_image.copied,
                                          clipped(0, 0, w, rows));
        for (size_t k = 0; k < ok.size(); k += 4) {
            if (ok[k] != 255) return false;
        }
    }
    return true;
}

// The number at every pixel of the window (row by row from the bottom) of
// what was last drawn in the back buffer, or in the image's framebuffer for
// `way`.
std::vector<int> numbers_drawn(const LineImage& image, LineWay way) {
    const Rect all = clipped(0, 0, window_width, window_height);
    const int w = window_width, h = window_height;
    std::vector<int> numbers((size_t)w * (size_t)h);
    if (way == LineWay::back_buffer &&
        std::max({buffer_bits[0], buffer_bits[1], buffer_bits[2]}) > 8) {
        const auto rgba = read_back<unsigned short>(all, GL_UNSIGNED_SHORT);
        for (size_t p = 0; p < numbers.size(); ++p) {
            const unsigned v[3] = {rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]};
            numbers[p] = number_in(v, 65535, digit_bits);
        }
        return numbers;
    }
    const bool back = way == LineWay::back_buffer;
    if (!back) bind_framebuffer(GL_FRAMEBUFFER, image.framebuffer);
    const auto rgba = read_back<unsigned char>(all, GL_UNSIGNED_BYTE, back);
    if (!back) bind_framebuffer(GL_FRAMEBUFFER, 0);
    numbers_in_bytes(rgba.data(), numbers.size(), digit_bits, numbers.data());
    // An image upside down, rows in reverse.
    if (way == LineWay::framebuffer_flipped || way == LineWay::framebuffer_clip_top) {
        for (int y = 0; y < h / 2; ++y) {
            std::swap_ranges(numbers.begin() + (long)y * w, numbers.begin() + (long)(y + 1) * w,
                             numbers.begin() + (long)(h - 1 - y) * w);
        }
    }
    return numbers;
}

// The cells whose outlines the check draws by the per-cell means: those of
// the grid's edge rows and columns, those near the window's edges (where a
// line may lie on the window's border and framebuffers and windows part),
// and a sparse spread of the rest; as quad indices in the drawing order
// (the index of cell (i, j) is number_of(i, j) - 1).
std::vector<int> per_cell_check_cells() {
    const int px = (int)cell_px;
    auto close_to = [px](int lo, int edge) { return std::abs(lo - edge) <= 2 * px; };
    std::vector<int> cells;
    for (int q = 0; q < CELLS; ++q) {
        const int i = GRID_INNER - q / GRID_INNER;
        const int j = q % GRID_INNER + 1;
        const int x = j * px, y = i * px;  // the lower-left corner
        const bool grid_edge = i <= 2 || i >= GRID_INNER - 1 || j <= 2 || j >= GRID_INNER - 1;
        const bool window_edge = close_to(x, window_width) || close_to(x + px, window_width) ||
                                 close_to(y, window_height) || close_to(y + px, window_height);
        if (grid_edge || window_edge || q % 61 == 0) cells.push_back(q);
    }
    return cells;
}

// The per-cell outlines of the given cells, each in its number's colour, or
// all in the current one.
void draw_per_cell_outlines(const std::vector<int>& cells, bool numbered = true) {
    glPushAttrib(GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT, GL_LINE);
    for (const int q : cells) {
        if (numbered) glColor3ubv(number_rgb[q + 1]);
        glPushMatrix();
        glTranslatef(cell_centre(q % GRID_INNER + 1), cell_centre(GRID_INNER - q / GRID_INNER),
                     0.0f);
        glCallList(cell_quad);
        glPopMatrix();
    }
    glPopAttrib();
}

// The check's first `count` segments drawn by the per-cell means, in their
// numbers' colours, or all in the current one.
void draw_per_cell_check_segments(int count, bool numbered = true) {
    for (int k = 0; k < count; ++k) {
        const CheckSegment s = check_segment(k);
        if (numbered) glColor3ubv(number_rgb[k + 1]);
        draw_segment_at(s.end, cell_centre(s.j), cell_centre(s.i));
    }
}

// The check's segments drawn by the per-cell means: a few of the first, of
// every kind, as the per-cell lines cost several microseconds each; all of
// them, one a cell, are drawn by the fast means only.
constexpr int PER_CELL_CHECK_SEGMENTS = 800;

// Whether lines leave no blend of colours behind in the back buffer, as
// with several samples a pixel (forced on by some drivers without a sample
// buffer to show for it): a triangle, the per-cell outlines of the given
// cells and the first of the check's segments, drawn white over black, must
// leave every channel fully on or fully off. (The images of lines are compared with the per-cell
// lines drawn in the same buffer, where a blend would pass unseen.)
bool lines_unblended(const std::vector<int>& cells) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3ub(255, 255, 255);
    // A triangle with slanted edges, which several samples a pixel blend
    // where lines may not be.
    const float w = (float)window_width, h = (float)window_height;
    glBegin(GL_TRIANGLES);
    glVertex2f(0.1f * w, 0.13f * h);
    glVertex2f(0.37f * w, 0.21f * h);
    glVertex2f(0.23f * w, 0.43f * h);
    glEnd();
    draw_per_cell_check_segments(PER_CELL_CHECK_SEGMENTS, false);
    draw_per_cell_outlines(cells, false);
    // Read through a copy, as the images are: a driver may read back one
    // sample of each pixel and resolve them all in a copy.
    copy_back_buffer(segment_image.copied);
    std::vector<unsigned short> pixels((size_t)window_width * (size_t)window_height * 4);
    glBindTexture(GL_TEXTURE_2D, segment_image.copied);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (size_t k = 0; k < pixels.size(); k += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (pixels[k + c] != 0 && pixels[k + c] != 65535) return false;
        }
    }
    return true;
}

// The outline image of the given cells only, for `way`.
void draw_outlines_of(const std::vector<int>& cells, LineWay way) {
    build_outlines();
    std::vector<float> vertices;
    std::vector<unsigned char> colours;
    for (const int q : cells) {
        vertices.insert(vertices.end(), &outline_vertices[8 * q], &outline_vertices[8 * q + 8]);
        colours.insert(colours.end(), &outline_colours[12 * q], &outline_colours[12 * q + 12]);
    }
    draw_image(outline_image, way, [&](bool upside_down) {
        draw_clip_numbers(GL_QUADS, vertices.data(), colours.data(), (int)vertices.size() / 2,
                          upside_down);
    });
}

// The check's first `count` segments as the frames draw the velocity
// layer's, for `way`.
void draw_check_segments(int count, LineWay way) {
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    int drawn = 0;
    for (int k = 0; k < count; ++k) {
        const CheckSegment s = check_segment(k);
        add_segment(drawn, p, cell_centre(s.j), cell_centre(s.i), s.end, k + 1);
    }
    draw_image(segment_image, way, [drawn](bool upside_down) {
        draw_clip_numbers(GL_LINES, segment_vertices, segment_colours, 2 * drawn, upside_down);
    });
}

// The numbers the per-cell means leave in the back buffer when
// draw_per_cell(whole) draws their lines in the numbers' colours.
template <class PerCell>
std::vector<int> per_cell_numbers(LineImage& image, PerCell draw_per_cell, bool whole) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT);
    glShadeModel(GL_FLAT);
    glDisable(GL_DITHER);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_per_cell(whole);
    glPopAttrib();
    return numbers_drawn(image, LineWay::back_buffer);
}

// How an image of lines is drawn at this size. The per-cell lines cost
// several microseconds each, so the per-cell means draw a part of the
// image's lines only (draw_per_cell(false); fast(way, false) draws the same
// part by the fast means), where lines and drivers part most: the back
// buffer with the frames' vertices must give their pixels. Then the first
// framebuffer way whose image of all the lines (fast(way, true)) has the
// back buffer's pixels is taken, else the back buffer itself. Where the back
// buffer differs, a framebuffer way is taken only with the pixels of all the
// per-cell lines (draw_per_cell(true)); else none.
template <class PerCell, class Fast>
LineWay first_exact_way(LineImage& image, bool framebuffers, PerCell draw_per_cell, Fast fast) {
    const LineWay framebuffer_ways[] = {LineWay::framebuffer, LineWay::framebuffer_flipped,
                                        LineWay::framebuffer_clip_top};
    auto usable = [&](LineWay way) {
        return framebuffers && (way != LineWay::framebuffer_clip_top || clip_control != nullptr);
    };
    const std::vector<int> part = per_cell_numbers(image, draw_per_cell, false);
    fast(LineWay::back_buffer, false);
    if (numbers_drawn(image, LineWay::back_buffer) == part) {
        // The whole image last in the back buffer's copy, where a frame
        // finds it when no framebuffer draws it exactly.
        fast(LineWay::back_buffer, true);
        const std::vector<int> whole = numbers_drawn(image, LineWay::back_buffer);
        for (const LineWay way : framebuffer_ways) {
            if (!usable(way)) continue;
            fast(way, true);
            if (numbers_drawn(image, way) == whole) return way;
        }
        return LineWay::back_buffer;
    }
    if (!framebuffers) return LineWay::none;
    const std::vector<int> whole = per_cell_numbers(image, draw_per_cell, true);
    for (const LineWay way : framebuffer_ways) {
        if (!usable(way)) continue;
        fast(way, true);
        if (numbers_drawn(image, way) == whole) return way;
    }
    return LineWay::none;
}

// Whether the back buffer already has the window's size: a driver may
// resize it only at the first swap after the window's own resize, and a
// check in a buffer smaller than the window would miss pixels.
bool buffer_has_window_size() {
    unsigned char rgb[3] = {0, 0, 0};
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(window_width - 1, window_height - 1, 1, 1);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    glReadBuffer(GL_BACK);
    glReadPixels(window_width - 1, window_height - 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
}

FastDrawingCheck check_at_this_size() {
    const auto start = std::chrono::steady_clock::now();
    FastDrawingCheck result;
    result.width = window_width;
    result.height = window_height;
    result.fully_visible = window_fully_visible;
    while (glGetError() != GL_NO_ERROR) {
    }
    glPushAttrib(GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    result.cells = check_cell_colours();
    const std::vector<int> part = per_cell_check_cells();
    result.numbers = result.cells && lines_unblended(part) && check_numbers(false);
    if (result.numbers) {
        const bool framebuffers = attach_framebuffer(segment_image) &&
                                  attach_framebuffer(outline_image) && check_numbers(true);
        segment_image.way = first_exact_way(
            segment_image, framebuffers,
            [](bool whole) {
                draw_per_cell_check_segments(whole ? CHECK_SEGMENTS : PER_CELL_CHECK_SEGMENTS);
            },
            [](LineWay way, bool whole) {
                draw_check_segments(whole ? CHECK_SEGMENTS : PER_CELL_CHECK_SEGMENTS, way);
            });
        std::vector<int> all(CELLS);
        for (int q = 0; q < CELLS; ++q) all[q] = q;
        outline_image.way = first_exact_way(
            outline_image, framebuffers,
            [&](bool whole) { draw_per_cell_outlines(whole ? all : part); },
            [&](LineWay way, bool whole) {
                if (whole) {
                    draw_outlines(way);
                } else {
                    draw_outlines_of(part, way);
                }
            });
        // The outline image of this size is now in its texture; one copied
        // from the back buffer holds it only where the window owned its
        // pixels.
        outline_image.kept = outline_image.way != LineWay::none &&
                             (outline_image.way != LineWay::back_buffer || window_fully_visible);
    }
    result.segments = segment_image.way;
    result.outlines = outline_image.way;
    glPopClientAttrib();
    glPopAttrib();
    if (glGetError() != GL_NO_ERROR) {
        result.cells = result.numbers = false;
        result.segments = result.outlines = segment_image.way = outline_image.way = LineWay::none;
        outline_image.kept = false;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    result.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// ---- Set-up -------------------------------------------------------------

// A compiled shader of the source in parts, or 0.
GLuint compile(GLenum kind, std::initializer_list<const char*> parts) {
    const GLuint s = create_shader(kind);
    shader_source(s, (GLsizei)parts.size(), parts.begin(), nullptr);
    compile_shader(s);
    GLint ok = GL_FALSE;
    get_shader_iv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        delete_shader(s);
        return 0;
    }
    return s;
}

// A linked program of the vertex source and the fragment source in parts,
// or 0.
GLuint link(const char* vertex, std::initializer_list<const char*> fragment) {
    const GLuint vs = compile(GL_VERTEX_SHADER, {vertex});
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint p = 0;
    if (vs != 0 && fs != 0) {
        p = create_program();
        attach_shader(p, vs);
        attach_shader(p, fs);
        link_program(p);
    }
    if (vs != 0) delete_shader(vs);
    if (fs != 0) delete_shader(fs);
    GLint ok = GL_FALSE;
    if (p != 0) get_program_iv(p, GL_LINK_STATUS, &ok);
    return ok == GL_TRUE ? p : 0;
}

// The digits' top values, for the programs that read numbers.
bool set_levels(GLuint p) {
    use_program(p);
    const GLint at = get_uniform_location(p, "levels");
    uniform_3i(at, (1 << digit_bits[0]) - 1, (1 << digit_bits[1]) - 1, (1 << digit_bits[2]) - 1);
    use_program(0);
    return at >= 0;
}

bool build_programs() {
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        const GLuint p = link(vertex_source, {FLUIDS_GLSL_130, shader_constants(),
                                              last_pass_images[k], FLUIDS_LAST_PASS});
        programs[k] = p;
        if (p == 0) return false;
        // Samplers default to texture unit 0, where the cell image is.
        use_program(p);
        uniform_1i(get_uniform_location(p, "segments"), 1);
        uniform_1i(get_uniform_location(p, "outlines"), 2);
        use_program(0);
        // The cells alone read no number.
        ok = ok && (k == 0 || set_levels(p)) && get_uniform_location(p, "cell_scale") >= 0;
    }
    check_program =
        link(vertex_source, {FLUIDS_GLSL_130, shader_constants(), FLUIDS_CHECK_NUMBERS});
    if (check_program == 0) return false;
    width_at = get_uniform_location(check_program, "width");
    base_at = get_uniform_location(check_program, "base");
    count_at = get_uniform_location(check_program, "count");
    return ok && set_levels(check_program) && width_at >= 0 && base_at >= 0 && count_at >= 0;
}

// The last pass's scale from window pixels to cells, which changes with the
// window's size only.
void set_cell_scale() {
    for (const GLuint p : programs) {
        use_program(p);
        uniform_1f(get_uniform_location(p, "cell_scale"), last_pass_cell_scale());
    }
    use_program(0);
}

// Where the last pass finds a window row in each image: row r is row
// rows.x + rows.y r of the image.
void set_image_rows() {
    const int top = window_height - 1;
    for (const GLuint p : programs) {
        use_program(p);
        for (auto [image, name] : {std::pair{&segment_image, "segment_rows"},
                                   std::pair{&outline_image, "outline_rows"}}) {
            const GLint at = get_uniform_location(p, name);
            if (image->flipped()) {
                uniform_2i(at, top, -1);
            } else {
                uniform_2i(at, 0, 1);
            }
        }
    }
    use_program(0);
}

}  // namespace

bool init_fast_drawing() {
    // A context of its own: nothing of another one (the in-process tests
    // open several) is used in it.
    fast_drawing = false;
    segment_image = {};
    outline_image = {};
    outlines_width = outlines_height = -1;
    check = {};
    const int version = gl_version();
    framebuffer_srgb_off(version);
    if (version < 30 || !buffer_holds_numbers() || !look_up_all() || !build_programs()) {
        return false;
    }
    clip_control = nullptr;
    if (version >= 45 || has_extension("GL_ARB_clip_control")) {
        look_up(clip_control, "glClipControl");
    }
    encode_numbers();
    set_cell_scale();
    cells_texture = new_texture(GL_RG32F, GRID_INNER, GRID_INNER, GL_FLOAT);
    gen_framebuffers(1, &segment_image.framebuffer);
    gen_framebuffers(1, &outline_image.framebuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
    fast_drawing = glGetError() == GL_NO_ERROR;
    return fast_drawing;
}

void resize_fast_drawing() {
    if (!fast_drawing) return;
    release(segment_image);
    release(outline_image);
    set_cell_scale();
}

void window_pixels_changed(bool fully_visible) {
    window_fully_visible = fully_visible;
    // A check made while part of the window was hidden may have read pixels
    // the window did not own: where it found less than the best, it is made
    // again once the window shows them all. A check made then stands.
    const bool best = check.cells && check.numbers && check.segments != LineWay::back_buffer &&
                      check.outlines != LineWay::back_buffer && check.segments != LineWay::none &&
                      check.outlines != LineWay::none;
    if (fully_visible && check.width != 0 && !check.fully_visible && !best) check = {};
}

FastDrawingCheck fast_drawing_check() {
    return check;
}

bool draw_cells_fast() {
    // Cells under a pixel and windows wider than a texture are left to the
    // per-cell drawing.
    if (!fast_drawing || cell_px < 1.0f || window_width > max_texture_size ||
        window_height > max_texture_size) {
        return false;
    }
    // Checked again at every new size, once the buffer has that size; until
    // then the frames (drawn in a buffer that is not yet the window's) keep
    // the verdict of the size before on the cells, and draw lines cell by
    // cell; the first frames of a context draw everything cell by cell.
    if ((check.width != window_width || check.height != window_height) &&
        buffer_has_window_size()) {
        check = check_at_this_size();
        set_image_rows();
    }
    if (check.width == 0 || !check.cells) return false;
    const bool velocity = show_velocity != 0;
    const bool grid = show_grid != 0;
    if ((velocity && segment_image.way == LineWay::none) ||
        (grid && outline_image.way == LineWay::none)) {
        return false;
    }
    // The outline image is kept once it is right at every pixel: drawn in a
    // framebuffer, or copied while the window showed all its pixels. Until
    // then it is copied every frame, as the pixels the window owns may
    // change with no event.
    if (grid && !outline_image.kept) {
        draw_outlines(outline_image.way);
        outline_image.kept = outline_image.way != LineWay::back_buffer || window_fully_visible;
    }
    if (velocity) {
        const int count = build_segments();
        draw_image(segment_image, segment_image.way, [count](bool upside_down) {
            draw_clip_numbers(GL_LINES, segment_vertices, segment_colours, 2 * count, upside_down);
        });
    }
    if (velocity || grid || show_obstacles != 0 || show_density != 0) {
        fill_texels();
        composite(velocity, grid);
    }
    return true;
}

}  // namespace fluid
