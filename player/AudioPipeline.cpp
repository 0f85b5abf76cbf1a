/*
 * Decodes AAC packets and converts the sound to the PCM format the output takes. The constructor
 * opens the decoder; if that fails m_ctx stays null and Decode returns -1 from then on. Decode
 * drains the frames a packet yields and passes each through a resampler, which SetUpResampler
 * keeps until the input or output format changes.
 */
#include "player/AudioPipeline.h"

#include "base/Log.h"

namespace {

// Gives the packed (interleaved) formats, which is why Decode needs just one destination plane.
AVSampleFormat ToAvFormat(QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::UInt8: return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16: return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32: return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float: return AV_SAMPLE_FMT_FLT;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

} // namespace

CAudioPipeline::CAudioPipeline() : m_frame(av_frame_alloc())
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) {
        LOGE("CAudioPipeline::CAudioPipeline", "No AAC decoder");
        return;
    }
    AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        LOGE("CAudioPipeline::CAudioPipeline", "Open the AAC decoder failed");
        return;
    }
    // Handed over only once opened, so a non-null m_ctx is a usable decoder.
    m_ctx = std::move(ctx);
}

CAudioPipeline::~CAudioPipeline() { av_channel_layout_uninit(&m_inLayout); }

bool CAudioPipeline::SetUpResampler(const AVFrame* pFrame, const QAudioFormat& out)
{
    const AVSampleFormat outFormat = ToAvFormat(out.sampleFormat());
    // Reusing the context matters beyond speed: the resampler holds back samples between calls,
    // and a new one for each frame would lose them.
    if (m_swr && m_nInRate == pFrame->sample_rate && m_nInFormat == pFrame->format &&
        av_channel_layout_compare(&m_inLayout, &pFrame->ch_layout) == 0 && m_nOutRate == out.sampleRate() &&
        m_nOutChannels == out.channelCount() && m_nOutFormat == outFormat)
        return true;
    // Dropped before anything can fail, so after a failure m_swr is null and the next frame tries
    // again.
    m_swr.reset();
    if (outFormat == AV_SAMPLE_FMT_NONE || out.channelCount() <= 0 || out.sampleRate() <= 0)
        return false;
    AVChannelLayout outLayout{};
    // The output format is known here by its channel count alone; 2 becomes stereo.
    av_channel_layout_default(&outLayout, out.channelCount());
    SwrContext* pSwr = nullptr;
    const int rc = swr_alloc_set_opts2(&pSwr, &outLayout, outFormat, out.sampleRate(), const_cast<AVChannelLayout*>(&pFrame->ch_layout),
                                       AVSampleFormat(pFrame->format), pFrame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(pSwr) < 0) {
        swr_free(&pSwr);
        return false;
    }
    m_swr.reset(pSwr);
    m_nInRate = pFrame->sample_rate;
    m_nInFormat = pFrame->format;
    // The layout is copied because Decode unreferences the frame after use, while the comparison
    // above needs it for the next one.
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_copy(&m_inLayout, &pFrame->ch_layout);
    m_nOutRate = out.sampleRate();
    m_nOutChannels = out.channelCount();
    m_nOutFormat = outFormat;
    return true;
}

// Appends to pOut and leaves what it already holds. Returns the number of frames decoded, which
// may be 0 while the decoder waits for more input, or the negative error from sending the packet.
// Frames count even when they could not be converted.
int CAudioPipeline::Decode(AVPacket* pPacket, const QAudioFormat& out, std::vector<uint8_t>* pOut)
{
    if (!m_ctx)
        return -1;
    const int rc = avcodec_send_packet(m_ctx.get(), pPacket);
    int nFrames = 0;
    // Drained even when out is not valid, so the decoder keeps up with the stream and the sound is
    // just dropped.
    while (avcodec_receive_frame(m_ctx.get(), m_frame.get()) == 0) {
        ++nFrames;
        if (out.isValid() && SetUpResampler(m_frame.get(), out)) {
            // An upper bound that includes samples held back earlier. 1024 samples from 44100 to
            // 48000 Hz make about 1115, so room is made for the bound first and cut to the real
            // count after converting.
            const int nMax = swr_get_out_samples(m_swr.get(), m_frame->nb_samples);
            const int nBytesPerFrame = out.bytesPerFrame();
            const size_t old = pOut->size();
            pOut->resize(old + size_t(nMax) * size_t(nBytesPerFrame));
            uint8_t* dst[1] = {pOut->data() + old};
            const int n = swr_convert(m_swr.get(), dst, nMax, const_cast<const uint8_t**>(m_frame->extended_data),
                                      m_frame->nb_samples);
            // A failed conversion gives a negative n, counted as 0, which restores pOut to its old
            // size.
            pOut->resize(old + size_t(n > 0 ? n : 0) * size_t(nBytesPerFrame));
        }
        av_frame_unref(m_frame.get());
    }
    return rc < 0 ? rc : nFrames;
}
