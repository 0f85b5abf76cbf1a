#pragma once
// The synthetic picture the simulated live server streams, and what a test may expect
// of it once decoded.
//
// Layout, in sixteenths of the width (x) and height (y):
//
//   x: 0    4                 12   16
//   y0 +----+-----------------+----+
//      |RED |    grey         |GRN |
//   4  +----+  yellow square  +----+   band y 4..6: a yellow square moving left to right
//      |    |  moving         |    |
//   6  |    +-----------------+    |
//      |    | black clock box |    |   band y 6..10: "HH:MM:SS" in white on black
//   10 |    +-----------------+    |
//   12 +----+ frame number    +----+   band y 12..14: the frame index, 16 cells, MSB
//      |BLUE| (16 b/w cells)  |WHT |   first; white = 1, black = 0
//   16 +----+-----------------+----+
//
// Everything not named is dark grey (64, 64, 64). The solid areas are written straight
// as BT.601 limited-range YUV, so a decoder's usual conversion gives back these RGB
// values within a few steps.

#include <cstdint>
#include <string>

extern "C" {
struct AVFrame;
}

namespace sim {

struct Rgb {
    uint8_t r, g, b;
};

// A solid area, in sixteenths of the picture: [x0, x1) × [y0, y1).
struct PictureArea {
    const char* name;
    int x0, y0, x1, y1;
    Rgb colour;
};

constexpr PictureArea kPictureAreas[] = {
    {"red", 0, 0, 4, 4, {255, 0, 0}},
    {"green", 12, 0, 16, 4, {0, 255, 0}},
    {"blue", 0, 12, 4, 16, {0, 0, 255}},
    {"white", 12, 12, 16, 16, {255, 255, 255}},
};
constexpr Rgb kPictureBackground = {64, 64, 64};
constexpr int kFrameNumberBits = 16;

// Draws frame `index` into a yuv420p frame; `clock` is the "HH:MM:SS" text to show.
// `busy` replaces the grey background with a moving texture, so that the picture costs
// what camera video costs to encode and decode (benchmarks); the named areas stay.
void DrawTestPicture(AVFrame* frame, uint32_t index, const std::string& clock, bool busy = false);

// Reads the frame number back from an RGB32 picture (0xAARRGGBB words, `stride` bytes
// per line) of the given size; -1 when the cells are not clearly black or white.
int ReadFrameNumber(const uint8_t* rgb32, int stride, int width, int height);

} // namespace sim
