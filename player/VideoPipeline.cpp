#include "player/VideoPipeline.h"

#include <cstring>

#include "base/Log.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

AvPacketPtr MakePacket(const uint8_t* pData, int iLen)
{
    AvPacketPtr pkt(av_packet_alloc());
    if (!pkt || iLen < 0 || av_new_packet(pkt.get(), iLen) < 0)
        return nullptr;
    if (iLen > 0)
        std::memcpy(pkt->data, pData, size_t(iLen));
    return pkt;
}

CVideoPipeline::CVideoPipeline() : m_frame(av_frame_alloc())
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        LOGE("CVideoPipeline::CVideoPipeline", "No H.264 decoder");
        return;
    }
    AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ConfigureDecoder(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        LOGE("CVideoPipeline::CVideoPipeline", "Open the H.264 decoder failed");
        return;
    }
    m_ctx = std::move(ctx);
}

CVideoPipeline::~CVideoPipeline() = default;

void CVideoPipeline::ConfigureDecoder(AVCodecContext* pCtx)
{
    // Slice threads add no delay (frame threads would hold back one picture per
    // thread) and share the work of multi-slice pictures.
    pCtx->thread_type = FF_THREAD_SLICE;
    pCtx->thread_count = 0;
}

int CVideoPipeline::Decode(AVPacket* pPacket, CVideoSink& sink)
{
    if (!m_ctx)
        return -1;
    const int rc = avcodec_send_packet(m_ctx.get(), pPacket);
    int nPictures = 0;
    // Pictures may come out even when this unit was refused (EAGAIN never happens
    // here: every picture is taken right after each send).
    while (avcodec_receive_frame(m_ctx.get(), m_frame.get()) == 0) {
        ++nPictures;
        Convert(m_frame.get(), sink);
        av_frame_unref(m_frame.get());
    }
    return rc < 0 ? rc : nPictures;
}

QImage* CVideoPipeline::FreeImage(QSize size)
{
    for (QImage& image : m_images) {
        if (image.size() == size && image.isDetached())
            return &image;
    }
    for (QImage& image : m_images) {
        if (image.isNull() || image.isDetached()) {
            image = QImage(size, QImage::Format_RGB32);
            return &image;
        }
    }
    // The surface holds all three: give this picture a buffer of its own.
    m_images[0] = QImage(size, QImage::Format_RGB32);
    return &m_images[0];
}

void CVideoPipeline::Convert(const AVFrame* pFrame, CVideoSink& sink)
{
    QRect area;
    QRect target;
    const QSize size(pFrame->width, pFrame->height);
    if (!sink.Place(size, pFrame->sample_aspect_ratio.num, pFrame->sample_aspect_ratio.den, &area, &target))
        return;

    SwsContext* pOld = m_sws.get();
    m_sws.reset(sws_getCachedContext(m_sws.release(), pFrame->width, pFrame->height,
                                     AVPixelFormat(pFrame->format), target.width(), target.height(),
                                     AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_sws)
        return;
    if (m_sws.get() != pOld)
        m_nSwsColorspace = -1;
    // BT.709 pictures (HD) need other coefficients than the default BT.601.
    const int colorspace = pFrame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int range = pFrame->color_range == AVCOL_RANGE_JPEG || pFrame->format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
    if (colorspace != m_nSwsColorspace || range != m_nSwsRange) {
        const int* coefs = sws_getCoefficients(colorspace);
        sws_setColorspaceDetails(m_sws.get(), coefs, range, coefs, 1, 0, 1 << 16, 1 << 16);
        m_nSwsColorspace = colorspace;
        m_nSwsRange = range;
    }

    QImage* pImage = FreeImage(target.size());
    uint8_t* dst[4] = {pImage->bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(pImage->bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws.get(), pFrame->data, pFrame->linesize, 0, pFrame->height, dst, dstStride);
    sink.Present(VideoPicture{*pImage, area, target});
}
