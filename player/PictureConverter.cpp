#include "player/PictureConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// BT.709 only when the picture says so; untagged pictures are taken as BT.601, as
// libswscale and the encoders' defaults do.
bool IsBt709(const AVFrame* pFrame) { return pFrame->colorspace == AVCOL_SPC_BT709; }

bool IsFullRange(const AVFrame* pFrame)
{
    return pFrame->color_range == AVCOL_RANGE_JPEG || pFrame->format == AV_PIX_FMT_YUVJ420P;
}

// Lines of the planes and images given to libswscale: a multiple of this many bytes,
// as wide as its vector code reads and writes at once.
constexpr int kLineAlign = 64;

int AlignedLine(int bytes) { return (bytes + kLineAlign - 1) / kLineAlign * kLineAlign; }

// libyuv's own conversion where it matches libswscale's within two levels. Its vector
// code holds the blue coefficient in a signed byte, which BT.709 limited range (2.112)
// does not fit: blue comes out 9 levels short there, so that one goes to libswscale.
const libyuv::YuvConstants* ExactYuvConstants(bool bBt709, bool bFullRange)
{
    if (bFullRange)
        return bBt709 ? &libyuv::kYuvF709Constants : &libyuv::kYuvJPEGConstants;
    return bBt709 ? nullptr : &libyuv::kYuvI601Constants;
}

// A picture's planes (I420) at `size`, padded as the decoder pads its own: the conversion
// reads whole vectors.
struct ScaledLayout {
    explicit ScaledLayout(QSize size)
        : yStride(AlignedLine(size.width()))
        , cStride(AlignedLine((size.width() + 1) / 2))
        , lumaSize(size_t(yStride) * size_t(size.height() + 1))
        , chromaSize(size_t(cStride) * size_t((size.height() + 1) / 2 + 1))
    {
    }
    size_t Total() const { return lumaSize + 2 * chromaSize; }
    int Stride(int plane) const { return plane == 0 ? yStride : cStride; }
    size_t Offset(int plane) const { return plane == 0 ? 0 : lumaSize + size_t(plane - 1) * chromaSize; }
    int yStride, cStride;
    size_t lumaSize, chromaSize;
};

// The vertical steps of libyuv's bilinear shrinking (16.16 fixed point, first line
// centred), so that a plane scaled a band at a time comes out as I420Scale gives it.
struct VerticalSteps {
    VerticalSteps(int src, int dst)
        : dy(int((int64_t(src) << 16) / dst))
        , y0((dy >> 1) - 32768)
        , maxY((src - 1) << 16)
    {
    }
    int Y(int line) const { return std::min(y0 + line * dy, maxY); }
    // The source lines that destination line `line` reads: [0, LinesNeeded).
    int LinesNeeded(int line) const
    {
        const int y = Y(line);
        return (y >> 16) + ((y >> 8 & 255) != 0 ? 2 : 1);
    }
    int dy, y0, maxY;
};

bool IsCleanPicture(const AVFrame* pFrame)
{
    return pFrame->decode_error_flags == 0 && !(pFrame->flags & AV_FRAME_FLAG_CORRUPT);
}

// Pictures scaled ahead of their conversion: those the decoder holds for reordering
// (B-frames: two or three) and the one decoding.
constexpr size_t kMaxBanded = 6;

} // namespace

CPictureConverter::Planes CPictureConverter::Banded::Scaled() const
{
    const ScaledLayout layout(size);
    Planes out;
    out.format = AV_PIX_FMT_YUV420P;
    out.width = size.width();
    out.height = size.height();
    for (int i = 0; i < 3; ++i) {
        out.data[i] = planes.data() + layout.Offset(i);
        out.linesize[i] = layout.Stride(i);
    }
    return out;
}

CPictureConverter::Banded* CPictureConverter::FindBanded(const uint8_t* pKey, QSize picture)
{
    for (Banded& b : m_banded) {
        if (b.pKey == pKey && b.srcWidth == picture.width() && b.srcHeight == picture.height())
            return &b;
    }
    return nullptr;
}

