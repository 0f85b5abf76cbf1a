#pragma once
// A decoded picture to RGB32 at the size it is shown at, on the calling thread only (no
// worker is woken per picture). Progressive 4:2:0 pictures are scaled bilinear on the
// planes (a quarter of the work of scaling RGB; shrunk with libyuv's vertical step and
// CHorizontalScaler, while they decode where they can: ScaleBand; enlarged by libyuv),
// then converted at the
// shown size with the picture's own matrix and range: by libyuv where it is exact
// (BT.601, and full range), by libswscale for BT.709 limited range. Everything else
// (other chroma formats, interlaced pictures) libswscale scales and converts whole.

#include <QImage>

#include <cstdint>
#include <vector>

#include "player/FfmpegHandles.h"
#include "player/HorizontalScaler.h"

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
    // The pictures Convert() took from the planes ScaleBand() had scaled.
    int64_t BandedPictures() const { return m_nBanded; }

    // While a picture decodes, on the decoding thread (libavcodec's draw_horiz_band):
    // its lines [y, y + height) are final, so scale what they give of the picture at the
    // size of the last one converted, while they are still in the cache. Decoded
    // pictures come out later (B-frames: in another order), when the planes would have
    // to be read back from memory; Convert() of that picture then only converts. For
    // progressive 4:2:0 pictures shrunk in both directions, whose bands come in order
    // from the top; anything else is scaled whole at Convert().
    // `picture` is its size as it will come out: the frame being decoded may be taller
    // or wider (coded in whole macroblocks, cropped at output).
    void ScaleBand(const AVFrame* pFrame, QSize picture, int y, int height);

private:
    // The picture's planes, as the colour conversion reads them.
    struct Planes {
        const uint8_t* data[4] = {};
        int linesize[4] = {};
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
    };
    // A picture scaled band by band as it decodes: its planes at the shown size.
    struct Banded {
        const uint8_t* pKey = nullptr; // the decoded picture's luma plane
        int srcWidth = 0, srcHeight = 0;
        QSize size;
        int nSourceLines = 0; // final lines of the picture seen so far
        int rowsDone[3] = {}; // lines of each scaled plane made so far
        bool bBroken = false; // a band out of order: scaled again whole at Convert()
        uint64_t nUse = 0;
        std::vector<uint8_t> planes;
        Planes Scaled() const;
    };
    bool ScalePlanes(const AVFrame* pFrame, int width, int height, Planes* pOut);
    bool SetUpColour(const Planes& src, int width, int height, bool bBt709, bool bFullRange);
    Banded* FindBanded(const uint8_t* pKey, QSize picture);
    // Shrinks one plane of a picture of `picture`'s size to `size`'s: the lines of dst from
    // *pDone on whose source lines are among the first finalLines (bilinear, libyuv's
    // vertical interpolation, CHorizontalScaler across); *pDone moves on past them.
    void ShrinkPlane(const AVFrame* pFrame, QSize picture, int plane, int finalLines, uint8_t* dst, int dstStride,
                     QSize size, int* pDone);

    // The picture scaled to the shown size (I420), kept from picture to picture.
    std::vector<uint8_t> m_scaled;
    // Pictures scaled as they decode, until they are converted (those decoded after
    // them, and not yet shown, too); the least recently used is taken for a new one.
    std::vector<Banded> m_banded;
    uint64_t m_nBandUse = 0;
    QSize m_lastSize; // of the last picture converted: what the bands scale to
    std::vector<uint8_t> m_bandLine; // a line interpolated between two, before it is shrunk across
    CHorizontalScaler m_across[2]; // for the luma and the chroma lines

    SwsContextPtr m_sws;
    // What m_sws was set up for.
    int m_nSrcWidth = 0, m_nSrcHeight = 0, m_nSrcFormat = -1;
    int m_nDstWidth = 0, m_nDstHeight = 0;
    bool m_bSwsBt709 = false, m_bSwsFullRange = false;

    bool m_bLastFast = false;
    int64_t m_nBanded = 0;
};
