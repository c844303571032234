// fast_draw.cpp - all four layers in a handful of primitives a frame, with
// the pixels of the per-cell sequence, on the drivers where a check at
// each window size proves it. One source for the desktop (OpenGL 3.0 and
// later) and the web page (WebGL2): what differs is looked up or drawn by
// each platform (gl_entry.hpp, fast_draw.hpp).
//
// The per-cell sequence paints every cell's quads, then its velocity segment,
// then its grid outline, cell after cell, so a pixel shows the latest
// primitive that covers it. Here each kind of primitive is drawn on its own,
// in one call, and one pass over the window picks the latest per pixel:
//
//   - the cell colours form a 126 x 126 float image (a level and its
//     channel, none where no quad is drawn); a quad covers exactly the
//     pixels of its cell;
//   - the velocity segments are drawn in one call of lines, in the order of
//     their cells, each coloured with its cell's number, so that every pixel
//     of the image ends up with the number of the latest segment over it;
//   - the grid outlines likewise, each drawn as the literal drawing draws
//     it (gl_entry.hpp).
//
// Every vertex of both drawings, the literal one and this, is given in clip
// coordinates computed here as the per-cell transform computes them
// (clip_of), so that the same lines reach the rasteriser.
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
// it with exactly the literal lines' pixels:
//
//   1. in a framebuffer object of the window's size, as drawn;
//   2. the same, upside down (clip y negated, rows read in reverse);
//   3. the same with the clip origin at the top (glClipControl), where the
//      GL has it;
//   4. in the window's back buffer, where the literal lines go, copied to a
//      texture.
//
// A framebuffer owns all its pixels, so an outline image drawn there, which
// depends on the window's size alone, is kept until the size changes. A copy
// of the back buffer holds undefined values where the window does not own
// its pixels (covered by another window, off the screen), so a copied
// outline image is kept only if it was taken while the window showed all
// its pixels, and is taken every frame until then (always, where the window
// system cannot tell, as on Windows; a web page owns its drawing buffer).
// The segment image changes every frame and is drawn every frame.
//
// In the last pass a cell's quad has order 4n+1, its segment 4n+2 and its
// outline 4n+3 (n counts cells from the top row, left to right); the
// highest order covering a pixel gives its colour. Cell colours reach the
// buffer as float fragment colours, rounded (and dithered, where the
// platform dithers) to the buffer's bits as the literal quads' colours are.
//
// None of that is taken on trust. What a driver reports about its buffer
// and how it converts colours differ between drivers (a buffer with fewer
// bits than reported, colour conversion by truncation, antialiasing forced
// on without a sample buffer to show for it, sRGB conversion), so at every
// window size, before the first frame there, a check draws with the fast
// means and with the literal ones and reads both back at the buffer's full
// depth over the whole window (check_at_this_size). The fast drawing is used
// only where everything came back as intended: the cell colours alone for
// the obstacle and density layers, the numbers and an exact way for an
// image as well for the velocity and grid layers. The check never reaches
// the screen: it runs inside a frame, which then clears the back buffer and
// draws itself.
#include "fast_draw.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "fast_shaders.hpp"
#include "fluid.hpp"
#include "viewer.hpp"

