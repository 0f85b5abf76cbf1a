#pragma once
// Frame assembler: RTP datagrams (RFC 3550) carrying H.264 (RFC 6184) or AAC become
// whole Annex-B access units or ADTS frames for the player.

#include <cstdint>
#include <memory>

class CPacketData
{
public:
    static constexpr int kBufSize = 5 * 1024 * 1024;

    CPacketData();
    ~CPacketData();
    CPacketData(const CPacketData&) = delete;
    CPacketData& operator=(const CPacketData&) = delete;

    void Reset();
    // iType 0 video, 1 audio. 1 when a frame is ready (see nVideoLen / nAudioLen).
    // The datagram buffer may be modified.
    int PacketData(uint8_t* pBuf, int iLen, int iType);

    std::unique_ptr<uint8_t[]> pVideoBuf;
    int nVideoLen = 0;
    std::unique_ptr<uint8_t[]> pAudioBuf;
    int nAudioLen = 0;
    uint32_t nLastTimestamp = 0;
    uint16_t nLastSeq = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nSampleRate = 0;
    // Implementation helpers (MakeFrame, MakeAdtsFrame, GetSampleRateIndex, ParseSps)
    // are declared by the implementation below this line.
};
