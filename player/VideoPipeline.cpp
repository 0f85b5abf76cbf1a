#include "player/VideoPipeline.h"

#include <cstring>

#include "base/Log.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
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

bool CVideoPipeline::SetUpScaler(const AVFrame* pFrame, QSize target)
{
    const int colorspace = pFrame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int range = pFrame->color_range == AVCOL_RANGE_JPEG || pFrame->format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
    if (m_sws && m_nSrcWidth == pFrame->width && m_nSrcHeight == pFrame->height && m_nSrcFormat == pFrame->format &&
        m_dstSize == target && m_nSwsColorspace == colorspace && m_nSwsRange == range)
        return true;
    m_sws.reset(sws_alloc_context());
    if (!m_sws)
        return false;
    SwsContext* c = m_sws.get();
    av_opt_set_int(c, "srcw", pFrame->width, 0);
    av_opt_set_int(c, "srch", pFrame->height, 0);
    av_opt_set_int(c, "src_format", pFrame->format, 0);
    av_opt_set_int(c, "dstw", target.width(), 0);
    av_opt_set_int(c, "dsth", target.height(), 0);
    av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB32, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    // Slice threads: a 1080p conversion on one core costs a third of the decoding.
    av_opt_set_int(c, "threads", std::clamp(int(std::thread::hardware_concurrency()), 1, 4), 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        m_sws.reset();
        return false;
    }
    // BT.709 pictures (HD) need other coefficients than the default BT.601.
    const int* coefs = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(c, coefs, range, coefs, 1, 0, 1 << 16, 1 << 16);
    m_nSrcWidth = pFrame->width;
    m_nSrcHeight = pFrame->height;
    m_nSrcFormat = pFrame->format;
    m_dstSize = target;
    m_nSwsColorspace = colorspace;
    m_nSwsRange = range;
    return true;
}

void CVideoPipeline::Convert(const AVFrame* pFrame, CVideoSink& sink)
{
    QRect area;
    QRect target;
    const QSize size(pFrame->width, pFrame->height);
    if (!sink.Place(size, pFrame->sample_aspect_ratio.num, pFrame->sample_aspect_ratio.den, &area, &target))
        return;
    if (!SetUpScaler(pFrame, target.size()))
        return;

    QImage* pImage = FreeImage(target.size());
    // The QImage's pixels as the destination frame; the buffer reference frees nothing.
    if (!m_dst)
        m_dst.reset(av_frame_alloc());
    AVFrame* dst = m_dst.get();
    av_frame_unref(dst);
    dst->format = AV_PIX_FMT_RGB32;
    dst->width = target.width();
    dst->height = target.height();
    dst->data[0] = pImage->bits();
    dst->linesize[0] = int(pImage->bytesPerLine());
    dst->buf[0] = av_buffer_create(dst->data[0], int(pImage->sizeInBytes()), [](void*, uint8_t*) {}, nullptr, 0);
    if (!dst->buf[0])
        return;
    const int rc = sws_scale_frame(m_sws.get(), dst, pFrame);
    av_frame_unref(dst);
    if (rc < 0)
        return;
    sink.Present(VideoPicture{*pImage, area, target});
}
