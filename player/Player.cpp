#include "player/Player.h"

#include <chrono>

#include "base/Log.h"
#include "player/AudioOut.h"
#include "player/AudioPipeline.h"
#include "player/VideoPlacement.h"

namespace {

// True when the Annex-B access unit holds an IDR slice or an SPS: a point the decoder
// can start again from.
bool IsKeyFrame(const uint8_t* p, int n)
{
    for (int i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int type = p[i + 3] & 0x1F;
            if (type == 5 || type == 7)
                return true;
            i += 2;
        }
    }
    return false;
}

} // namespace

struct CSmartPlayer::AudioPart {
    explicit AudioPart(std::atomic<int64_t>* pPlayed) : out(pPlayed) {}
    CAudioPipeline pipeline;
    CAudioOut out;
    std::vector<uint8_t> pcm;
};

CSmartPlayer::CSmartPlayer() : m_video(std::make_unique<CVideoPipeline>()), m_thread([this] { DecodeThread(); })
{
}

CSmartPlayer::~CSmartPlayer()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_bStop = true;
    }
    m_queueCond.notify_all();
    m_thread.join();
}

void CSmartPlayer::SetShowRect(VideoSurface* pSurface, const RECT& rect)
{
    // Taken while the decode thread presents, so after this returns the old surface is
    // never called again.
    std::lock_guard<std::mutex> guard(m_showLock);
    m_link = pSurface ? pSurface->Link() : nullptr;
    m_rect = rect;
    ++m_nShowGen;
}

void CSmartPlayer::PushVideo(const uint8_t* pData, int iLen)
{
    if (!pData || iLen <= 0)
        return;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_bSkipToKeyFrame && !IsKeyFrame(pData, iLen)) {
            ++m_nVideoDropped;
            return;
        }
        m_bSkipToKeyFrame = false;
        if (m_nVideoUnits >= kMaxVideoUnits || m_nVideoBytes + iLen > kMaxVideoBytes) {
            // Dropping one unit would leave later pictures referring to a picture the
            // decoder never saw: skip to the next key frame instead.
            m_bSkipToKeyFrame = true;
            ++m_nVideoDropped;
            LOGW("CSmartPlayer::PushVideo", "Video queue full (%d units), skipping to the next key frame",
                 m_nVideoUnits);
            return;
        }
    }
    AvPacketPtr packet = MakePacket(pData, iLen);
    if (!packet)
        return;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(Item{Kind::kVideo, std::move(packet)});
        ++m_nVideoUnits;
        m_nVideoBytes += iLen;
    }
    ++m_nVideoQueued;
    m_queueCond.notify_one();
}

void CSmartPlayer::PushAudio(const uint8_t* pData, int iLen)
{
    if (!pData || iLen <= 0)
        return;
    AvPacketPtr packet = MakePacket(pData, iLen);
    if (!packet)
        return;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // AAC frames stand alone: the new one is simply not played.
        if (m_nAudioFrames >= kMaxAudioFrames) {
            ++m_nAudioDropped;
            return;
        }
        m_queue.push_back(Item{Kind::kAudio, std::move(packet)});
        ++m_nAudioFrames;
    }
    ++m_nAudioQueued;
    m_queueCond.notify_one();
}

SmartPlayerStats CSmartPlayer::Stats() const
{
    SmartPlayerStats s;
    s.nVideoQueued = m_nVideoQueued;
    s.nVideoDropped = m_nVideoDropped;
    s.nVideoRejected = m_nVideoRejected;
    s.nPicturesDecoded = m_nPicturesDecoded;
    s.nPicturesPresented = m_nPicturesPresented;
    s.nAudioQueued = m_nAudioQueued;
    s.nAudioDropped = m_nAudioDropped;
    s.nAudioFramesDecoded = m_nAudioFramesDecoded;
    s.nAudioBytesPlayed = m_nAudioBytesPlayed;
    s.nAudioState = m_nAudioState;
    return s;
}

bool CSmartPlayer::WaitIdle(int iTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    return m_idleCond.wait_for(lock, std::chrono::milliseconds(iTimeoutMs),
                               [this] { return m_queue.empty() && !m_bBusy; });
}

void CSmartPlayer::DecodeThread()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    while (true) {
        m_queueCond.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop)
            break;
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        if (item.kind == Kind::kVideo) {
            --m_nVideoUnits;
            m_nVideoBytes -= item.packet->size;
        } else {
            --m_nAudioFrames;
        }
        m_bBusy = true;
        lock.unlock();

        if (item.kind == Kind::kVideo) {
            const int rc = m_video->Decode(item.packet.get(), *this);
            if (rc > 0)
                m_nPicturesDecoded += rc;
            if (rc < 0) {
                ++m_nVideoRejected;
                // One line per run of bad units, not one per unit.
                if (!m_bVideoFailing) {
                    char szError[AV_ERROR_MAX_STRING_SIZE] = {};
                    av_strerror(rc, szError, sizeof(szError));
                    LOGW("CSmartPlayer::DecodeThread", "Decode video failed: %s", szError);
                }
                m_bVideoFailing = true;
            } else {
                m_bVideoFailing = false;
            }
        } else {
            DecodeAudio(item.packet.get());
        }
        item.packet.reset();

        lock.lock();
        m_bBusy = false;
        if (m_queue.empty())
            m_idleCond.notify_all();
    }
    lock.unlock();
    m_audio.reset(); // the sink's thread ends here, before the player goes
}

void CSmartPlayer::DecodeAudio(AVPacket* pPacket)
{
    if (!m_audio)
        m_audio = std::make_unique<AudioPart>(&m_nAudioBytesPlayed);
    if (m_nAudioState == 0)
        m_nAudioState = m_audio->out.Open() ? 1 : -1;
    m_audio->pcm.clear();
    const QAudioFormat format = m_nAudioState == 1 ? m_audio->out.Format() : QAudioFormat();
    const int rc = m_audio->pipeline.Decode(pPacket, format, &m_audio->pcm);
    if (rc < 0) {
        if (!m_bAudioFailing) {
            char szError[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(rc, szError, sizeof(szError));
            LOGW("CSmartPlayer::DecodeAudio", "Decode audio failed: %s", szError);
        }
        m_bAudioFailing = true;
        return;
    }
    m_bAudioFailing = false;
    m_nAudioFramesDecoded += rc;
    if (!m_audio->pcm.empty())
        m_audio->out.Write(m_audio->pcm.data(), int(m_audio->pcm.size()));
}

bool CSmartPlayer::Place(QSize picture, int sarNum, int sarDen, QRect* pArea, QRect* pTarget)
{
    std::lock_guard<std::mutex> guard(m_showLock);
    if (!m_link)
        return false;
    QSize surface;
    if (!m_link->With([&](VideoSurface& s) { surface = s.SurfaceSize(); }))
        return false;
    m_nPlacedGen = m_nShowGen;
    return FitPicture(surface, m_rect, picture, sarNum, sarDen, pArea, pTarget);
}

void CSmartPlayer::Present(const VideoPicture& picture)
{
    std::lock_guard<std::mutex> guard(m_showLock);
    // Placed for a surface or rectangle that has changed since: the next picture will do.
    if (!m_link || m_nPlacedGen != m_nShowGen)
        return;
    if (m_link->With([&](VideoSurface& s) { s.PresentPicture(picture); }))
        ++m_nPicturesPresented;
}
