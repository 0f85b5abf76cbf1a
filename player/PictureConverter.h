#pragma once
// A decoded picture to RGB32 at the size it is shown at, on the calling thread only (no
// worker is woken per picture). Progressive 4:2:0 pictures are scaled by libyuv
// (bilinear, on the planes, a quarter of the work of scaling RGB), then converted at the
// shown size with the picture's own matrix and range: by libyuv where it is exact
// (BT.601, and full range), by libswscale for BT.709 limited range. Everything else
// (other chroma formats, interlaced pictures) libswscale scales and converts whole.

#include <QImage>

#include <cstdint>
#include <vector>

#include "player/FfmpegHandles.h"

class CPictureConverter
{
public:
    CPictureConverter() = default;
    CPictureConverter(const CPictureConverter&) = delete;
    CPictureConverter& operator=(const CPictureConverter&) = delete;

    // An RGB32 image that Convert() may fill: libswscale's vector code writes whole
    // blocks of pixels, so each line is padded and a spare line follows the last.
    static QImage MakeImage(QSize size);
    // Fills *pImage (made by MakeImage, of the size wanted) from pFrame. False when the
    // picture cannot be converted.
    bool Convert(const AVFrame* pFrame, QImage* pImage);
    // Whether the last Convert() scaled with libyuv; for tests and the benchmark.
    bool LastWasFast() const { return m_bLastFast; }

private:
    // The picture's planes, as the colour conversion reads them.
    struct Planes {
        const uint8_t* data[4] = {};
        int linesize[4] = {};
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
    };
    bool ScalePlanes(const AVFrame* pFrame, int width, int height, Planes* pOut);
    bool SetUpColour(const Planes& src, int width, int height, bool bBt709, bool bFullRange);

    // The picture scaled to the shown size (I420), kept from picture to picture.
    std::vector<uint8_t> m_scaled;

    SwsContextPtr m_sws;
    // What m_sws was set up for.
    int m_nSrcWidth = 0, m_nSrcHeight = 0, m_nSrcFormat = -1;
    int m_nDstWidth = 0, m_nDstHeight = 0;
    bool m_bSwsBt709 = false, m_bSwsFullRange = false;

    bool m_bLastFast = false;
};
