// cpu_draw.cpp - the per-cell picture on the CPU.
//
// The desktop program draws with Mesa, and on a machine without a GPU with
// its llvmpipe rasteriser; this is that rasteriser's picture (Mesa 22.3, as
// Debian 12 ships it) computed by hand, pixel for pixel:
//
//   - a cell quad has its corners on whole pixels, so it covers exactly
//     the pixels whose centres lie inside it;
//   - a colour component becomes the 8-bit level nearest to it;
//   - a line (a velocity segment, an edge of a grid outline) is placed as
//     GL places it, in float: the transform to clip coordinates, then the
//     viewport's scale and offset, a multiply-add rounded once (llvmpipe's
//     vertex code fuses it on processors with FMA, the machines this is
//     checked on); the clipper places the ends of a segment that lie
//     outside the window anew, rounding twice, and cuts a segment only at
//     a band twice the window's size. The rasteriser then moves the ends
//     by the rule for lines (a line covers a pixel where it leaves the
//     diamond around the pixel's centre), snaps them to its grid of 1/256
//     pixel, and fills the parallelogram one pixel high (or wide) around
//     the line with the edge tests of its triangles (pixels on an edge go
//     to the side the fill rule of a window's buffer gives them).
//
// The window is y-down here, as the rasteriser sees it (its rows are the
// rows of the picture, top first).
#include "cpu_draw.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fluid.hpp"
#include "viewer.hpp"

namespace fluid {

namespace {

// ---- The picture -------------------------------------------------------------

// Where the primitives go: the RGBA picture, and where `order` is given,
// the order of the latest primitive at each pixel: a primitive of order
// `primitive` paints a pixel only over earlier ones, so primitives may come
// in any order and leave the painter's picture. Without `rgba` only the
// orders are kept.
struct Picture {
    unsigned char* rgba;
    int width;
    int height;
    std::int32_t* order = nullptr;
    std::int32_t primitive = 0;
};

struct Rgb {
    unsigned char r, g, b;
};

void put(const Picture& p, int x, int row, Rgb c) {
    const std::size_t at = (std::size_t)row * (std::size_t)p.width + (std::size_t)x;
    if (p.order != nullptr) {
        if (p.order[at] > p.primitive) return;
        p.order[at] = p.primitive;
    }
    if (p.rgba == nullptr) return;
    unsigned char* q = p.rgba + 4 * at;
    q[0] = c.r;
    q[1] = c.g;
    q[2] = c.b;
}

// ---- Where GL puts a point -----------------------------------------------------

// The orthographic projection and viewport of the window, as GL holds them
// (in float): clip x = x 2/w - 1, window x = clip x w/2 + w/2; y likewise,
// turned upside down for the rasteriser, whose rows run from the top.
struct Transform {
    float scale_x, scale_y;  // the projection's 2/w and 2/h
    float half_w, half_h;    // the viewport's scale and offset
};

Transform window_transform(int w, int h) {
    return {2.0f / (float)w, 2.0f / (float)h, (float)w * 0.5f, (float)h * 0.5f};
}

struct Point {
    float x, y;
};

// The clip coordinates (x, y; w is 1) of the point (ex, ey) relative to
// the centre (px, py) as the per-cell sequence's translation and
// projection give them: as fast_draw.cpp's segment_clip computes them.
Point clip_point(const Transform& t, float px, float py, float ex, float ey) {
    const float ox = t.scale_x * px + -1.0f;
    const float oy = t.scale_y * py + -1.0f;
    return {ex * t.scale_x + ox, ey * t.scale_y + oy};
}

// The window position of a vertex (y down): the viewport transform, a
// multiply-add rounded once.
Point window_point(const Transform& t, Point clip) {
    return {std::fma(clip.x, t.half_w, t.half_w), std::fma(clip.y, -t.half_h, t.half_h)};
}

// The window position of a vertex outside the window, which the clipper
// computes anew: multiply and add each rounded.
Point recomputed_window_point(const Transform& t, Point clip) {
    return {clip.x * t.half_w + t.half_w, clip.y * -t.half_h + t.half_h};
}

// ---- Lines ---------------------------------------------------------------------

constexpr int FIXED_ORDER = 8;
constexpr std::int64_t FIXED_ONE = 1 << FIXED_ORDER;

// 32-bit arithmetic as the rasteriser does it, wrapping (only lines far
// beyond the window come near it).
std::int32_t wrap(std::int64_t v) {
    return (std::int32_t)(std::uint32_t)(std::uint64_t)v;
}

// A coordinate on the rasteriser's grid: the nearest step, halves away
// from zero, by adding a half in float and truncating; out of range (or not
// a number) the processor's conversion gives INT_MIN.
std::int32_t snap(float a) {
    const float s = a * (float)FIXED_ONE;
    const float r = s >= 0.0f ? s + 0.5f : s - 0.5f;
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT_MIN;
    return (std::int32_t)r;
}

bool sign(float x) {
    return x >= 0.0f;
}

float fracf(float f) {
    return f - std::floor(f);
}

// Fills the line from a to b (window positions, y down), one pixel wide.
void draw_line(const Picture& p, Point a, Point b, Rgb colour) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    // A line of no length covers nothing; nor, here, does one whose ends
    // are not numbers (none should come here: they are left out before).
    const float length2 = dx * dx + dy * dy;
    if (length2 == 0.0f || std::isnan(length2)) return;

