/*
 * Paints a numbered test picture straight into a yuv420p frame and reads that number back from a
 * decoded RGB picture. Drawing goes in layers, each covering what lies beneath it: background,
 * optional texture, corner areas, moving square, clock, number cells. Solid rectangles pass
 * through one painter, which clips them and converts their colour; the texture writes the planes
 * itself. The reader repeats the cell arithmetic of the drawing, so the two must change together.
 * Nothing is kept between calls.
 */
#include "live/TestPicture.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace sim {
namespace {

struct Yuv {
    uint8_t y, u, v;
};

// BT.601, limited range.
Yuv ToYuv(Rgb c)
{
    // Weights are scaled by 256 and the 128 inside each sum rounds. White gives y = 16 + (56228 >>
    // 8) = 235; red gives u = 128 + (-9562 >> 8) = 90, the shift rounding downwards.
    const int r = c.r, g = c.g, b = c.b;
    return {static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)),
            static_cast<uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8)),
            static_cast<uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8))};
}

// Borrows the frame, which must outlive it and have 8-bit planes with chroma halved in both
// directions.
class Painter
{
public:
    explicit Painter(AVFrame* frame) : m_frame(frame) {}

    // Fills [x0, x1) × [y0, y1) in pixels; chroma covers the 2×2 blocks it touches.
    void Fill(int x0, int y0, int x1, int y1, Rgb colour)
    {
        const int w = m_frame->width, h = m_frame->height;
        // Clipping keeps the writes inside the planes. The empty test must follow it, since a
        // negative width would become a huge size in memset.
        x0 = Clamp(x0, w), x1 = Clamp(x1, w), y0 = Clamp(y0, h), y1 = Clamp(y1, h);
        if (x0 >= x1 || y0 >= y1)
            return;
        const Yuv c = ToYuv(colour);
        for (int y = y0; y < y1; ++y)
            memset(m_frame->data[0] + y * m_frame->linesize[0] + x0, c.y, x1 - x0);
        // The start rounds down and the end rounds up: pixels 3 to 5 fill chroma columns 1 and 2,
        // which also tints pixel 2.
        for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
            memset(m_frame->data[1] + y * m_frame->linesize[1] + x0 / 2, c.u, (x1 + 1) / 2 - x0 / 2);
            memset(m_frame->data[2] + y * m_frame->linesize[2] + x0 / 2, c.v, (x1 + 1) / 2 - x0 / 2);
        }
    }

    // x in sixteenths of the width, y in sixteenths of the height.
    void FillGrid(int gx0, int gy0, int gx1, int gy1, Rgb colour)
    {
        Fill(X(gx0), Y(gy0), X(gx1), Y(gy1), colour);
    }

    int X(int sixteenths) const { return m_frame->width * sixteenths / 16; }
    int Y(int sixteenths) const { return m_frame->height * sixteenths / 16; }

private:
    static int Clamp(int v, int max) { return v < 0 ? 0 : (v > max ? max : v); }
    AVFrame* m_frame;
};

// Seven segments a..g of a digit, each as a rectangle in a 4 × 7 cell grid.
struct Segment {
    int x0, y0, x1, y1;
};
// The order is the bit order of kDigitSegments: bit s of a digit's mask lights entry s.
constexpr Segment kSegments[7] = {
    {0, 0, 4, 1}, // a
    {3, 0, 4, 4}, // b
    {3, 3, 4, 7}, // c
    {0, 6, 4, 7}, // d
    {0, 3, 1, 7}, // e
    {0, 0, 1, 4}, // f
    {0, 3, 4, 4}, // g
};
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void DrawClock(Painter& p, const std::string& text)
{
    const Rgb white = {255, 255, 255};
    const int boxX0 = p.X(4), boxX1 = p.X(12), boxY0 = p.Y(6), boxY1 = p.Y(10);
    p.Fill(boxX0, boxY0, boxX1, boxY1, {0, 0, 0});
    const int n = static_cast<int>(text.size());
    if (n == 0)
        return;
    // Each character takes 6 units (4 for the digit, 2 of gap); the digits stand 7 units tall.
    const int unit = std::min((boxX1 - boxX0) / (n * 6 + 2), (boxY1 - boxY0) / 9);
    if (unit < 1)
        return;
    // The last character's gap is left out when centring. At 640 × 360 eight characters get unit 6
    // and span 46 units, 276 of 320 pixels, so x starts at 160 + 22.
    int x = boxX0 + ((boxX1 - boxX0) - unit * (n * 6 - 2)) / 2;
    const int y = boxY0 + ((boxY1 - boxY0) - unit * 7) / 2;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            const uint8_t mask = kDigitSegments[ch - '0'];
            for (int s = 0; s < 7; ++s) {
                if (mask & (1 << s)) {
                    const Segment& g = kSegments[s];
                    p.Fill(x + g.x0 * unit, y + g.y0 * unit, x + g.x1 * unit, y + g.y1 * unit, white);
                }
            }
        } else if (ch == ':') {
            p.Fill(x + unit, y + 2 * unit, x + 2 * unit, y + 3 * unit, white);
            p.Fill(x + unit, y + 4 * unit, x + 2 * unit, y + 5 * unit, white);
        }
        // Characters that are neither digits nor colons still take up their place, as a blank.
        x += unit * 6;
    }
}

