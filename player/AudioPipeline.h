#pragma once
// ADTS frames in, PCM in the output's format out: libavcodec's AAC decoder reads each
// frame's ADTS header, libswresample converts to what the sink takes. The decoded
// stream's own rate and layout are used, not the caller's figure.

#include <QAudioFormat>

#include <vector>

#include "player/FfmpegHandles.h"

class CAudioPipeline
{
public:
    CAudioPipeline();
    ~CAudioPipeline();
    CAudioPipeline(const CAudioPipeline&) = delete;
    CAudioPipeline& operator=(const CAudioPipeline&) = delete;

    // Decodes one frame; the PCM that comes out is appended to *pOut. Returns the
    // number of decoded frames, or < 0 when the decoder rejected this one.
    int Decode(AVPacket* pPacket, const QAudioFormat& out, std::vector<uint8_t>* pOut);

private:
    bool SetUpResampler(const AVFrame* pFrame, const QAudioFormat& out);

    AvCodecContextPtr m_ctx;
    AvFramePtr m_frame;
    SwrContextPtr m_swr;
    // What m_swr was set up for.
    int m_nInRate = 0;
    int m_nInFormat = -1;
    AVChannelLayout m_inLayout{};
    int m_nOutRate = 0;
    int m_nOutChannels = 0;
    int m_nOutFormat = -1;
};
