#pragma once
// One player: a queue of access units bounded by age (CVideoQueue) with the thread that
// decodes it into the video surface, and a queue of ADTS frames with a thread of its
// own for the audio output, so that sound never waits behind a video backlog.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "player/FfmpegHandles.h"
#include "player/PacketPool.h"
#include "player/PlayerStats.h"
#include "player/SmartPlayer.h"
#include "player/VideoPipeline.h"
#include "player/VideoQueue.h"

class CSmartPlayer final : private CVideoSink
{
public:
    // A burst beyond this is dropped rather than waited for (see CVideoQueue).
    static constexpr int kMaxAudioFrames = 64;

    CSmartPlayer();
    ~CSmartPlayer() override; // stops and joins both decode threads
    CSmartPlayer(const CSmartPlayer&) = delete;
    CSmartPlayer& operator=(const CSmartPlayer&) = delete;

    void SetShowRect(VideoSurface* pSurface, const RECT& rect);
    void PushVideo(const uint8_t* pData, int iLen);
    void PushAudio(const uint8_t* pData, int iLen);
    SmartPlayerStats Stats() const;
    // Tests: the clock (milliseconds) the video queue ages units by; null: the steady clock.
    void SetClock(int64_t (*pClock)()) { m_pClock = pClock; }
    bool WaitIdle(int iTimeoutMs);

private:
    int64_t NowMs() const;
    void DecodeThread();
    void AudioThread();
    void DecodeVideo(AVPacket* pPacket);
    void DecodeAudio(AVPacket* pPacket);
    bool Place(QSize picture, int sarNum, int sarDen, QRect* pArea, QRect* pTarget) override;
    void Present(const VideoPicture& picture) override;
    bool Draw(const VideoPicture& placement, const std::function<bool(QImage*)>& fill) override;

    mutable std::mutex m_queueLock; // guards the queue fields below
    std::condition_variable m_videoCond; // wakes the video decode thread
    std::condition_variable m_audioCond; // wakes the audio thread
    std::condition_variable m_idleCond;  // wakes WaitIdle()
    CVideoQueue m_videoQueue;
    std::deque<AvPacketPtr> m_audioQueue;
    bool m_bVideoBusy = false; // the video thread holds a unit
    bool m_bAudioBusy = false; // the audio thread holds a frame
    bool m_bStop = false;
    // Packets reused from unit to unit (each has a lock of its own).
    CPacketPool m_videoPackets;
    CPacketPool m_audioPackets;

    std::mutex m_showLock; // guards m_link, m_rect and m_nShowGen
    std::shared_ptr<SurfaceLink> m_link;
    RECT m_rect;
    uint64_t m_nShowGen = 0;
    uint64_t m_nPlacedGen = 0; // decode thread: the generation Place() saw

    // Video thread only.
    std::unique_ptr<CVideoPipeline> m_video;
    bool m_bVideoFailing = false;
    // Audio thread only.
    bool m_bAudioFailing = false;

    // Counters, read by Stats() from any thread.
    std::atomic<int64_t> m_nVideoQueued{0}, m_nVideoRejected{0}, m_nPicturesDecoded{0},
        m_nPicturesPresented{0}, m_nAudioQueued{0}, m_nAudioDropped{0}, m_nAudioFramesDecoded{0},
        m_nAudioBytesPlayed{0};
    std::atomic<int> m_nAudioState{0};
    std::atomic<int64_t (*)()> m_pClock{nullptr};

    struct AudioPart; // the AAC pipeline and the sink, made on the first audio frame
    std::unique_ptr<AudioPart> m_audio; // audio thread only

    // Last: they start once everything above exists.
    std::thread m_thread;
    std::thread m_audioThread;
};
