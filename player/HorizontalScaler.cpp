/*
 * Works out once per pair of widths which two neighbouring source pixels each output pixel blends
 * and with what weights, then applies those tables to line after line. Prepare must run before
 * ScaleLine, which only reads them. ScaleLine lets ScaleLineSimd do whole groups of eight when
 * Prepare could build blocks for them, and finishes the rest one pixel at a time with the same
 * rounding.
 */
#include "player/HorizontalScaler.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMADESK_HSCALE_SSSE3 1
#endif

namespace {

constexpr int kWeightBits = 6;
constexpr int kOne = 1 << kWeightBits;

} // namespace

void CHorizontalScaler::Prepare(int srcWidth, int dstWidth, bool bSimd)
{
    m_srcWidth = srcWidth;
    m_dstWidth = dstWidth;
    m_left.resize(size_t(dstWidth));
    m_weight.resize(size_t(dstWidth));
    const int dx = int((int64_t(srcWidth) << 16) / dstWidth);
    // Half a step in, less half a pixel, puts the samples on pixel centres. For 1920 to 1280, dx
    // is 98304 (1.5) and x starts at 16384 (0.25): pixel 0 gets left 0 and weight 16, pixel 1 at
    // 1.75 gets left 1 and weight 48.
    int x = (dx >> 1) - 32768;
    const int maxX = (srcWidth - 1) << 16;
    for (int i = 0; i < dstWidth; ++i, x += dx) {
        const int at = x < 0 ? 0 : (x > maxX ? maxX : x);
        m_left[size_t(i)] = at >> 16;
        // The right pixel only counts inside the line.
        m_weight[size_t(i)] = (at >> 16) + 1 < srcWidth ? uint8_t(((at & 0xFFFF) + (1 << 9)) >> (16 - kWeightBits)) : 0;
    }
    m_blocks.clear();
    // Stays false until every block is built, so an early return below keeps ScaleLine on the
    // per-pixel tables and a half-filled m_blocks goes unread.
    m_bSimd = false;
#ifdef LUMADESK_HSCALE_SSSE3
    if (!bSimd || !__builtin_cpu_supports("ssse3"))
        return;
    for (int i = 0; i + 8 <= dstWidth; i += 8) {
        Block b{};
        for (int half = 0; half < 2; ++half) {
            const int first = i + 4 * half;
            b.load[half] = m_left[size_t(first)];
            for (int k = 0; k < 4; ++k) {
                const int offset = m_left[size_t(first + k)] - b.load[half];
                if (offset + 1 > 15)
                    return; // shrunk too far for one load per four pixels
                const int w = m_weight[size_t(first + k)];
                const int pair = 8 * half + 2 * k;
                b.shuffle[size_t(pair)] = uint8_t(offset);
                b.shuffle[size_t(pair + 1)] = uint8_t(offset + 1);
                b.weights[size_t(pair)] = int8_t(kOne - w);
                b.weights[size_t(pair + 1)] = int8_t(w);
            }
        }
        m_blocks.push_back(b);
    }
    m_bSimd = true;
#endif
}

void CHorizontalScaler::ScaleLine(const uint8_t* src, uint8_t* dst) const
{
    int i = 0;
    if (m_bSimd) {
        ScaleLineSimd(src, dst);
        i = int(m_blocks.size()) * 8;
    }
    for (; i < m_dstWidth; ++i) {
        const int left = m_left[size_t(i)];
        const int w = m_weight[size_t(i)];
        // A zero weight skips the read: at the last source pixel, left + 1 is outside the line.
        const int right = w ? src[left + 1] : 0;
        dst[i] = uint8_t((src[left] * (kOne - w) + right * w + kOne / 2) >> kWeightBits);
    }
}

#ifdef LUMADESK_HSCALE_SSSE3
__attribute__((target("ssse3"))) void CHorizontalScaler::ScaleLineSimd(const uint8_t* src, uint8_t* dst) const
{
    // (sum * 512 + 16384) >> 15 = (sum + 32) >> 6: the rounded 6-bit weighting.
    const __m128i round = _mm_set1_epi16(1 << (15 - kWeightBits));
    // OR-ed into the shuffle: the first load fills the low half, the second the high.
    const __m128i onlyLow = _mm_set_epi64x(int64_t(0x8080808080808080), 0);
    const __m128i onlyHigh = _mm_set_epi64x(0, int64_t(0x8080808080808080));
    uint8_t* out = dst;
    for (const Block& b : m_blocks) {
        // Takes 16 bytes even when the block starts near the line's end, hence kReadPast.
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + b.load[0]));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + b.load[1]));
        const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(b.shuffle.data()));
        const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(lo, _mm_or_si128(shuffle, onlyLow)),
                                           _mm_shuffle_epi8(hi, _mm_or_si128(shuffle, onlyHigh)));
        // Each sum is at most 255 * 64 = 16320, so the signed 16-bit lanes cannot saturate.
        const __m128i sums =
            _mm_maddubs_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(b.weights.data())));
        const __m128i pixels = _mm_mulhrs_epi16(sums, round);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pixels, pixels));
        out += 8;
    }
}
#else
void CHorizontalScaler::ScaleLineSimd(const uint8_t*, uint8_t*) const {}
#endif
