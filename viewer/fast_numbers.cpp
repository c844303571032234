// fast_numbers.cpp - the numbers the fast drawing writes for the cells'
// lines, and its cell image's texels: the same on every platform.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fluid.hpp"
#include "viewer.hpp"

namespace fluid {

int number_of(int i, int j) {
    return (GRID_INNER - i) * GRID_INNER + (j - 1) + 1;
}

bool number_digits(const int buffer_bits[3], int digit_bits[3]) {
    int total = 0;
    for (int k = 0; k < 3; ++k) {
        const int bits = buffer_bits[k];
        if (bits < MIN_DIGIT_CHANNEL_BITS || bits > MAX_DIGIT_CHANNEL_BITS) return false;
        digit_bits[k] = std::min(bits, 8);
        total += digit_bits[k];
    }
    return (1L << total) > NUMBERED_CELLS;
}

unsigned char digit_byte(long d, int digit) {
    const long top = (1L << digit) - 1;
    return (unsigned char)((d * 255 + top - 1) / top);
}

void number_colour(int n, const int digit_bits[3], unsigned char rgb[3]) {
    long rest = n;
    for (int k = 2; k >= 0; --k) {
        rgb[k] = digit_byte(rest & ((1L << digit_bits[k]) - 1), digit_bits[k]);
        rest >>= digit_bits[k];
    }
}

int number_in(const unsigned v[3], unsigned full, const int digit_bits[3]) {
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        const unsigned top = (1u << digit_bits[k]) - 1;
        n = (n << digit_bits[k]) | (int)((2ull * v[k] * top + full) / (2ull * full));
    }
    return n;
}

void numbers_in_bytes(const unsigned char* rgba, std::size_t pixels, const int digit_bits[3],
                      int* numbers) {
    // Each channel's digit of every byte, looked up.
    int digit[3][256];
    for (int k = 0; k < 3; ++k) {
        for (unsigned v = 0; v < 256; ++v) {
            const unsigned one[3] = {k == 0 ? v : 0, k == 1 ? v : 0, k == 2 ? v : 0};
            digit[k][v] = number_in(one, 255, digit_bits);
        }
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* c = &rgba[4 * p];
        numbers[p] = digit[0][c[0]] | digit[1][c[1]] | digit[2][c[2]];
    }
}

namespace {

// A well-mixed 32-bit value of k and a salt.
std::uint32_t mix(std::uint32_t k, std::uint32_t salt) {
    std::uint32_t x = k * 0x9e3779b9u + salt * 0x85ebca6bu + 0x165667b1u;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A fraction in [0, 1) of k and a salt.
double fraction(int k, std::uint32_t salt) {
    return (double)mix((std::uint32_t)k, salt) / 4294967296.0;
}

}  // namespace

CheckSegment check_segment(int k) {
    CheckSegment s{};
    // A cell of the edge rows and columns for half of them (the top-right
    // corner's, whose positions are the largest, among them), anywhere
    // for the rest.
    const int anywhere_i = 1 + (int)(fraction(k, 1) * GRID_INNER);
    const int anywhere_j = 1 + (int)(fraction(k, 2) * GRID_INNER);
    const int edge = 1 + (int)(fraction(k, 3) * 3);  // 1 to 3 cells from an edge
    switch (k % 8) {
        case 0:
            s = {GRID_INNER + 1 - edge, anywhere_j, {}};
            break;  // top
        case 1:
            s = {anywhere_i, GRID_INNER + 1 - edge, {}};
            break;  // right
        case 2:
            s = {edge, anywhere_j, {}};
            break;  // bottom
        case 3:
            s = {anywhere_i, edge, {}};
            break;  // left
        case 4:
            s = {GRID_INNER + 1 - edge, GRID_INNER + 1 - edge, {}};
            break;
        default:
            s = {anywhere_i, anywhere_j, {}};
            break;
    }
    float vx = 0.0f, vy = 0.0f;
    if (k % 2 == 1) {
        // Half of them in the directions of small whole steps (b, a), exactly:
        // from a cell's centre, on a whole or half pixel, such a line passes
        // right through the places between pixels where the rasterisers'
        // rules for ties decide, and where drivers and orientations part.
        int a = (int)(mix((std::uint32_t)k, 8) % 13) - 6;
        const int b = (int)(mix((std::uint32_t)k, 9) % 13) - 6;
        if (a == 0 && b == 0) a = 1;
        const float t = (float)(1 + mix((std::uint32_t)k, 10) % 48) / 64.0f;
        vx = (float)b * t;
        vy = (float)a * t;
    } else {
        // The others of every angle, of lengths in cells from none, under a
        // pixel, within a cell, a few cells as velocity fields mostly have
        // them, across much of the grid, out of the window to far beyond it.
        const double scales[] = {0.0, 1e-3, 0.3,  0.3,  1.0,  1.0,  2.0,   4.0,
                                 4.0, 8.0,  10.0, 15.0, 30.0, 60.0, 150.0, 1e30};
        const double length = scales[mix((std::uint32_t)k, 4) % 16] * (0.5 + fraction(k, 5));
        const double angle = fraction(k, 6) * 6.283185307179586;
        // A velocity of 0.1 a cell draws a segment one cell long.
        vx = (float)(0.1 * length * std::cos(angle));
        vy = (float)(0.1 * length * std::sin(angle));
    }
    if (k % 97 == 13) {
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        (k % 2 == 0 ? vx : vy) = odd[(k / 97) % 3];
    }
    s.end = segment_end_of(vx, vy);
    return s;
}

void cell_texel(QuadColour q, float texel[2]) {
    texel[0] = q.channel < 0 ? 0.0f : q.level < 1.0f ? q.level : 1.0f;
    texel[1] = (float)(q.channel + 1);
}

const char* line_way_name(LineWay way) {
    switch (way) {
        case LineWay::framebuffer:
            return "framebuffer";
        case LineWay::framebuffer_flipped:
            return "framebuffer upside down";
        case LineWay::framebuffer_clip_top:
            return "framebuffer, clip origin at the top";
        case LineWay::back_buffer:
            return "back buffer, copied";
        default:
            return "none";
    }
}

const char* shader_constants() {
    static const std::string text = "const int GRID_INNER = " + std::to_string(GRID_INNER) + ";\n";
    return text.c_str();
}

int last_pass_program(bool segments, bool outlines) {
    return (segments ? 1 : 0) + (outlines ? 2 : 0);
}

float last_pass_cell_scale() {
    return (float)(1.0 / (double)cell_px);
}

}  // namespace fluid