void CPictureConverter::ScaleBand(const AVFrame* pFrame, QSize picture, int y, int height)
{
    const QSize size = m_lastSize;
    if ((pFrame->format != AV_PIX_FMT_YUV420P && pFrame->format != AV_PIX_FMT_YUVJ420P) ||
        pFrame->interlaced_frame || picture.width() > pFrame->width || picture.height() > pFrame->height ||
        size.width() >= picture.width() || size.height() >= picture.height() || size.isEmpty() || height <= 0)
        return;
    Banded* b = FindBanded(pFrame->data[0], picture);
    if (y == 0) {
        // A picture's first band: the slot least recently used takes it.
        if (!b && m_banded.size() < kMaxBanded)
            b = &m_banded.emplace_back();
        else if (!b)
            b = &*std::min_element(m_banded.begin(), m_banded.end(),
                                   [](const Banded& l, const Banded& r) { return l.nUse < r.nUse; });
        b->pKey = pFrame->data[0];
        b->srcWidth = picture.width();
        b->srcHeight = picture.height();
        b->size = size;
        b->planes.resize(ScaledLayout(size).Total());
        std::fill(std::begin(b->rowsDone), std::end(b->rowsDone), 0);
        b->nSourceLines = 0;
        b->bBroken = false;
    } else if (!b) {
        return; // its first band came before the slot could be had
    }
    b->nUse = ++m_nBandUse;
    if (b->bBroken)
        return;
    if (y != b->nSourceLines || b->size != size) {
        b->bBroken = true;
        return;
    }
    b->nSourceLines = y + height;
    const int nFinalRows = b->nSourceLines;
    const ScaledLayout layout(size);
    for (int plane = 0; plane < 3; ++plane) {
        const int srcHeight = plane == 0 ? picture.height() : (picture.height() + 1) / 2;
        const int finalLines = nFinalRows >= picture.height() ? srcHeight : (plane == 0 ? nFinalRows : nFinalRows / 2);
        ShrinkPlane(pFrame, picture, plane, finalLines, b->planes.data() + layout.Offset(plane), layout.Stride(plane),
                    size, &b->rowsDone[plane]);
    }
}

void CPictureConverter::ShrinkPlane(const AVFrame* pFrame, QSize picture, int plane, int finalLines, uint8_t* dst,
                                    int dstStride, QSize size, int* pDone)
{
    const int srcWidth = plane == 0 ? picture.width() : (picture.width() + 1) / 2;
    const int srcHeight = plane == 0 ? picture.height() : (picture.height() + 1) / 2;
    const int dstWidth = plane == 0 ? size.width() : (size.width() + 1) / 2;
    const int dstHeight = plane == 0 ? size.height() : (size.height() + 1) / 2;
    const VerticalSteps steps(srcHeight, dstHeight);
    const uint8_t* src = pFrame->data[plane];
    const int srcStride = pFrame->linesize[plane];
    CHorizontalScaler& across = m_across[plane == 0 ? 0 : 1];
    if (!across.IsPreparedFor(srcWidth, dstWidth))
        across.Prepare(srcWidth, dstWidth);
    if (m_bandLine.size() < size_t(srcWidth + CHorizontalScaler::kReadPast))
        m_bandLine.resize(size_t(srcWidth + CHorizontalScaler::kReadPast));
    // Each line is made as soon as the source lines it reads are final.
    for (int& done = *pDone; done < dstHeight && steps.LinesNeeded(done) <= finalLines; ++done) {
        const int at = steps.Y(done);
        const int fraction = (at >> 8) & 255;
        const uint8_t* line = src + ptrdiff_t(at >> 16) * srcStride;
        libyuv::InterpolatePlane(line, srcStride, fraction ? line + srcStride : line, srcStride, m_bandLine.data(),
                                 srcWidth, srcWidth, 1, fraction);
        across.ScaleLine(m_bandLine.data(), dst + ptrdiff_t(done) * dstStride);
    }
}

QImage CPictureConverter::MakeImage(QSize size)
{
    if (size.isEmpty())
        return QImage();
    const int bytesPerLine = AlignedLine(size.width() * 4);
    void* pBits = std::aligned_alloc(kLineAlign, size_t(bytesPerLine) * size_t(size.height() + 1));
    if (!pBits)
        return QImage();
    return QImage(static_cast<uchar*>(pBits), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
                  [](void* p) { std::free(p); }, pBits);
}