    const float x1diff = a.x - std::floor(a.x) - 0.5f;
    const float y1diff = a.y - std::floor(a.y) - 0.5f;
    float x2diff = b.x - std::floor(b.x) - 0.5f;
    float y2diff = b.y - std::floor(b.y) - 0.5f;
    const std::int32_t half_width = (std::int32_t)FIXED_ONE / 2;
    float x_offset = 0.0f, y_offset = 0.0f, x_offset_end = 0.0f, y_offset_end = 0.0f;
    Point v1 = a, v2 = b;
    std::int32_t x[4], y[4];
    if (std::fabs(dx) >= std::fabs(dy)) {
        // Mostly horizontal: the ends are cut by vertical edges.
        const float dydx = dy / dx;
        if (y2diff == -0.5f && dy < 0.0f) y2diff = 0.5f;
        bool draw_start, draw_end;
        if (std::fabs(x1diff) + std::fabs(y1diff) < 0.5f) {
            draw_start = true;
        } else if (sign(x1diff) == sign(-dx)) {
            draw_start = false;
        } else if (sign(-y1diff) != sign(dy)) {
            draw_start = true;
        } else {
            const float cut = fracf(a.y) + x1diff * dydx;
            draw_start = cut < 1.0f && cut > 0.0f;
        }
        if (std::fabs(x2diff) + std::fabs(y2diff) < 0.5f) {
            draw_end = false;
        } else if (sign(x2diff) != sign(-dx)) {
            draw_end = false;
        } else if (sign(-y2diff) == sign(dy)) {
            draw_end = true;
        } else {
            const float cut = fracf(b.y) + x2diff * dydx;
            draw_end = cut < 1.0f && cut > 0.0f;
        }
        // Whether the rectangle's ends cover the end pixels already; where
        // that differs from the rule, the end moves half a pixel along the
        // line.
        const bool will_draw_start = sign(-x1diff) != sign(dx);
        const bool will_draw_end = sign(x2diff) == sign(-dx) || x2diff == 0.0f;
        if (dx < 0.0f) {
            std::swap(v1, v2);
            if (will_draw_start != draw_start) {
                x_offset_end = -x1diff - 0.5f;
                y_offset_end = x_offset_end * dydx;
            }
            if (will_draw_end != draw_end) {
                x_offset = -x2diff - 0.5f;
                y_offset = x_offset * dydx;
            }
        } else {
            if (will_draw_start != draw_start) {
                x_offset = -x1diff + 0.5f;
                y_offset = x_offset * dydx;
            }
            if (will_draw_end != draw_end) {
                x_offset_end = -x2diff + 0.5f;
                y_offset_end = x_offset_end * dydx;
            }
        }
        x[0] = x[3] = snap(v1.x + x_offset - 0.5f);
        x[1] = x[2] = snap(v2.x + x_offset_end - 0.5f);
        const std::int32_t y1 = snap(v1.y + y_offset - 0.5f);
        const std::int32_t y2 = snap(v2.y + y_offset_end - 0.5f);
        y[0] = wrap((std::int64_t)y1 - half_width);
        y[1] = wrap((std::int64_t)y2 - half_width);
        y[2] = wrap((std::int64_t)y2 + half_width);
        y[3] = wrap((std::int64_t)y1 + half_width);
    } else {
        // Mostly vertical: the ends are cut by horizontal edges.
        const float dxdy = dx / dy;
        if (x2diff == -0.5f && dx < 0.0f) x2diff = 0.5f;
        bool draw_start, draw_end;
        if (std::fabs(x1diff) + std::fabs(y1diff) < 0.5f) {
            draw_start = true;
        } else if (sign(-y1diff) == sign(dy)) {
            draw_start = false;
        } else if (sign(x1diff) != sign(-dx)) {
            draw_start = true;
        } else {
            const float cut = fracf(a.x) + y1diff * dxdy;
            draw_start = cut < 1.0f && cut > 0.0f;
        }
        if (std::fabs(x2diff) + std::fabs(y2diff) < 0.5f) {
            draw_end = false;
        } else if (sign(-y2diff) != sign(dy)) {
            draw_end = false;
        } else if (sign(x2diff) == sign(-dx)) {
            draw_end = true;
        } else {
            const float cut = fracf(b.x) + y2diff * dxdy;
            draw_end = cut < 1.0f && cut >= 0.0f;
        }
        const bool will_draw_start = sign(y1diff) == sign(dy);
        const bool will_draw_end = sign(-y2diff) == sign(dy) || y2diff == 0.0f;
        if (dy > 0.0f) {
            std::swap(v1, v2);
            if (will_draw_start != draw_start) {
                y_offset_end = -y1diff + 0.5f;
                x_offset_end = y_offset_end * dxdy;
            }
            if (will_draw_end != draw_end) {
                y_offset = -y2diff + 0.5f;
                x_offset = y_offset * dxdy;
            }
        } else {
            if (will_draw_start != draw_start) {
                y_offset = -y1diff - 0.5f;
                x_offset = y_offset * dxdy;
            }
            if (will_draw_end != draw_end) {
                y_offset_end = -y2diff - 0.5f;
                x_offset_end = y_offset_end * dxdy;
            }
        }
        const std::int32_t x1 = snap(v1.x + x_offset - 0.5f);
        const std::int32_t x2 = snap(v2.x + x_offset_end - 0.5f);
        x[0] = wrap((std::int64_t)x1 - half_width);
        x[1] = wrap((std::int64_t)x2 - half_width);
        x[2] = wrap((std::int64_t)x2 + half_width);
        x[3] = wrap((std::int64_t)x1 + half_width);
        y[0] = y[3] = snap(v1.y + y_offset - 0.5f);
        y[1] = y[2] = snap(v2.y + y_offset_end - 0.5f);
    }

