#include "player/PictureConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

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

} // namespace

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
    Planes src;
    if (m_bLastFast) {
        if (!ScalePlanes(pFrame, w, h, &src))
            return false;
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
    // Padded like the decoder's planes: the conversion reads whole vectors.
    const int yStride = AlignedLine(width);
    const int cStride = AlignedLine((width + 1) / 2);
    const size_t lumaSize = size_t(yStride) * size_t(height + 1);
    const size_t chromaSize = size_t(cStride) * size_t((height + 1) / 2 + 1);
    const size_t need = lumaSize + 2 * chromaSize;
    if (m_scaled.size() != need)
        m_scaled.resize(need); // only when the shown size changes
    uint8_t* y = m_scaled.data();
    uint8_t* u = y + lumaSize;
    uint8_t* v = u + chromaSize;
    if (libyuv::I420Scale(pFrame->data[0], pFrame->linesize[0], pFrame->data[1], pFrame->linesize[1], pFrame->data[2],
                          pFrame->linesize[2], pFrame->width, pFrame->height, y, yStride, u, cStride, v, cStride,
                          width, height, libyuv::kFilterBilinear) != 0)
        return false;
    pOut->data[0] = y;
    pOut->data[1] = u;
    pOut->data[2] = v;
    pOut->linesize[0] = yStride;
    pOut->linesize[1] = pOut->linesize[2] = cStride;
    return true;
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
