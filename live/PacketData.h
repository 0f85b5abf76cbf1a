#pragma once
// Frame assembler: RTP datagrams (RFC 3550) carrying H.264 (RFC 6184) or AAC become
// whole Annex-B access units or ADTS frames for the player.

#include <cstdint>
#include <memory>

#include "platform/LogThrottle.h"

class CPacketData
{
public:
    static constexpr int kBufSize = 5 * 1024 * 1024;
    // A zero-filled frame buffer from calloc: the pages of a block this large come from
    // the system already zero, so only those a frame reaches take memory.
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;
    // Largest NAL unit (start code included) one datagram may yield.
    static constexpr int kMaxUnitSize = 10240;

    CPacketData();
    ~CPacketData();
    CPacketData(const CPacketData&) = delete;
    CPacketData& operator=(const CPacketData&) = delete;

    void Reset();
    // iType 0 video, 1 audio. 1 when a frame is ready (see nVideoLen / nAudioLen).
    // The datagram buffer may be modified.
    int PacketData(uint8_t* pBuf, int iLen, int iType);
    // After a video frame has been taken: 1 when the same datagram completed another one
    // (it is in pVideoBuf now). Without this call that frame is kept as the picture in
    // progress and handed over with the next datagram of a new timestamp.
    int NextFrame();

    Buffer pVideoBuf;
    int nVideoLen = 0;
    Buffer pAudioBuf;
    int nAudioLen = 0;
    uint32_t nLastTimestamp = 0;
    uint16_t nLastSeq = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nSampleRate = 0;

private:
    friend class CPacketDataTest; // unit tests and fuzz targets reach the helpers

    // What a unit does to the frame being built.
    enum FrameFlags : int {
        kFrameContinue = 0, // appended to the frame in progress
        kFrameEnd = 1,      // appended, and the frame is complete
        kFrameStart = 2,    // starts a new frame
        kFrameWhole = 3,    // a frame of this unit alone
    };

    // One NAL unit in byte-stream form: a short prefix (start code, perhaps a rebuilt
    // NAL header) followed by bytes that stay where they are until MakeFrame copies them.
    struct Unit {
        uint8_t aPrefix[5] = {};
        int nPrefix = 0;
        const uint8_t* pData = nullptr;
        int nData = 0;
        int Length() const { return nPrefix + nData; }
    };

    // Unsigned and signed Exp-Golomb reading over an SPS (ITU-T H.264 7.2, 9.1);
    // emulation prevention bytes (00 00 03) are skipped as the RBSP requires.
    class BitReader
    {
    public:
        BitReader(const uint8_t* pData, int iLen) : m_pCur(pData), m_pEnd(pData + iLen) {}
        uint32_t ReadBits(int n);
        uint32_t ReadUe();
        int64_t ReadSe();
        void SkipScalingList(int nSize);
        // True once a read wanted bits past the end of the data.
        bool Overrun() const { return m_bOverrun; }

    private:
        const uint8_t* m_pCur;
        const uint8_t* m_pEnd;
        int m_nBitsLeft = 8;
        int m_nZeros = 0; // zero bytes just passed, for emulation prevention
        bool m_bOverrun = false;
    };

    int VideoPacket(uint8_t* pBuf, int iLen, int h, uint16_t s, uint32_t t, int m);
    int AggregationUnit(const uint8_t* pBuf, int iLen, int o, Unit* pUnit);
    int FragmentUnit(uint8_t* pBuf, int iLen, int h, uint32_t t, int m, Unit* pUnit, int* pFlags);
    int MakeFrame(uint16_t s, const Unit& unit, int iFlags);
    // Keeps the unit that begins the next picture while the last one is handed over.
    void Stash(uint16_t s, const Unit& unit, bool bWhole);
    // Moves a stashed unit into pVideoBuf; 1 when it is a whole picture of its own.
    int AdoptStash();
    static bool BeginsWithStartCode(const Unit& unit);
    int MakeAdtsFrame(const uint8_t* pPayload, int n);
    static int GetSampleRateIndex(int r);
    int ParseSps(const uint8_t* pUnit, int iLen);

    std::unique_ptr<uint8_t[]> m_pUnitBuf; // aggregation packets are unpacked here
    // A picture is being built in pVideoBuf, and whether its last unit was a whole NAL
    // unit (not a fragment without its end).
    bool m_bFrameOpen = false;
    bool m_bCleanEnd = false;
    bool m_bUnitEnds = true; // of the unit MakeFrame is handling
    std::unique_ptr<uint8_t[]> m_pStash; // kMaxUnitSize bytes, see Stash
    int m_nStash = 0;
    uint16_t m_nStashSeq = 0;
    bool m_bStashWhole = false;
    bool m_bStashEnds = false;
    CLogThrottle m_log; // a bad datagram in every frame must not flood the log
};