// A diagonal interference pattern drifting a few pixels per frame, with a little
// per-pixel noise, in luma and chroma.
void DrawTexture(AVFrame* frame, uint32_t index)
{
    // Seeding from the index gives the same noise whenever the same frame is drawn.
    uint32_t seed = index * 2654435761u;
    for (int y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int v = (((x * 3 + static_cast<int>(index) * 5) ^ (y * 2 + static_cast<int>(index) * 3)) & 63);
            row[x] = static_cast<uint8_t>(48 + v + ((seed >> 28) & 7));
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < frame->width / 2; ++x)
                row[x] = static_cast<uint8_t>(112 + (((x + y * plane + static_cast<int>(index)) >> 2) & 31));
        }
    }
}

} // namespace

void DrawTestPicture(AVFrame* frame, uint32_t index, const std::string& clock, bool busy)
{
    Painter p(frame);
    p.Fill(0, 0, frame->width, frame->height, kPictureBackground);
    if (busy)
        DrawTexture(frame, index);
    for (const PictureArea& a : kPictureAreas)
        p.FillGrid(a.x0, a.y0, a.x1, a.y1, a.colour);

    // The moving square sweeps the middle of the band y 4..6 once every 64 frames.
    const int bandX0 = p.X(4), bandX1 = p.X(12), bandY0 = p.Y(4), bandY1 = p.Y(6);
    const int side = bandY1 - bandY0;
    const int travel = (bandX1 - bandX0) - side;
    // At 640 × 360 travel is 275, so frame 63 puts the square flush with the right edge. A picture
    // too narrow for any travel keeps it at the left.
    const int x = bandX0 + (travel > 0 ? static_cast<int>(index % 64) * travel / 63 : 0);
    p.Fill(x, bandY0, x + side, bandY1, {255, 255, 0});

    DrawClock(p, clock);

    const int cellsX0 = p.X(4), cellsX1 = p.X(12);
    for (int bit = 0; bit < kFrameNumberBits; ++bit) {
        // Only the low 16 bits are shown, so frame 65536 reads as 0.
        const bool on = (index >> (kFrameNumberBits - 1 - bit)) & 1;
        // Computing both edges from the full width spreads any remainder, and neighbouring cells
        // meet without gaps.
        const int cx0 = cellsX0 + (cellsX1 - cellsX0) * bit / kFrameNumberBits;
        const int cx1 = cellsX0 + (cellsX1 - cellsX0) * (bit + 1) / kFrameNumberBits;
        p.Fill(cx0, p.Y(12), cx1, p.Y(14), on ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    }
}

int ReadFrameNumber(const uint8_t* rgb32, int stride, int width, int height)
{
    if (!rgb32 || width < 16 || height < 16)
        return -1;
    const int cellsX0 = width * 4 / 16, cellsX1 = width * 12 / 16;
    const int y = (height * 12 / 16 + height * 14 / 16) / 2;
    int value = 0;
    for (int bit = 0; bit < kFrameNumberBits; ++bit) {
        const int cx0 = cellsX0 + (cellsX1 - cellsX0) * bit / kFrameNumberBits;
        const int cx1 = cellsX0 + (cellsX1 - cellsX0) * (bit + 1) / kFrameNumberBits;
        // One pixel at the cell's centre decides, far from edges blurred by coding. The stride is
        // in bytes, hence added before the cast.
        const uint32_t px = reinterpret_cast<const uint32_t*>(rgb32 + y * stride)[(cx0 + cx1) / 2];
        const int luma = (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3;
        // A single cell between the two thresholds rejects the whole number.
        if (luma > 170)
            value = (value << 1) | 1;
        else if (luma < 85)
            value = value << 1;
        else
            return -1;
    }
    return value;
}

} // namespace sim