bool CPictureConverter::Convert(const AVFrame* pFrame, QImage* pImage)
{
    if (pImage->isNull() || pImage->format() != QImage::Format_RGB32 || pFrame->width <= 0 || pFrame->height <= 0)
        return false;
    const int w = pImage->width();
    const int h = pImage->height();
    // Interlaced pictures would have their two fields blended by a plane scaler.
    m_bLastFast = (pFrame->format == AV_PIX_FMT_YUV420P || pFrame->format == AV_PIX_FMT_YUVJ420P) &&
                  !pFrame->interlaced_frame;
    m_lastSize = pImage->size();
    Planes src;
    if (m_bLastFast) {
        Banded* b = FindBanded(pFrame->data[0], QSize(pFrame->width, pFrame->height));
        const int chromaHeight = (h + 1) / 2;
        const bool bBanded = b && b->size == pImage->size() && !b->bBroken && b->rowsDone[0] == h &&
                             b->rowsDone[1] == chromaHeight && b->rowsDone[2] == chromaHeight &&
                             IsCleanPicture(pFrame);
        if (b)
            b->pKey = nullptr; // shown: its buffer's next picture starts afresh
        if (bBanded) {
            src = b->Scaled();
            ++m_nBanded;
        } else if (!ScalePlanes(pFrame, w, h, &src)) {
            return false;
        }
        if (const libyuv::YuvConstants* pConstants = ExactYuvConstants(IsBt709(pFrame), IsFullRange(pFrame)))
            return libyuv::I420ToARGBMatrix(src.data[0], src.linesize[0], src.data[1], src.linesize[1], src.data[2],
                                            src.linesize[2], pImage->bits(), int(pImage->bytesPerLine()), pConstants,
                                            w, h) == 0;
    } else {
        for (int i = 0; i < 4; ++i) {
            src.data[i] = pFrame->data[i];
            src.linesize[i] = pFrame->linesize[i];
        }
        src.width = pFrame->width;
        src.height = pFrame->height;
        src.format = AVPixelFormat(pFrame->format);
    }
    if (!SetUpColour(src, w, h, IsBt709(pFrame), IsFullRange(pFrame)))
        return false;
    uint8_t* dst[4] = {pImage->bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(pImage->bytesPerLine()), 0, 0, 0};
    return sws_scale(m_sws.get(), src.data, src.linesize, 0, src.height, dst, dstStride) == h;
}

bool CPictureConverter::ScalePlanes(const AVFrame* pFrame, int width, int height, Planes* pOut)
{
    // The range lives in the colour set-up: yuvj420p is read as yuv420p, full range.
    pOut->format = AV_PIX_FMT_YUV420P;
    pOut->width = width;
    pOut->height = height;
    if (width == pFrame->width && height == pFrame->height) {
        for (int i = 0; i < 3; ++i) {
            pOut->data[i] = pFrame->data[i];
            pOut->linesize[i] = pFrame->linesize[i];
        }
        return true;
    }
    const ScaledLayout layout(QSize(width, height));
    if (m_scaled.size() != layout.Total())
        m_scaled.resize(layout.Total()); // only when the shown size changes
    uint8_t* dst[3];
    for (int i = 0; i < 3; ++i) {
        dst[i] = m_scaled.data() + layout.Offset(i);
        pOut->data[i] = dst[i];
        pOut->linesize[i] = layout.Stride(i);
    }
    const QSize picture(pFrame->width, pFrame->height);
    const QSize size(width, height);
    // Shrunk both ways: as the bands are, so a picture looks the same either way.
    if (width < pFrame->width && height < pFrame->height) {
        for (int i = 0; i < 3; ++i) {
            int done = 0;
            ShrinkPlane(pFrame, picture, i, i == 0 ? pFrame->height : (pFrame->height + 1) / 2, dst[i],
                        layout.Stride(i), size, &done);
        }
        return true;
    }
    return libyuv::I420Scale(pFrame->data[0], pFrame->linesize[0], pFrame->data[1], pFrame->linesize[1],
                             pFrame->data[2], pFrame->linesize[2], pFrame->width, pFrame->height, dst[0],
                             layout.yStride, dst[1], layout.cStride, dst[2], layout.cStride, width, height,
                             libyuv::kFilterBilinear) == 0;
}

bool CPictureConverter::SetUpColour(const Planes& src, int width, int height, bool bBt709, bool bFullRange)
{
    if (m_sws && m_nSrcWidth == src.width && m_nSrcHeight == src.height && m_nSrcFormat == src.format &&
        m_nDstWidth == width && m_nDstHeight == height && m_bSwsBt709 == bBt709 && m_bSwsFullRange == bFullRange)
        return true;
    m_sws.reset(sws_alloc_context());
    if (!m_sws)
        return false;
    SwsContext* c = m_sws.get();
    av_opt_set_int(c, "srcw", src.width, 0);
    av_opt_set_int(c, "srch", src.height, 0);
    av_opt_set_int(c, "src_format", src.format, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB32, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c, "threads", 1, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        m_sws.reset();
        return false;
    }
    const int* coefs = sws_getCoefficients(bBt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(c, coefs, bFullRange ? 1 : 0, coefs, 1, 0, 1 << 16, 1 << 16);
    m_nSrcWidth = src.width;
    m_nSrcHeight = src.height;
    m_nSrcFormat = src.format;
    m_nDstWidth = width;
    m_nDstHeight = height;
    m_bSwsBt709 = bBt709;
    m_bSwsFullRange = bFullRange;
    return true;
}
