// draw.cpp - the four layers in WebGL2, with the pixels of the per-cell
// sequence.
//
// The per-cell sequence paints, cell after cell from the top row down and
// left to right, the cell's quad, its velocity segment and its grid outline;
// a pixel shows the latest primitive over it. WebGL has no quads, no
// line-mode polygons and no immediate mode, so the literal drawing puts
// every primitive into one vertex buffer in that order (a quad as two
// triangles with the corners of the desktop's cell quad, a segment as one
// line, an outline as four lines between the quad's corners), in the clip
// coordinates the desktop's transform gives them (clip_of), and draws it in
// runs of one primitive type, so that the GL paints the primitives in
// exactly the per-cell order. It is the reference, and the drawing wherever
// the fast one is not proven.
//
// The fast drawing is the desktop's own (viewer/fast_draw.cpp), checked at
// every new size of the drawing buffer against the literal drawing here.
#include "draw.hpp"

#include <GLES3/gl3.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "fast_draw.hpp"
#include "fluid.hpp"
#include "viewer.hpp"

namespace fluid {

namespace {

struct LiteralVertex {
    Clip clip;
    float rgb[3];
};

constexpr float RED[3] = {1.0f, 0.0f, 0.0f};
constexpr float GREEN[3] = {0.0f, 1.0f, 0.0f};

GLuint literal_array = 0;
GLuint literal_buffer = 0;

struct Run {
    GLenum mode;
    GLint first;
    GLsizei count;
};
std::vector<LiteralVertex> literal_vertices;
std::vector<Run> literal_runs;

bool literal_forced = false;
bool last_fast = false;

// A segment with a non-finite end is left out: its clip coordinates are not
// numbers, the GL leaves what such a line draws undefined (the desktop's
// per-cell drawing shows nothing for it), and a software rasteriser can
// take seconds over one.
bool drawn(SegmentEnd e) {
    return std::isfinite(e.x) && std::isfinite(e.y);
}

void add_literal(GLenum mode, std::initializer_list<LiteralVertex> v) {
    if (literal_runs.empty() || literal_runs.back().mode != mode) {
        literal_runs.push_back({mode, (GLint)literal_vertices.size(), 0});
    }
    literal_vertices.insert(literal_vertices.end(), v);
    literal_runs.back().count += (GLsizei)v.size();
}

LiteralVertex lv(Clip c, const float rgb[3]) {
    return {c, {rgb[0], rgb[1], rgb[2]}};
}

// The corners of cell (i, j)'s quad, in the cell quad's order.
void quad_corners(int i, int j, Clip c[4]) {
    float corner_x[4], corner_y[4];
    cell_quad_corners(corner_x, corner_y);
    for (int k = 0; k < 4; ++k)
        c[k] = clip_of(cell_centre(j), cell_centre(i), {corner_x[k], corner_y[k]});
}

void add_quad(int i, int j, QuadColour q) {
    if (q.channel < 0) return;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    rgb[q.channel] = q.level;
    Clip c[4];
    quad_corners(i, j, c);
    add_literal(GL_TRIANGLES, {lv(c[0], rgb), lv(c[1], rgb), lv(c[2], rgb), lv(c[0], rgb),
                               lv(c[2], rgb), lv(c[3], rgb)});
}

void add_segment(int i, int j, SegmentEnd e, const float rgb[3]) {
    if (!drawn(e)) return;
    const float px = cell_centre(j), py = cell_centre(i);
    add_literal(GL_LINES, {lv(clip_of(px, py, {0.0f, 0.0f}), rgb), lv(clip_of(px, py, e), rgb)});
}

void add_outline(int i, int j, const float rgb[3]) {
    Clip c[4];
    quad_corners(i, j, c);
    for (int k = 0; k < 4; ++k) add_literal(GL_LINES, {lv(c[k], rgb), lv(c[(k + 1) % 4], rgb)});
}

void begin_literal() {
    literal_vertices.clear();
    literal_runs.clear();
}

void draw_literal() {
    glBindBuffer(GL_ARRAY_BUFFER, literal_buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(literal_vertices.size() * sizeof(LiteralVertex)),
                 literal_vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(flat_colour_program());
    glBindVertexArray(literal_array);
    for (const Run& r : literal_runs) glDrawArrays(r.mode, r.first, r.count);
    glBindVertexArray(0);
    glUseProgram(0);
}

// The colour bytes of a number as the literal drawing's colours.
struct ByteColour {
    float rgb[3];
    explicit ByteColour(const unsigned char b[3]) {
        for (int k = 0; k < 3; ++k) rgb[k] = (float)b[k] / 255.0f;
    }
};

}  // namespace

void draw_literal_quads(const std::vector<LiteralQuad>& quads) {
    begin_literal();
    for (const LiteralQuad& q : quads) add_quad(q.i, q.j, q.colour);
    draw_literal();
}

void draw_literal_segments(const std::vector<LiteralSegment>& segments) {
    begin_literal();
    for (const LiteralSegment& s : segments) add_segment(s.i, s.j, s.end, ByteColour(s.rgb).rgb);
    draw_literal();
}

void draw_literal_outlines(const std::vector<LiteralOutline>& outlines) {
    begin_literal();
    for (const LiteralOutline& o : outlines) add_outline(o.i, o.j, ByteColour(o.rgb).rgb);
    draw_literal();
}

namespace web {

bool init_drawing() {
    // The fast drawing may fail (every frame is then literal); its program
    // for flat colours is the literal drawing's too.
    init_fast_drawing();
    if (flat_colour_program() == 0) return false;
    glGenVertexArrays(1, &literal_array);
    glGenBuffers(1, &literal_buffer);
    glBindVertexArray(literal_array);
    glBindBuffer(GL_ARRAY_BUFFER, literal_buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(LiteralVertex),
                          (void*)offsetof(LiteralVertex, clip));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(LiteralVertex),
                          (void*)offsetof(LiteralVertex, rgb));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    return glGetError() == GL_NO_ERROR;
}

void reshape_drawing(int w, int h) {
    glViewport(0, 0, w, h);
    resize_fast_drawing();
}

void force_literal_drawing() {
    literal_forced = true;
}

void begin_frame() {
    glClear(GL_COLOR_BUFFER_BIT);
}

void draw_layers() {
    // The fast drawing checks itself at each new size, before it draws.
    last_fast = !literal_forced && draw_cells_fast();
    if (last_fast) return;
    const bool velocity = show_velocity != 0;
    const bool grid = show_grid != 0;
    begin_literal();
    for (int i = GRID_INNER; i >= 1; --i) {
        for (int j = 1; j <= GRID_INNER; ++j) {
            const int c = cell_index(i, j);
            add_quad(i, j, shown_quad(c));
            if (velocity) add_segment(i, j, segment_end(c), RED);
            if (grid) add_outline(i, j, GREEN);
        }
    }
    draw_literal();
}

DrawingCheck drawing_check() {
    const FastDrawingCheck c = fast_drawing_check();
    const bool exact =
        c.cells && c.numbers && c.segments != LineWay::none && c.outlines != LineWay::none;
    return {c.width, c.height, exact, c.segments, c.outlines, c.milliseconds};
}

bool drew_fast() {
    return last_fast;
}

}  // namespace web

}  // namespace fluid
