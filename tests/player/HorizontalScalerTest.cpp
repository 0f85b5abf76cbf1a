// Lines shrunk across: eight pixels at a time give exactly what one at a time gives, and
// both stay within two levels of libyuv's bilinear filter (6-bit weights against its
// 16-bit ones: half a 64th of the step between two neighbours, on noise), at the factors the console sees
// (1080p and 720p into the video pane, their chroma, odd widths) and beyond the reach of
// one load per four pixels.

#include <gtest/gtest.h>

#include <libyuv/scale.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "player/HorizontalScaler.h"

namespace {

struct WidthCase {
    int src;
    int dst;
    bool bSimd; // whether eight at a time can reach every pair
};

TEST(HorizontalScaler, MatchesOnePixelAtATimeAndLibyuv)
{
    const WidthCase cases[] = {{1920, 712, true}, {960, 356, true}, {1280, 712, true}, {640, 301, true},
                               {641, 37, false},  {1920, 1919, true}, {1920, 400, false}};
    std::mt19937 random(7);
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
        std::vector<uint8_t> line(size_t(c.src + CHorizontalScaler::kReadPast));
        for (int i = 0; i < c.src; ++i)
            line[size_t(i)] = uint8_t(random());
        line[0] = 255; // the edges: no pixel beyond them is read into the picture
        line[size_t(c.src - 1)] = 0;
        CHorizontalScaler fast, slow;
        fast.Prepare(c.src, c.dst);
        slow.Prepare(c.src, c.dst, false);
        EXPECT_FALSE(slow.UsesSimd());
        if (__builtin_cpu_supports("ssse3")) {
            EXPECT_EQ(fast.UsesSimd(), c.bSimd);
        }
        std::vector<uint8_t> got(size_t(c.dst) + 8, 0xAA), want(size_t(c.dst) + 8, 0xAA), yuv(size_t(c.dst));
        fast.ScaleLine(line.data(), got.data());
        slow.ScaleLine(line.data(), want.data());
        EXPECT_EQ(got, want); // the padding after the line untouched as well
        libyuv::ScalePlane(line.data(), c.src, c.src, 1, yuv.data(), c.dst, c.dst, 1, libyuv::kFilterLinear);
        for (int i = 0; i < c.dst; ++i)
            ASSERT_LE(std::abs(int(got[size_t(i)]) - int(yuv[size_t(i)])), 2) << "pixel " << i;
    }
}

} // namespace
