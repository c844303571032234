// fast_draw.hpp - between the fast drawing (fast_draw.cpp, one source for
// the desktop and the web page) and each platform's literal drawing: the
// primitives the check has the literal drawing draw as its reference, and
// the clip coordinates and flat-colour program both drawings share.
#pragma once
#include <vector>

#include "gl_entry.hpp"
#include "viewer.hpp"

namespace fluid {

/// Primitives of the per-cell sequence, of cell (i, j), each in a colour of
/// its own: the cell's quad, a segment from its centre, its outline.
struct LiteralQuad {
    int i, j;
    QuadColour colour;
};
struct LiteralSegment {
    int i, j;
    SegmentEnd end;
    unsigned char rgb[3];
};
struct LiteralOutline {
    int i, j;
    unsigned char rgb[3];
};

/// The platform's literal drawing (render.cpp on the desktop, web/draw.cpp
/// in the page): the primitives, in their order, into the window's buffer,
/// as the per-cell sequence draws them. The fast drawing's check compares
/// its images with these.
void draw_literal_quads(const std::vector<LiteralQuad>& quads);
void draw_literal_segments(const std::vector<LiteralSegment>& segments);
void draw_literal_outlines(const std::vector<LiteralOutline>& outlines);

/// Clip coordinates of a point.
struct Clip {
    float x, y;
};

/// The clip coordinates of the point `e` relative to the window point (px,
/// py), as the per-cell transform (the window's orthographic projection
/// times the translation to (px, py)) computes them in float: x is
/// fl(fl(e.x P0) + fl(fl(P0 px) - 1)) with P0 = fl(2 / window_width), y
/// likewise. Every line and quad of both drawings goes through it.
Clip clip_of(float px, float py, SegmentEnd e);

/// The program that draws primitives given in clip coordinates (attribute
/// 0) in flat colours (attribute 1, four components), 0 before
/// init_fast_drawing or where it failed.
GLuint flat_colour_program();

}  // namespace fluid
