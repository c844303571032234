// fast_shaders.hpp - the fast drawing's shader text, one source for the
// desktop (GLSL 1.30) and the web page (GLSL ES 3.00). A program is its
// version's prefix and shader_constants() followed by the text; the text
// writes fragment_colour, which the prefix makes the version's output.
#pragma once

#define FLUIDS_GLSL_130 \
    "#version 130\n"    \
    "#define fragment_colour gl_FragColor\n"

#define FLUIDS_GLSL_ES_300         \
    "#version 300 es\n"            \
    "precision highp float;\n"     \
    "precision highp int;\n"       \
    "precision highp sampler2D;\n" \
    "out vec4 fragment_colour;\n"

// The colour of a cell texel: the level in the channel it names.
#define FLUIDS_QUAD_COLOUR                                                                     \
    "vec4 quad_colour(vec2 t) {\n"                                                             \
    "    return vec4(t.g == 1.0 ? t.r : 0.0, t.g == 2.0 ? t.r : 0.0, t.g == 3.0 ? t.r : 0.0, " \
    "1.0);\n"                                                                                  \
    "}\n"

// The number a copied image holds at pixel p: one digit a channel, each read
// as the nearest of its channel's levels.
#define FLUIDS_NUMBER                                                          \
    "uniform ivec3 levels;  // the top value of each channel's digit\n"        \
    "int number(sampler2D image, ivec2 p) {\n"                                 \
    "    ivec3 d = ivec3(texelFetch(image, p, 0).rgb * vec3(levels) + 0.5);\n" \
    "    return (d.r * (levels.g + 1) + d.g) * (levels.b + 1) + d.b;\n"        \
    "}\n"

// The last pass: per pixel, the latest of the cell's quad, the latest
// segment and the latest outline over it, of the images that one of
// FLUIDS_LAST_PASS_IMAGES switches on. Every lookup is an integer texel
// fetch: no texture coordinate is rounded at a texel edge. The images that
// have the window's size are read at the pixel's own coordinates; the cell
// image at the pixel's cell, the whole part of its position in cells, which
// the vertex stage gives as window pixels times cell_scale = fl(1 /
// cell_px) for the rasteriser to interpolate (cheaper per pixel in a
// software rasteriser than a product with gl_FragCoord, and much cheaper
// than an integer division). At a pixel's centre the exact quotient is at
// least 0.5 / cell_px from a whole number, far more than the rounding of
// the product and the interpolation below 2^20 pixels.
#define FLUIDS_LAST_PASS                                                                     \
    "uniform sampler2D cells;     // 126 x 126: level, band (0 where no quad is drawn)\n"    \
    "uniform sampler2D segments;  // window-sized: latest segment's cell number + 1\n"       \
    "uniform sampler2D outlines;  // window-sized: latest outline's cell number + 1\n"       \
    "uniform ivec2 segment_rows;  // window row r is row x + y r of the image\n"             \
    "uniform ivec2 outline_rows;\n"                                                          \
    "in vec2 cell_position;  // the pixel's position in cells (column j, row "               \
    "i)\n" FLUIDS_QUAD_COLOUR FLUIDS_NUMBER                                                  \
    "void main() {\n"                                                                        \
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"                                                \
    "    ivec2 c = ivec2(cell_position);\n"                                                  \
    "    int latest = 0;\n"                                                                  \
    "    vec4 colour = vec4(0.0, 0.0, 0.0, 1.0);\n"                                          \
    "    if (c.x >= 1 && c.x <= GRID_INNER && c.y >= 1 && c.y <= GRID_INNER) {\n"            \
    "        vec2 t = texelFetch(cells, c - 1, 0).rg;\n"                                     \
    "        if (t.g != 0.0) {\n"                                                            \
    "            latest = 4 * ((GRID_INNER - c.y) * GRID_INNER + c.x - 1) + 1;\n"            \
    "            colour = quad_colour(t);\n"                                                 \
    "        }\n"                                                                            \
    "    }\n"                                                                                \
    "#if USE_SEGMENTS\n"                                                                     \
    "    {\n"                                                                                \
    "        int n = number(segments, ivec2(p.x, segment_rows.x + segment_rows.y * p.y));\n" \
    "        if (n > 0 && 4 * (n - 1) + 2 > latest) {\n"                                     \
    "            latest = 4 * (n - 1) + 2;\n"                                                \
    "            colour = vec4(1.0, 0.0, 0.0, 1.0);\n"                                       \
    "        }\n"                                                                            \
    "    }\n"                                                                                \
    "#endif\n"                                                                               \
    "#if USE_OUTLINES\n"                                                                     \
    "    {\n"                                                                                \
    "        int n = number(outlines, ivec2(p.x, outline_rows.x + outline_rows.y * p.y));\n" \
    "        if (n > 0 && 4 * (n - 1) + 3 > latest) colour = vec4(0.0, 1.0, 0.0, 1.0);\n"    \
    "    }\n"                                                                                \
    "#endif\n"                                                                               \
    "    fragment_colour = colour;\n"                                                        \
    "}\n"

// The last pass's programs, by index segments + 2 * outlines: the defines
// that go between the version's prefix and FLUIDS_LAST_PASS. A program of
// its own for each choice of images, rather than a uniform switch, so that
// a frame does no work for an image it does not show (with the switch,
// llvmpipe drew the cells alone about half a millisecond a frame slower at
// 512 by 512).
#define FLUIDS_LAST_PASS_IMAGES                                 \
    {                                                           \
        "#define USE_SEGMENTS 0\n#define USE_OUTLINES 0\n",     \
            "#define USE_SEGMENTS 1\n#define USE_OUTLINES 0\n", \
            "#define USE_SEGMENTS 0\n#define USE_OUTLINES 1\n", \
            "#define USE_SEGMENTS 1\n#define USE_OUTLINES 1\n"  \
    }

// The check's reading of a number image: whether pixel p holds the number
// base + k + 1 of the k-th pixel of the window (row by row) for k < count,
// and 0 beyond.
#define FLUIDS_CHECK_NUMBERS                                                                 \
    "uniform sampler2D image;\n"                                                             \
    "uniform int width, base, count;\n" FLUIDS_NUMBER                                        \
    "void main() {\n"                                                                        \
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"                                                \
    "    int k = p.y * width + p.x;\n"                                                       \
    "    fragment_colour = vec4(number(image, p) == (k < count ? base + k + 1 : 0) ? 1.0 : " \
    "0.0, 0.0, 0.0, 1.0);\n"                                                                 \
    "}\n"