    // The pixels to test: the bounding box, rounded as the rasteriser
    // rounds it for its fill rule, within the window.
    const auto min4 = [](const std::int32_t* v) { return std::min({v[0], v[1], v[2], v[3]}); };
    const auto max4 = [](const std::int32_t* v) { return std::max({v[0], v[1], v[2], v[3]}); };
    const int x0 = std::max(wrap((std::int64_t)min4(x) + FIXED_ONE - 1) >> FIXED_ORDER, 0);
    const int x1 =
        std::min((wrap((std::int64_t)max4(x) + FIXED_ONE - 1) >> FIXED_ORDER) - 1, p.width - 1);
    const int y0 = std::max(wrap((std::int64_t)min4(y) + FIXED_ONE) >> FIXED_ORDER, 0);
    const int y1 =
        std::min((wrap((std::int64_t)max4(y) + FIXED_ONE) >> FIXED_ORDER) - 1, p.height - 1);
    if (x0 > x1 || y0 > y1) return;

    // Edge i runs from corner i to corner i+1; a pixel centre is inside
    // where every edge's function is positive, on an edge where the fill
    // rule gives it to this side.
    std::int64_t c[4], dcdx[4], dcdy[4];
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        dcdx[i] = wrap((std::int64_t)y[i] - y[j]);
        dcdy[i] = wrap((std::int64_t)x[i] - x[j]);
        c[i] = (std::int64_t)((std::uint64_t)(dcdx[i] * x[i]) - (std::uint64_t)(dcdy[i] * y[i]));
        if (dcdx[i] < 0 || (dcdx[i] == 0 && dcdy[i] < 0)) ++c[i];
        // The steps a pixel, kept in 32 bits as the rasteriser keeps them.
        dcdx[i] = wrap(dcdx[i] * FIXED_ONE);
        dcdy[i] = wrap(dcdy[i] * FIXED_ONE);
    }
    const auto inside = [&](int col, int row) {
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t e = (std::uint64_t)c[i] -
                                    (std::uint64_t)dcdx[i] * (std::uint64_t)col +
                                    (std::uint64_t)dcdy[i] * (std::uint64_t)row;
            if ((std::int64_t)e <= 0) return false;
        }
        return true;
    };
    for (int row = y0; row <= y1; ++row) {
        // The columns each edge leaves inside on this row (a pixel more on
        // either side for safety; every pixel is then tested as above).
        std::int64_t lo = x0, hi = x1;
        for (int i = 0; i < 4 && lo <= hi; ++i) {
            const __int128 a =
                (std::int64_t)((std::uint64_t)c[i] + (std::uint64_t)dcdy[i] * (std::uint64_t)row);
            const __int128 d = dcdx[i];
            if (d > 0) {
                // a - d col > 0: col < a / d.
                hi = (std::int64_t)std::min<__int128>(hi, a / d + 1);
            } else if (d < 0) {
                // col > a / d.
                lo = (std::int64_t)std::max<__int128>(lo, a / d - 1);
            } else if (a <= 0) {
                lo = hi + 1;
            }
        }
        for (std::int64_t col = lo; col <= hi; ++col) {
            if (inside((int)col, row)) put(p, (int)col, row, colour);
        }
    }
}

