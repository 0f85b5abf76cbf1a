// The picture converter against libswscale's own conversion with the matching matrix:
// colour bars in BT.601 and BT.709, limited and full range, at the picture's own size,
// scaled down and up, through the libyuv path and through the whole-frame fallback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "player/FfmpegHandles.h"
#include "player/PictureConverter.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 176;
constexpr int kBars = 8;

// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr QRgb kBarColours[kBars] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x000000};

struct Colour {
    bool b709;
    bool bFull;
};

const int* Coefficients(bool b709) { return sws_getCoefficients(b709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT); }

SwsContextPtr Scaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df, int srcFull, int dstFull,
                     bool b709)
{
    SwsContextPtr c(sws_getContext(sw, sh, sf, dw, dh, df, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                   nullptr, nullptr, nullptr));
    if (c)
        sws_setColorspaceDetails(c.get(), Coefficients(b709), srcFull, Coefficients(b709), dstFull, 0, 1 << 16,
                                 1 << 16);
    return c;
}

// Colour bars as the decoder would hand them over: planes in format, tagged with the
// matrix and range they were made with.
AvFramePtr Bars(AVPixelFormat format, Colour colour, bool bInterlaced = false)
{
    QImage rgb(kW, kH, QImage::Format_RGB32);
    for (int x = 0; x < kW; ++x)
        for (int y = 0; y < kH; ++y)
            rgb.setPixel(x, y, 0xFF000000 | kBarColours[x * kBars / kW]);
    AvFramePtr f(av_frame_alloc());
    f->format = format;
    f->width = kW;
    f->height = kH;
    f->colorspace = colour.b709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    f->color_range = colour.bFull ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    f->interlaced_frame = bInterlaced ? 1 : 0;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    SwsContextPtr c = Scaler(kW, kH, AV_PIX_FMT_RGB32, kW, kH, format, 1, colour.bFull ? 1 : 0, colour.b709);
    const uint8_t* src[4] = {rgb.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(rgb.bytesPerLine()), 0, 0, 0};
    sws_scale(c.get(), src, srcStride, 0, kH, f->data, f->linesize);
    return f;
}

QImage Reference(const AVFrame* f, QSize size, Colour colour)
{
    QImage out(size, QImage::Format_RGB32);
    SwsContextPtr c = Scaler(f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                             AV_PIX_FMT_RGB32, colour.bFull ? 1 : 0, 1, colour.b709);
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(c.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    return out;
}

// The largest difference of any channel inside the bars, two pixels away from their
// edges (where scalers may blend differently), and the mean over the whole picture.
struct Difference {
    int nMaxInside = 0;
    double dMean = 0;
};

Difference Compare(const QImage& a, const QImage& b)
{
    Difference d;
    double sum = 0;
    const int barWidth = a.width() / kBars;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int diff = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))});
            sum += diff;
            const int inBar = x % std::max(1, barWidth);
            if (inBar >= 2 && inBar < barWidth - 2 && x < barWidth * kBars)
                d.nMaxInside = std::max(d.nMaxInside, diff);
        }
    }
    d.dMean = sum / (a.width() * a.height());
    return d;
}

struct Case {
    const char* name;
    AVPixelFormat format;
    bool bInterlaced;
    Colour colour;
    QSize size;
    bool bFast;
};

} // namespace

TEST(PictureConverter, ColourBarsMatchLibswscaleWithTheMatchingMatrix)
{
    const Case cases[] = {
        {"601 limited, own size", AV_PIX_FMT_YUV420P, false, {false, false}, {kW, kH}, true},
        {"601 full, own size", AV_PIX_FMT_YUV420P, false, {false, true}, {kW, kH}, true},
        {"709 limited, own size", AV_PIX_FMT_YUV420P, false, {true, false}, {kW, kH}, true},
        {"709 full, own size", AV_PIX_FMT_YUV420P, false, {true, true}, {kW, kH}, true},
        {"709 limited, down", AV_PIX_FMT_YUV420P, false, {true, false}, {200, 110}, true},
        {"601 full, up", AV_PIX_FMT_YUV420P, false, {false, true}, {480, 264}, true},
        {"yuvj420p is full range", AV_PIX_FMT_YUVJ420P, false, {false, true}, {240, 132}, true},
        {"4:2:2 fallback", AV_PIX_FMT_YUV422P, false, {true, false}, {200, 110}, false},
        {"4:4:4 fallback", AV_PIX_FMT_YUV444P, false, {false, true}, {kW, kH}, false},
        {"interlaced fallback", AV_PIX_FMT_YUV420P, true, {false, false}, {200, 110}, false},
    };
    CPictureConverter converter; // one for all: every case must set it up anew
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AvFramePtr frame = Bars(c.format, c.colour, c.bInterlaced);
        ASSERT_TRUE(frame);
        QImage image = CPictureConverter::MakeImage(c.size);
        ASSERT_TRUE(converter.Convert(frame.get(), &image));
        EXPECT_EQ(converter.LastWasFast(), c.bFast);
        const Difference d = Compare(image, Reference(frame.get(), c.size, c.colour));
        EXPECT_LE(d.nMaxInside, 4);
        // At the edges the reference interpolates chroma where the fast conversion repeats it.
        EXPECT_LT(d.dMean, 6.0);
        // The tolerance tells the matrices apart: read with the other one, it fails.
        const Difference wrong = Compare(image, Reference(frame.get(), c.size, {!c.colour.b709, c.colour.bFull}));
        EXPECT_GT(wrong.nMaxInside, 8);
    }
}

TEST(PictureConverter, RefusesWhatItCannotFill)
{
    CPictureConverter converter;
    const AvFramePtr frame = Bars(AV_PIX_FMT_YUV420P, {false, false});
    QImage null;
    EXPECT_FALSE(converter.Convert(frame.get(), &null));
    QImage wrongFormat(kW, kH, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(converter.Convert(frame.get(), &wrongFormat));
}
