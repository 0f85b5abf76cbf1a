#pragma once
// One player: a bounded queue of access units and ADTS frames, and the decode thread
// that empties it into the video surface and the audio output.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "player/FfmpegHandles.h"
#include "player/PlayerStats.h"
#include "player/SmartPlayer.h"
#include "player/VideoPipeline.h"

class CSmartPlayer final : private CVideoSink
{
public:
    // Queue limits. A burst beyond them is dropped rather than waited for: the caller is
    // the receive thread, and stalling it would lose datagrams instead.
    static constexpr int kMaxVideoUnits = 32;
    static constexpr int64_t kMaxVideoBytes = 16 * 1024 * 1024;
    static constexpr int kMaxAudioFrames = 64;

    CSmartPlayer();
    ~CSmartPlayer() override; // stops and joins the decode thread
    CSmartPlayer(const CSmartPlayer&) = delete;
    CSmartPlayer& operator=(const CSmartPlayer&) = delete;

    void SetShowRect(VideoSurface* pSurface, const RECT& rect);
    void PushVideo(const uint8_t* pData, int iLen);
    void PushAudio(const uint8_t* pData, int iLen);
    SmartPlayerStats Stats() const;
    bool WaitIdle(int iTimeoutMs);

private:
    enum class Kind { kVideo, kAudio };
    struct Item {
        Kind kind;
        AvPacketPtr packet;
    };

    void DecodeThread();
    void DecodeAudio(AVPacket* pPacket);
    bool Place(QSize picture, int sarNum, int sarDen, QRect* pArea, QRect* pTarget) override;
    void Present(const VideoPicture& picture) override;

    std::mutex m_queueLock; // guards the queue fields below
    std::condition_variable m_queueCond; // wakes the decode thread
    std::condition_variable m_idleCond;  // wakes WaitIdle()
    std::deque<Item> m_queue;
    int m_nVideoUnits = 0;
    int64_t m_nVideoBytes = 0;
    int m_nAudioFrames = 0;
    bool m_bSkipToKeyFrame = false; // after an overflow: drop video until an IDR
    bool m_bBusy = false;           // the decode thread holds an item
    bool m_bStop = false;

    std::mutex m_showLock; // guards m_link, m_rect and m_nShowGen
    std::shared_ptr<SurfaceLink> m_link;
    RECT m_rect;
    uint64_t m_nShowGen = 0;
    uint64_t m_nPlacedGen = 0; // decode thread: the generation Place() saw

    // Decode thread only.
    std::unique_ptr<CVideoPipeline> m_video;
    bool m_bVideoFailing = false;
    bool m_bAudioFailing = false;

    // Counters, read by Stats() from any thread.
    std::atomic<int64_t> m_nVideoQueued{0}, m_nVideoDropped{0}, m_nVideoRejected{0}, m_nPicturesDecoded{0},
        m_nPicturesPresented{0}, m_nAudioQueued{0}, m_nAudioDropped{0}, m_nAudioFramesDecoded{0},
        m_nAudioBytesPlayed{0};
    std::atomic<int> m_nAudioState{0};

    struct AudioPart; // the AAC pipeline and the sink, made on the first audio frame
    std::unique_ptr<AudioPart> m_audio;

    std::thread m_thread; // last: starts once everything above exists
};