// Draws a velocity segment between two points in clip coordinates as GL
// passes it to the rasteriser. A line with an end outside the window goes
// through the clipper, which cuts it only at a band around the window
// (twice its size: the rasteriser keeps to the window itself) but places
// every end outside the window anew; an end beyond the band moves along
// the line onto it, at the largest fraction of the line any side of the
// band cuts off.
void draw_segment(const Picture& p, const Transform& t, Point a, Point b, Rgb colour) {
    const auto outside = [](Point q) {
        return q.x > 1.0f || 0.0f > q.x + 1.0f || q.y > 1.0f || 0.0f > q.y + 1.0f;
    };
    const bool a_out = outside(a), b_out = outside(b);
    if (!a_out && !b_out) {
        draw_line(p, window_point(t, a), window_point(t, b), colour);
        return;
    }
    // Distances inside the band's sides, as the clipper's plane
    // equations give them, for the sides either end is beyond.
    const auto distances = [](Point q, float d[4]) {
        d[0] = -0.5f * q.x + 1.0f;
        d[1] = 0.5f * q.x + 1.0f;
        d[2] = -0.5f * q.y + 1.0f;
        d[3] = 0.5f * q.y + 1.0f;
    };
    const auto sides = [](Point q) {
        return (q.x > 1.0f ? 1 : 0) | (0.0f > q.x + 1.0f ? 2 : 0) | (q.y > 1.0f ? 4 : 0) |
               (0.0f > q.y + 1.0f ? 8 : 0);
    };
    const int cut = sides(a) | sides(b);
    float da[4], db[4];
    distances(a, da);
    distances(b, db);
    float ta = 0.0f, tb = 0.0f;
    for (int k = 0; k < 4; ++k) {
        if ((cut & (1 << k)) == 0) continue;
        if (!std::isfinite(da[k]) || !std::isfinite(db[k])) return;
        if (db[k] < 0.0f) tb = std::max(tb, db[k] / (db[k] - da[k]));
        if (da[k] < 0.0f) ta = std::max(ta, da[k] / (da[k] - db[k]));
        if (ta + tb >= 1.0f) return;
    }
    const auto along = [](float f, Point out, Point in) {
        return Point{out.x + f * (in.x - out.x), out.y + f * (in.y - out.y)};
    };
    const Point wa = a_out ? recomputed_window_point(t, along(ta, a, b)) : window_point(t, a);
    const Point wb = b_out ? recomputed_window_point(t, along(tb, b, a)) : window_point(t, b);
    draw_line(p, wa, wb, colour);
}

// ---- Cells -----------------------------------------------------------------------

void fill_quad(const Picture& p, int i, int j, QuadColour q) {
    if (q.channel < 0) return;
    const int px = (int)cell_px;
    unsigned char level[3] = {0, 0, 0};
    level[q.channel] = colour_byte(q.level);
    const Rgb c{level[0], level[1], level[2]};
    const int col0 = j * px, col1 = std::min((j + 1) * px, p.width);
    const int row0 = std::max(p.height - (i + 1) * px, 0), row1 = p.height - i * px;
    for (int row = row0; row < row1; ++row) {
        for (int col = col0; col < col1; ++col) put(p, col, row, c);
    }
}

}  // namespace

std::size_t cpu_picture_bytes(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    return (std::size_t)w * (std::size_t)h * 4;
}

unsigned char colour_byte(float level) {
    if (!(level > 0.0f)) return 0;
    if (level >= 1.0f) return 255;
    return (unsigned char)std::nearbyint(level * 255.0f);
}

