#include "player/VideoPipeline.h"

#include <cstring>

#include "base/Log.h"
#include "player/VideoQueue.h"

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
    CSliceThreads::Configure(ctx.get());
    // The bands of each picture as it is decoded (not in output order), for the scaling.
    ctx->draw_horiz_band = &CVideoPipeline::OnBand;
    ctx->slice_flags = SLICE_FLAG_CODED_ORDER;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        LOGE("CVideoPipeline::CVideoPipeline", "Open the H.264 decoder failed");
        return;
    }
    m_threads.Attach(ctx.get(), this);
    m_ctx = std::move(ctx);
}

CVideoPipeline::~CVideoPipeline() = default;

int CVideoPipeline::Decode(AVPacket* pPacket, CVideoSink& sink)
{
    if (!m_ctx)
        return -1;
    m_threads.Choose(pPacket);
    m_bBands = pPacket && CVideoQueue::SliceCount(pPacket->data, pPacket->size) == 1;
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

void CVideoPipeline::OnBand(AVCodecContext* pCtx, const AVFrame* pSrc, int* /*offset*/, int y, int type, int height)
{
    constexpr int kFrame = 3; // the type of a frame picture (1 and 2 are fields)
    auto* self = static_cast<CVideoPipeline*>(CSliceThreads::Owner(pCtx));
    if (type == kFrame && self && self->m_bBands)
        self->m_converter.ScaleBand(pSrc, QSize(pCtx->width, pCtx->height), y, height);
}

QImage* CVideoPipeline::FreeImage(QSize size)
{
    for (QImage& image : m_images) {
        if (image.size() == size && image.isDetached())
            return &image;
    }
    for (QImage& image : m_images) {
        if (image.isNull() || image.isDetached()) {
            image = CPictureConverter::MakeImage(size);
            return &image;
        }
    }
    // The surface holds all three: give this picture a buffer of its own.
    m_images[0] = CPictureConverter::MakeImage(size);
    return &m_images[0];
}

void CVideoPipeline::Convert(const AVFrame* pFrame, CVideoSink& sink)
{
    QRect area;
    QRect target;
    const QSize size(pFrame->width, pFrame->height);
    if (!sink.Place(size, pFrame->sample_aspect_ratio.num, pFrame->sample_aspect_ratio.den, &area, &target))
        return;
    // Straight into the surface's own image where it has one: no copy after the conversion.
    if (sink.Draw(VideoPicture{QImage(), area, target},
                  [&](QImage* pImage) { return m_converter.Convert(pFrame, pImage); }))
        return;
    QImage* pImage = FreeImage(target.size());
    if (!m_converter.Convert(pFrame, pImage))
        return;
    sink.Present(VideoPicture{*pImage, area, target});
}