namespace fluid {

bool fast_drawing = false;

namespace {

// ---- Shaders ----------------------------------------------------------------

#ifdef __EMSCRIPTEN__
#define FLUIDS_VERTEX_PREFIX "#version 300 es\n"
#define FLUIDS_FRAGMENT_PREFIX FLUIDS_GLSL_ES_300
#else
#define FLUIDS_VERTEX_PREFIX "#version 130\n"
#define FLUIDS_FRAGMENT_PREFIX FLUIDS_GLSL_130
#endif

// Lines, points and the literal primitives: clip coordinates as given (y
// times clip_y, 1 or -1: a negation is exact), every fragment in the
// primitive's colour.
const char* const flat_vertex_source = FLUIDS_VERTEX_PREFIX
    "in vec2 clip;\n"
    "in vec4 colour;\n"
    "uniform float clip_y;\n"
    "flat out vec4 primitive_colour;\n"
    "void main() {\n"
    "    gl_Position = vec4(clip.x, clip.y * clip_y, 0.0, 1.0);\n"
    "    gl_PointSize = 1.0;\n"
    "    primitive_colour = colour;\n"
    "}\n";

const char* const flat_fragment_source = FLUIDS_FRAGMENT_PREFIX
    "flat in vec4 primitive_colour;\n"
    "void main() {\n"
    "    fragment_colour = primitive_colour;\n"
    "}\n";

// The passes over an area of the window: its corners in clip coordinates
// and in window pixels; the last pass reads the position in cells.
const char* const area_vertex_source = FLUIDS_VERTEX_PREFIX
    "in vec2 clip;\n"
    "in vec2 pixel;\n"
    "uniform float cell_scale;\n"
    "out vec2 cell_position;\n"
    "void main() {\n"
    "    gl_Position = vec4(clip, 0.0, 1.0);\n"
    "    cell_position = pixel * cell_scale;\n"
    "}\n";

// The last pass and the check's reading of number images (fast_shaders.hpp).
const char* const last_pass_images[4] = FLUIDS_LAST_PASS_IMAGES;

// ---- State --------------------------------------------------------------

GLuint flat_program = 0;
GLint clip_y_at = -1;
GLuint programs[4] = {};  // the last pass, by index segments + 2 * outlines
GLuint check_program = 0;
GLint width_at = -1, base_at = -1, count_at = -1;
GLuint cells_texture = 0;
GLint max_texture_size = 0;
FastDrawingCheck check;  // the latest, at the current window size or before

// Vertex arrays and their buffers: numbers drawn each frame (segments, the
// check's), the outlines' numbers, an area's corners.
enum { NUMBERS, OUTLINES, AREA, LISTS };
// The mode draw_numbers takes for outlines.
constexpr GLenum OUTLINE = 0xffff;
GLuint arrays[LISTS];
GLuint buffers[LISTS];

// A vertex of a number image. The colour is four bytes, a format every GL
// takes as it is.
struct NumberVertex {
    Clip clip;
    unsigned char rgba[4];
};

// A corner of an area of the window.
struct AreaVertex {
    Clip clip;
    float pixel[2];
};

constexpr int CELLS = GRID_INNER * GRID_INNER;
float texels[CELLS * 2];  // row i-1, column j-1
std::vector<NumberVertex> number_vertices;
std::vector<NumberVertex> outline_vertices;     // all cells', in their order
int outlines_width = -1, outlines_height = -1;  // the size they are for
bool window_fully_visible = false;              // as the window system last said

// A number image of the window's size and where it is drawn.
struct LineImage {
    GLuint framebuffer = 0;  // with `drawn` attached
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
GLuint read_framebuffer = 0;  // for reading a copy back

// Bits of each colour channel as the buffer reports them, and the bits of
// each channel that carry a digit of a number: at most the 8 of a colour
// byte.
int buffer_bits[3];
int digit_bits[3];
// The colour bytes of each number 0..CELLS.
unsigned char number_rgb[CELLS + 1][3];
const unsigned char white[3] = {255, 255, 255};

int widest_channel() {
    return std::max({buffer_bits[0], buffer_bits[1], buffer_bits[2]});
}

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
// to 8 bits would pass a second conversion, which may truncate), and no
// channel the buffer lacks (OpenGL ES copies no alpha from a buffer without
// one). A framebuffer's image is RGBA8: a digit has at most 8 bits, and its
// byte is stored as it is.
GLenum copy_format() {
    const int widest = widest_channel();
    if (widest <= 8) {
        GLint alpha = 0;
        glGetIntegerv(GL_ALPHA_BITS, &alpha);
        return gl_is_es && alpha == 0 ? GL_RGB8 : GL_RGBA8;
    }
#ifdef GL_RGBA16
    return widest <= 10 ? GL_RGB10_A2 : GL_RGBA16;
#else
    return GL_RGB10_A2;
#endif
}

GLuint new_texture(GLenum format, int w, int h) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The data's format and type as OpenGL ES pairs them with the texture's.
    const GLenum data = format == GL_RG32F ? GL_RG : format == GL_RGB8 ? GL_RGB : GL_RGBA;
    const GLenum type = format == GL_RG32F                        ? GL_FLOAT
                        : format == GL_RGB10_A2                   ? GL_UNSIGNED_INT_2_10_10_10_REV
                        : format == GL_RGBA8 || format == GL_RGB8 ? GL_UNSIGNED_BYTE
                                                                  : GL_UNSIGNED_SHORT;
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, w, h, 0, data, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Copies the back buffer's lowest `rows` rows (all by default) into a
// window-sized texture, made when missing.
void copy_back_buffer(GLuint& texture, int rows = -1) {
    if (texture == 0) texture = new_texture(copy_format(), window_width, window_height);
    glBindTexture(GL_TEXTURE_2D, texture);
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, window_width,
                        rows < 0 ? window_height : std::min(rows, window_height));
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Gives an image's framebuffer an RGBA8 texture of the window's size;
// whether the GL can draw in it.
bool attach_framebuffer(LineImage& image) {
    if (image.drawn == 0) image.drawn = new_texture(GL_RGBA8, window_width, window_height);
    glBindFramebuffer(GL_FRAMEBUFFER, image.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.drawn, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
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

NumberVertex number_vertex(Clip c, int n) {
    return {c, {number_rgb[n][0], number_rgb[n][1], number_rgb[n][2], 255}};
}

// Appends the segment from the window point (px, py) to `e` relative to it
// in the colour of number n; a segment with a non-finite end is left out,
// as its clip coordinates are not numbers and the literal one produces no
// fragment (the check makes sure of that).
void add_segment(float px, float py, SegmentEnd e, int n) {
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
    number_vertices.push_back(number_vertex(clip_of(px, py, {0.0f, 0.0f}), n));
    number_vertices.push_back(number_vertex(clip_of(px, py, e), n));
}

template <class V>
void upload(int list, const std::vector<V>& v) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[list]);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(V)), v.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws the primitives of `mode` of the vertices in `list` (uploaded
// first unless `uploaded`), each in its flat colour, undithered, so that
// every digit is stored as it was written; upside down (clip y negated)
// when asked. Outlines (mode 0) as the literal drawing draws them, whichever
// way they face (upside down they face away).
void draw_numbers(int list, GLenum mode, const std::vector<NumberVertex>& v, bool upside_down,
                  bool uploaded = false) {
    if (v.empty()) return;
    if (!uploaded) upload(list, v);
    const GLboolean dither = glIsEnabled(GL_DITHER);
    glDisable(GL_DITHER);
    glUseProgram(flat_program);
    if (upside_down) glUniform1f(clip_y_at, -1.0f);
    glBindVertexArray(arrays[list]);
    if (mode == OUTLINE) {
        draw_outline_vertices((GLsizei)v.size());
    } else {
        glDrawArrays(mode, 0, (GLsizei)v.size());
    }
    glBindVertexArray(0);
    if (upside_down) glUniform1f(clip_y_at, 1.0f);
    glUseProgram(0);
    if (dither) glEnable(GL_DITHER);
}

// Draws an image of lines in its place for `way`, cleared first:
// draw(upside_down) draws its numbers.
template <class Draw>
void draw_image(LineImage& image, LineWay way, Draw draw) {
    if (way == LineWay::back_buffer) {
        glClear(GL_COLOR_BUFFER_BIT);
        draw(false);
        copy_back_buffer(image.copied);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, image.framebuffer);
    const bool top = way == LineWay::framebuffer_clip_top;
    if (top) glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(way == LineWay::framebuffer_flipped);
    if (top) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Every velocity segment in the cells' order, coloured with their numbers.
void build_segments() {
    number_vertices.clear();
    for (int i = GRID_INNER; i >= 1; --i) {
        const float py = cell_centre(i);
        for (int j = 1; j <= GRID_INNER; ++j) {
            add_segment(cell_centre(j), py, segment_end(cell_index(i, j)), number_of(i, j));
        }
    }
}

// The outline of quad index q (cell (i, j) with q = number_of(i, j) - 1):
// its vertices as draw_outline_vertices takes them.
template <class Out>
void outline_lines(int q, Out out) {
    float corner_x[4], corner_y[4];
    cell_quad_corners(corner_x, corner_y);
    const float px = cell_centre(q % GRID_INNER + 1);
    const float py = cell_centre(GRID_INNER - q / GRID_INNER);
    Clip c[4];
    for (int k = 0; k < 4; ++k) c[k] = clip_of(px, py, {corner_x[k], corner_y[k]});
    for (int k = 0; k < 4; ++k) {
        out(c[k]);
        if (outline_vertices_per_cell == 8) out(c[(k + 1) % 4]);
    }
}

// The outlines of the current size, in the cells' order, each coloured with
// its number.
void build_outlines() {
    if (outlines_width == window_width && outlines_height == window_height) return;
    outline_vertices.clear();
    for (int q = 0; q < CELLS; ++q) {
        outline_lines(q, [q](Clip c) { outline_vertices.push_back(number_vertex(c, q + 1)); });
    }
    upload(OUTLINES, outline_vertices);
    outlines_width = window_width;
    outlines_height = window_height;
}

// Draws the outline image for `way`.
void draw_outlines(LineWay way) {
    build_outlines();
    draw_image(outline_image, way, [](bool upside_down) {
        draw_numbers(OUTLINES, OUTLINE, outline_vertices, upside_down, true);
    });
}

// ---- The last pass ------------------------------------------------------

// Brings the cell image in `texels` up to date in texture unit 0.
void upload_cells() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, cells_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GRID_INNER, GRID_INNER, GL_RG, GL_FLOAT, texels);
}

// Runs `program` over the rectangle (x0, y0)-(x1, y1) of window pixels.
void area_pass(GLuint program, float x0, float y0, float x1, float y1) {
    const std::vector<AreaVertex> corners = {
        {clip_of(x0, y0, {0.0f, 0.0f}), {x0, y0}},
        {clip_of(x1, y0, {0.0f, 0.0f}), {x1, y0}},
        {clip_of(x1, y1, {0.0f, 0.0f}), {x1, y1}},
        {clip_of(x0, y1, {0.0f, 0.0f}), {x0, y1}},
    };
    upload(AREA, corners);
    glUseProgram(program);
    glBindVertexArray(arrays[AREA]);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
}

// The last pass with the cell image in `texels`: over the whole window with
// the velocity or grid images, else over the grid's square alone (the
// literal quads tile it; elsewhere the cleared black stays).
void composite(bool segments, bool outlines) {
    upload_cells();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, segments ? segment_image.texture() : 0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, outlines ? outline_image.texture() : 0);
    const GLuint program = programs[last_pass_program(segments, outlines)];
    if (segments || outlines) {
        area_pass(program, 0.0f, 0.0f, (float)window_width, (float)window_height);
    } else {
        const float lo = cell_px;
        const float hi = (float)(127.0 * (double)cell_px);
        area_pass(program, lo, lo, hi, hi);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- The check ----------------------------------------------------------

// A rectangle of the window, clipped to it.
struct Rect {
    int x0, y0, x1, y1;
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
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return rgba;
}

// The back buffer's colour channels in r at the buffer's full depth: bytes
// where no channel has more than 8 bits, 16-bit values otherwise.
std::vector<unsigned short> read_full_depth(Rect r) {
    if (widest_channel() > 8) {
        return read_back<unsigned short>(r, GL_UNSIGNED_SHORT);
    }
    const auto bytes = read_back<unsigned char>(r, GL_UNSIGNED_BYTE);
    return std::vector<unsigned short>(bytes.begin(), bytes.end());
}

// The check program over r, reading the image in `texture`; what it wrote,
// 8 bits a channel.
std::vector<unsigned char> run_check_program(GLuint texture, Rect r) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    area_pass(check_program, (float)r.x0, (float)r.y0, (float)r.x1, (float)r.y1);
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

// The cell colours: literal quads against the last pass's float texels,
// over the bottom and the top rows of cells (the largest positions, where
// the last pass's position in cells is least precise), compared over the
// whole window at the buffer's full depth.
bool check_cell_colours() {
    const Rect all = clipped(0, 0, window_width, window_height);
    std::fill(std::begin(texels), std::end(texels), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<LiteralQuad> quads;
    for (int i : {GRID_INNER, 1}) {
        for (int j = 1; j <= GRID_INNER; ++j) {
            const int k = (i == 1 ? 0 : GRID_INNER) + j - 1;
            const QuadColour q = test_colour(k, buffer_bits[k % 3]);
            set_texel(i, j, q);
            quads.push_back({i, j, q});
        }
    }
    draw_literal_quads(quads);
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
    glUseProgram(check_program);
    glUniform1i(width_at, w);
    glUseProgram(0);
    for (int base = 0; base < CELLS; base += (int)pixels) {
        const int count = (int)std::min<long>(CELLS - base, pixels);
        number_vertices.clear();
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < count; ++k) {
                const int n = base + k + 1;
                const int decoy = (int)(((long)n * 7919 + 5) % CELLS) + 1;
                const Clip c = clip_of((float)(k % w) + 0.5f, (float)(k / w) + 0.5f, {0.0f, 0.0f});
                number_vertices.push_back(number_vertex(c, pass == 1 ? n : decoy != n ? decoy : 0));
            }
        }
        const int rows = (count + w - 1) / w;
        if (framebuffer) glBindFramebuffer(GL_FRAMEBUFFER, segment_image.framebuffer);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_numbers(NUMBERS, GL_POINTS, number_vertices, false);
        if (framebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            copy_back_buffer(segment_image.copied, rows);
        }
        glUseProgram(check_program);
        glUniform1i(base_at, base);
        glUniform1i(count_at, count);
        glUseProgram(0);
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
    if (way == LineWay::back_buffer && widest_channel() > 8) {
        const auto rgba = read_back<unsigned short>(all, GL_UNSIGNED_SHORT);
        for (size_t p = 0; p < numbers.size(); ++p) {
            const unsigned v[3] = {rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]};
            numbers[p] = number_in(v, 65535, digit_bits);
        }
        return numbers;
    }
    const bool back = way == LineWay::back_buffer;
    if (!back) glBindFramebuffer(GL_FRAMEBUFFER, image.framebuffer);
    const auto rgba = read_back<unsigned char>(all, GL_UNSIGNED_BYTE, back);
    if (!back) glBindFramebuffer(GL_FRAMEBUFFER, 0);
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

// The cells whose outlines the check draws by the literal means: those of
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

// The literal outlines of the given cells (quad indices), each in its
// number's colour, or all white.
void draw_literal_outlines_of(const std::vector<int>& cells, bool numbered = true) {
    std::vector<LiteralOutline> outlines;
    for (const int q : cells) {
        const unsigned char* rgb = numbered ? number_rgb[q + 1] : white;
        outlines.push_back(
            {GRID_INNER - q / GRID_INNER, q % GRID_INNER + 1, {rgb[0], rgb[1], rgb[2]}});
    }
    draw_literal_outlines(outlines);
}

// The check's first `count` segments drawn by the literal means, in their
// numbers' colours, or all white.
void draw_literal_check_segments(int count, bool numbered = true) {
    std::vector<LiteralSegment> segments;
    for (int k = 0; k < count; ++k) {
        const CheckSegment s = check_segment(k);
        const unsigned char* rgb = numbered ? number_rgb[k + 1] : white;
        segments.push_back({s.i, s.j, s.end, {rgb[0], rgb[1], rgb[2]}});
    }
    draw_literal_segments(segments);
}

// The check's segments drawn by the literal means: a few of the first, of
// every kind, as the desktop's literal lines cost several microseconds
// each; all of them, one a cell, are drawn by the fast means only.
constexpr int LITERAL_CHECK_SEGMENTS = 800;

// Whether lines leave no blend of colours behind in the back buffer, as
// with several samples a pixel (forced on by some drivers without a sample
// buffer to show for it): a triangle, the per-cell outlines of the given
// cells and the first of the check's segments, drawn white over black, must
// leave every channel fully on or fully off. (The images of lines are compared with the per-cell
// lines drawn in the same buffer, where a blend would pass unseen.)
bool lines_unblended(const std::vector<int>& cells) {
    glClear(GL_COLOR_BUFFER_BIT);
    // A triangle with slanted edges, which several samples a pixel blend
    // where lines may not be.
    const float w = (float)window_width, h = (float)window_height;
    number_vertices.clear();
    for (const auto& [x, y] :
         {std::pair{0.1f, 0.13f}, std::pair{0.37f, 0.21f}, std::pair{0.23f, 0.43f}}) {
        number_vertices.push_back({clip_of(x * w, y * h, {0.0f, 0.0f}), {255, 255, 255, 255}});
    }
    draw_numbers(NUMBERS, GL_TRIANGLES, number_vertices, false);
    draw_literal_check_segments(LITERAL_CHECK_SEGMENTS, false);
    draw_literal_outlines_of(cells, false);
    // Read through a copy, as the images are: a driver may read back one
    // sample of each pixel and resolve them all in a copy.
    copy_back_buffer(segment_image.copied);
    glBindFramebuffer(GL_FRAMEBUFFER, read_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           segment_image.copied, 0);
    bool unblended = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (unblended) {
        const auto pixels = read_back<unsigned char>(clipped(0, 0, window_width, window_height),
                                                     GL_UNSIGNED_BYTE, false);
        for (size_t k = 0; k < pixels.size() && unblended; k += 4) {
            for (size_t c = 0; c < 3; ++c)
                unblended = unblended && (pixels[k + c] == 0 || pixels[k + c] == 255);
        }
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return unblended;
}

// The outline image of the given cells only, for `way`.
void draw_outlines_of(const std::vector<int>& cells, LineWay way) {
    build_outlines();
    number_vertices.clear();
    for (const int q : cells) {
        const auto first = outline_vertices.begin() + outline_vertices_per_cell * q;
        number_vertices.insert(number_vertices.end(), first, first + outline_vertices_per_cell);
    }
    draw_image(outline_image, way, [](bool upside_down) {
        draw_numbers(NUMBERS, OUTLINE, number_vertices, upside_down);
    });
}

// The check's first `count` segments as the frames draw the velocity
// layer's, for `way`.
void draw_check_segments(int count, LineWay way) {
    number_vertices.clear();
    for (int k = 0; k < count; ++k) {
        const CheckSegment s = check_segment(k);
        add_segment(cell_centre(s.j), cell_centre(s.i), s.end, k + 1);
    }
    draw_image(segment_image, way, [](bool upside_down) {
        draw_numbers(NUMBERS, GL_LINES, number_vertices, upside_down);
    });
}

// The numbers the literal means leave in the back buffer when
// draw_literal(whole) draws their lines in the numbers' colours,
// undithered.
template <class Literal>
std::vector<int> literal_numbers(LineImage& image, Literal draw_literal, bool whole) {
    const GLboolean dither = glIsEnabled(GL_DITHER);
    glDisable(GL_DITHER);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_literal(whole);
    if (dither) glEnable(GL_DITHER);
    return numbers_drawn(image, LineWay::back_buffer);
}

// How an image of lines is drawn at this size: the first framebuffer way
// whose image of all the lines (fast(way, true)) has the pixels the literal
// lines leave in the back buffer, else the back buffer itself where its
// copy has them, else none.
//
// Where the literal drawing draws a line a call (the desktop's immediate
// mode, several microseconds a line) it draws a part of the image's lines
// only (draw_literal(false); fast(way, false) draws the same part by the
// fast means), where lines and drivers part most. Where the back buffer with
// the frames' vertices gives their pixels, its image of all the lines is
// the reference for the framebuffers; else the literal drawing draws all
// of them for the framebuffers alone.
template <class Literal, class Fast>
LineWay first_exact_way(LineImage& image, bool framebuffers, Literal draw_literal, Fast fast) {
    auto framebuffer_way = [&](const std::vector<int>& whole) {
        for (const LineWay way :
             {LineWay::framebuffer, LineWay::framebuffer_flipped, LineWay::framebuffer_clip_top}) {
            if (!framebuffers ||
                (way == LineWay::framebuffer_clip_top && glClipControl == nullptr)) {
                continue;
            }
            fast(way, true);
            if (numbers_drawn(image, way) == whole) return way;
        }
        return LineWay::none;
    };
    if (literal_lines_batched) {
        const std::vector<int> whole = literal_numbers(image, draw_literal, true);
        const LineWay way = framebuffer_way(whole);
        if (way != LineWay::none) return way;
        fast(LineWay::back_buffer, true);
        return numbers_drawn(image, LineWay::back_buffer) == whole ? LineWay::back_buffer
                                                                   : LineWay::none;
    }
    const std::vector<int> part = literal_numbers(image, draw_literal, false);
    fast(LineWay::back_buffer, false);
    if (numbers_drawn(image, LineWay::back_buffer) == part) {
        fast(LineWay::back_buffer, true);
        // The whole image stays in the back buffer's copy, where the frames
        // find it when no framebuffer draws it exactly.
        const LineWay way = framebuffer_way(numbers_drawn(image, LineWay::back_buffer));
        return way != LineWay::none ? way : LineWay::back_buffer;
    }
    return framebuffer_way(literal_numbers(image, draw_literal, true));
}

// Whether the back buffer already has the window's size: a driver may
// resize it only at the first swap after the window's own resize, and a
// check in a buffer smaller than the window would miss pixels.
bool buffer_has_window_size() {
    GLfloat clear[4];
    GLint box[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(window_width - 1, window_height - 1, 1, 1);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable(GL_SCISSOR_TEST);
    const auto rgba = read_back<unsigned char>(
        {window_width - 1, window_height - 1, window_width, window_height}, GL_UNSIGNED_BYTE);
    return rgba[0] == 255 && rgba[1] == 255 && rgba[2] == 255;
}

FastDrawingCheck check_at_this_size() {
    const auto start = std::chrono::steady_clock::now();
    FastDrawingCheck result;
    result.width = window_width;
    result.height = window_height;
    result.fully_visible = window_fully_visible;
    while (glGetError() != GL_NO_ERROR) {
    }
    result.cells = check_cell_colours();
    const std::vector<int> part = per_cell_check_cells();
    result.numbers = result.cells && lines_unblended(part) && check_numbers(false);
    if (result.numbers) {
        const bool framebuffers = attach_framebuffer(segment_image) &&
                                  attach_framebuffer(outline_image) && check_numbers(true);
        segment_image.way = first_exact_way(
            segment_image, framebuffers,
            [](bool whole) {
                draw_literal_check_segments(whole ? CHECK_SEGMENTS : LITERAL_CHECK_SEGMENTS);
            },
            [](LineWay way, bool whole) {
                draw_check_segments(whole ? CHECK_SEGMENTS : LITERAL_CHECK_SEGMENTS, way);
            });
        std::vector<int> all(CELLS);
        for (int q = 0; q < CELLS; ++q) all[q] = q;
        outline_image.way = first_exact_way(
            outline_image, framebuffers,
            [&](bool whole) { draw_literal_outlines_of(whole ? all : part); },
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
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, (GLsizei)parts.size(), parts.begin(), nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// A linked program of the vertex source and the fragment source in parts,
// or 0. Attribute 0 is the clip coordinates, 1 the colour or the pixel.
GLuint link(const char* vertex, std::initializer_list<const char*> fragment) {
    const GLuint vs = compile(GL_VERTEX_SHADER, {vertex});
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint p = 0;
    if (vs != 0 && fs != 0) {
        p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glBindAttribLocation(p, 0, "clip");
        glBindAttribLocation(p, 1, "colour");
        glBindAttribLocation(p, 1, "pixel");
        glLinkProgram(p);
    }
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    GLint ok = GL_FALSE;
    if (p != 0) glGetProgramiv(p, GL_LINK_STATUS, &ok);
    return ok == GL_TRUE ? p : 0;
}

// The vertex arrays: clip coordinates and colour bytes for the numbers,
// clip coordinates and pixels for the areas.
void make_arrays() {
    glGenVertexArrays(LISTS, arrays);
    glGenBuffers(LISTS, buffers);
    for (int k = 0; k < LISTS; ++k) {
        glBindVertexArray(arrays[k]);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[k]);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        if (k == AREA) {
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(AreaVertex),
                                  (void*)offsetof(AreaVertex, clip));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(AreaVertex),
                                  (void*)offsetof(AreaVertex, pixel));
        } else {
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(NumberVertex),
                                  (void*)offsetof(NumberVertex, clip));
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(NumberVertex),
                                  (void*)offsetof(NumberVertex, rgba));
        }
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The digits' top values, for the programs that read numbers.
bool set_levels(GLuint p) {
    glUseProgram(p);
    const GLint at = glGetUniformLocation(p, "levels");
    glUniform3i(at, (1 << digit_bits[0]) - 1, (1 << digit_bits[1]) - 1, (1 << digit_bits[2]) - 1);
    glUseProgram(0);
    return at >= 0;
}

bool build_programs() {
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        const GLuint p = link(area_vertex_source, {FLUIDS_FRAGMENT_PREFIX, shader_constants(),
                                                   last_pass_images[k], FLUIDS_LAST_PASS});
        programs[k] = p;
        if (p == 0) return false;
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "cells"), 0);
        glUniform1i(glGetUniformLocation(p, "segments"), 1);
        glUniform1i(glGetUniformLocation(p, "outlines"), 2);
        glUseProgram(0);
        // The cells alone read no number.
        ok = ok && (k == 0 || set_levels(p)) && glGetUniformLocation(p, "cell_scale") >= 0;
    }
    check_program = link(area_vertex_source,
                         {FLUIDS_FRAGMENT_PREFIX, shader_constants(), FLUIDS_CHECK_NUMBERS});
    if (check_program == 0) return false;
    width_at = glGetUniformLocation(check_program, "width");
    base_at = glGetUniformLocation(check_program, "base");
    count_at = glGetUniformLocation(check_program, "count");
    return ok && set_levels(check_program) && width_at >= 0 && base_at >= 0 && count_at >= 0;
}

// The last pass's scale from window pixels to cells, which changes with the
// window's size only.
void set_cell_scale() {
    for (const GLuint p : programs) {
        glUseProgram(p);
        glUniform1f(glGetUniformLocation(p, "cell_scale"), last_pass_cell_scale());
    }
    glUseProgram(0);
}

// Where the last pass finds a window row in each image: row r is row
// rows.x + rows.y r of the image.
void set_image_rows() {
    const int top = window_height - 1;
    for (const GLuint p : programs) {
        glUseProgram(p);
        for (auto [image, name] : {std::pair{&segment_image, "segment_rows"},
                                   std::pair{&outline_image, "outline_rows"}}) {
            const GLint at = glGetUniformLocation(p, name);
            if (image->flipped()) {
                glUniform2i(at, top, -1);
            } else {
                glUniform2i(at, 0, 1);
            }
        }
    }
    glUseProgram(0);
}

}  // namespace

Clip clip_of(float px, float py, SegmentEnd e) {
    const float sx = 2.0f / (float)window_width;
    const float sy = 2.0f / (float)window_height;
    const float ox = sx * px + -1.0f;
    const float oy = sy * py + -1.0f;
    return {e.x * sx + ox, e.y * sy + oy};
}

GLuint flat_colour_program() {
    return flat_program;
}

bool init_fast_drawing() {
    // A context of its own: nothing of another one (the in-process tests
    // and a web page whose context was lost open several) is used in it.
    fast_drawing = false;
    flat_program = check_program = 0;
    std::fill(std::begin(programs), std::end(programs), 0u);
    segment_image = {};
    outline_image = {};
    outlines_width = outlines_height = -1;
    check = {};
    // A web page owns its drawing buffer; a desktop window is told.
    window_fully_visible = gl_is_es;
    if (!gl_ready_for_fast_drawing()) return false;
    flat_program = link(flat_vertex_source, {flat_fragment_source});
    if (flat_program == 0) return false;
    clip_y_at = glGetUniformLocation(flat_program, "clip_y");
    glUseProgram(flat_program);
    glUniform1f(clip_y_at, 1.0f);
    glUseProgram(0);
    make_arrays();
    if (!buffer_holds_numbers() || !build_programs()) return false;
    encode_numbers();
    set_cell_scale();
    cells_texture = new_texture(GL_RG32F, GRID_INNER, GRID_INNER);
    glGenFramebuffers(1, &segment_image.framebuffer);
    glGenFramebuffers(1, &outline_image.framebuffer);
    glGenFramebuffers(1, &read_framebuffer);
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
    // literal drawing.
    if (!fast_drawing || cell_px < 1.0f || window_width > max_texture_size ||
        window_height > max_texture_size) {
        return false;
    }
    // Checked again at every new size, once the buffer has that size; until
    // then the frames (drawn in a buffer that is not yet the window's) keep
    // the verdict of the size before on the cells, and draw lines literally;
    // the first frames of a context draw everything literally.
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
        build_segments();
        draw_image(segment_image, segment_image.way, [](bool upside_down) {
            draw_numbers(NUMBERS, GL_LINES, number_vertices, upside_down);
        });
    }
    if (velocity || grid || show_obstacles != 0 || show_density != 0) {
        fill_texels();
        composite(velocity, grid);
    }
    return true;
}

}  // namespace fluid
