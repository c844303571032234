// cpu_draw.hpp - the window's picture computed on the CPU, with no GL: the
// pixels of the per-cell sequence as Mesa's llvmpipe rasterises it, for
// browsers without WebGL2 and as the tests' reference.
#pragma once

#include <cstddef>

namespace fluid {

/// Bytes of an RGBA picture of w by h pixels (0 for an empty one).
std::size_t cpu_picture_bytes(int w, int h);

/// Draws every interior cell's shown layers, with the pixels of the
/// per-cell order, into `rgba`: window_width by window_height pixels of 4
/// bytes (R, G, B, then alpha 255), rows from the top of the window down,
/// as a 2D canvas takes them. Pixels no layer covers are black. The grid's
/// outlines, which change with the window's size alone, are drawn once a
/// size and kept; the cells' quads and segments then paint over them only
/// where they come later in the per-cell order.
void draw_cells_cpu(unsigned char* rgba);

/// The same, every primitive drawn cell by cell in the per-cell order: the
/// reference draw_cells_cpu is held to.
void draw_cells_cpu_per_cell(unsigned char* rgba);

/// The 8-bit level GL stores for a colour component given as a float
/// (clamped to 0..1; NaN as 0).
unsigned char colour_byte(float level);

}  // namespace fluid
