#pragma once
// One line of a plane shrunk horizontally, bilinear: each pixel from the two source
// pixels around its centre, sampled where libyuv's bilinear scaling samples (16.16
// fixed point, the first pixel centred), with 6-bit weights. Where the CPU has SSSE3
// and the shrinking is at most about 4.5:1, eight pixels at a time from a shuffle of
// two 16-byte loads; otherwise one at a time. libyuv's own filter gathers each pixel's
// pair apart, and was the costliest step of the scaling left once the planes are read
// while still in the cache.

#include <array>
#include <cstdint>
#include <vector>

class CHorizontalScaler
{
public:
    // The source line must be readable this far beyond its last pixel.
    static constexpr int kReadPast = 16;

    // For lines of srcWidth pixels made dstWidth wide (dstWidth < srcWidth); bSimd false
    // keeps to one pixel at a time (tests).
    void Prepare(int srcWidth, int dstWidth, bool bSimd = true);
    bool IsPreparedFor(int srcWidth, int dstWidth) const
    {
        return m_srcWidth == srcWidth && m_dstWidth == dstWidth;
    }
    void ScaleLine(const uint8_t* src, uint8_t* dst) const;
    bool UsesSimd() const { return m_bSimd; }

private:
    void ScaleLineSimd(const uint8_t* src, uint8_t* dst) const;

    int m_srcWidth = 0;
    int m_dstWidth = 0;
    bool m_bSimd = false;
    // Per pixel: the left source pixel and the right one's weight (0..64).
    std::vector<int> m_left;
    std::vector<uint8_t> m_weight;
    // Per eight pixels: where each of the two loads starts, and the shuffle that puts
    // the pixel pairs side by side; the weights of the pairs.
    struct Block {
        int load[2];
        alignas(16) std::array<uint8_t, 16> shuffle;
        alignas(16) std::array<int8_t, 16> weights;
    };
    std::vector<Block> m_blocks;
};