namespace {

// The kept outline image: the order of the latest outline at every pixel
// (4n + 3 for the outline of the n-th cell in the per-cell order, 0 where
// none), for the window size and cell size it was drawn at. The outlines
// depend on those alone.
struct OutlineImage {
    int width = 0, height = 0;
    float cell = 0.0f;
    std::vector<std::int32_t> order;
};
OutlineImage outline_image;
std::vector<std::int32_t> frame_order;

// The order of cell (i, j)'s quad in the per-cell sequence; its segment
// follows it by 1, its outline by 2.
std::int32_t quad_order(int i, int j) {
    return 4 * (std::int32_t)(number_of(i, j) - 1) + 1;
}

// Draws the outline of cell (i, j) as the per-cell sequence draws it.
void draw_outline(const Picture& p, const Transform& t, int i, int j) {
    float corner_x[4], corner_y[4];
    cell_quad_corners(corner_x, corner_y);
    const float px = cell_centre(j);
    const float py = cell_centre(i);
    // A line-mode quad is drawn as its edges, each from the corner before
    // it: top-right to top-left, down the left, along the bottom, up the
    // right.
    Point corner[4];
    for (int k = 0; k < 4; ++k) {
        corner[k] = window_point(t, clip_point(t, px, py, corner_x[k], corner_y[k]));
    }
    for (int k = 0; k < 4; ++k) draw_line(p, corner[(k + 3) % 4], corner[k], {0, 255, 0});
}

// The quads and segments of every cell (and their outlines, unless `kept`
// holds them already) into p.
void draw_cells(Picture p, bool outlines) {
    const Transform t = window_transform(p.width, p.height);
    for (int i = GRID_INNER; i >= 1; --i) {
        for (int j = 1; j <= GRID_INNER; ++j) {
            const int c = cell_index(i, j);
            const float px = cell_centre(j);
            const float py = cell_centre(i);
            p.primitive = quad_order(i, j);
            fill_quad(p, i, j, obstacle_quad(c));
            fill_quad(p, i, j, density_quad(c));
            if (show_velocity != 0) {
                const SegmentEnd e = segment_end(c);
                p.primitive = quad_order(i, j) + 1;
                // A non-finite end has no clip coordinates: nothing is drawn.
                if (std::isfinite(e.x) && std::isfinite(e.y)) {
                    draw_segment(p, t, clip_point(t, px, py, 0.0f, 0.0f),
                                 clip_point(t, px, py, e.x, e.y), {255, 0, 0});
                }
            }
            if (outlines) {
                p.primitive = quad_order(i, j) + 2;
                draw_outline(p, t, i, j);
            }
        }
    }
}

// Clears the picture to opaque black.
void clear(unsigned char* rgba, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; k += 4) {
        rgba[k] = rgba[k + 1] = rgba[k + 2] = 0;
        rgba[k + 3] = 255;
    }
}

}  // namespace

void draw_cells_cpu_per_cell(unsigned char* rgba) {
    const std::size_t bytes = cpu_picture_bytes(window_width, window_height);
    clear(rgba, bytes);
    if (bytes == 0) return;
    draw_cells({rgba, window_width, window_height}, show_grid != 0);
}

void draw_cells_cpu(unsigned char* rgba) {
    if (show_grid == 0) {
        draw_cells_cpu_per_cell(rgba);
        return;
    }
    const int w = window_width, h = window_height;
    const std::size_t bytes = cpu_picture_bytes(w, h);
    if (bytes == 0) return;
    const std::size_t pixels = bytes / 4;
    // The outlines drawn once a size, in the painter's order; every frame
    // then starts from them, and the quads and segments paint only over
    // earlier primitives.
    if (outline_image.width != w || outline_image.height != h || outline_image.cell != cell_px) {
        outline_image.order.assign(pixels, 0);
        Picture p{nullptr, w, h, outline_image.order.data()};
        const Transform t = window_transform(w, h);
        for (int i = GRID_INNER; i >= 1; --i) {
            for (int j = 1; j <= GRID_INNER; ++j) {
                p.primitive = quad_order(i, j) + 2;
                draw_outline(p, t, i, j);
            }
        }
        outline_image.width = w;
        outline_image.height = h;
        outline_image.cell = cell_px;
    }
    frame_order = outline_image.order;
    for (std::size_t k = 0; k < pixels; ++k) {
        const bool green = frame_order[k] != 0;
        rgba[4 * k] = rgba[4 * k + 2] = 0;
        rgba[4 * k + 1] = green ? 255 : 0;
        rgba[4 * k + 3] = 255;
    }
    draw_cells({rgba, w, h, frame_order.data()}, false);
}

}  // namespace fluid
