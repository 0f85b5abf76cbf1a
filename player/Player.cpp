/*
 * Queues compressed video and audio from the caller and decodes each on a thread of its own.
 * PushVideo and PushAudio copy the bytes into pooled packets, queue them under m_queueLock and
 * wake the matching thread, which decodes with that lock released and gives the packet back to its
 * pool. The video decoder is handed the player itself, whose Place, Present and Draw put pictures
 * on the surface under m_showLock. Place has to come first, as the other two act only on a
 * placement that is still current.
 */
#include "player/Player.h"

#include <chrono>

#include "base/Log.h"
#include "player/AudioOut.h"
#include "player/AudioPipeline.h"
#include "player/VideoPlacement.h"

namespace {

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One line per run of failures, not one per unit.
void WarnOnce(bool* pFailing, const char* szWhere, const char* szWhat, int rc)
{
    // The callers clear the flag on their next success, so three bad units, a good one and another
    // bad one log two lines.
    if (!*pFailing) {
        char szError[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, szError, sizeof(szError));
        LOGW(szWhere, "%s: %s", szWhat, szError);
    }
    *pFailing = true;
}

} // namespace

// Made, used and destroyed on the audio thread, so its members need no lock there.
struct CSmartPlayer::AudioPart {
    explicit AudioPart(std::atomic<int64_t>* pPlayed) : out(pPlayed) {}
    CAudioPipeline pipeline;
    CAudioOut out;
    std::vector<uint8_t> pcm;
};

CSmartPlayer::CSmartPlayer()
    : m_video(std::make_unique<CVideoPipeline>())
    , m_thread([this] { DecodeThread(); })
    , m_audioThread([this] { AudioThread(); })
{
}

CSmartPlayer::~CSmartPlayer()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // Set under the lock, so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up. Units still queued are not decoded: both threads test m_bStop
        // before they take a packet.
        m_bStop = true;
    }
    m_videoCond.notify_all();
    m_audioCond.notify_all();
    m_thread.join();
    m_audioThread.join();
}

void CSmartPlayer::SetShowRect(VideoSurface* pSurface, const RECT& rect)
{
    // Taken while the decode thread presents, so after this returns the old surface is
    // never called again.
    std::lock_guard<std::mutex> guard(m_showLock);
    m_link = pSurface ? pSurface->Link() : nullptr;
    m_rect = rect;
    // Outdates a placement already made, even when the surface and rectangle are the same as
    // before.
    ++m_nShowGen;
}

void CSmartPlayer::PushVideo(const uint8_t* pData, int iLen)
{
    if (!pData || iLen <= 0)
        return;
    // Copied before m_queueLock is taken, so a large unit does not hold up the decode threads.
    AvPacketPtr packet = m_videoPackets.Take(pData, iLen);
    if (!packet)
        return;
    const bool bKey = CVideoQueue::IsKeyFrame(pData, iLen);
    if (bKey)
        packet->flags |= AV_PKT_FLAG_KEY;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // A unit the queue refuses is not counted as queued and wakes nobody.
        if (!m_videoQueue.Push(std::move(packet), bKey, NowMs()))
            return;
    }
    ++m_nVideoQueued;
    m_videoCond.notify_one();
}

void CSmartPlayer::PushAudio(const uint8_t* pData, int iLen)
{
    if (!pData || iLen <= 0)
        return;
    AvPacketPtr packet = m_audioPackets.Take(pData, iLen);
    if (!packet)
        return;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // AAC frames stand alone: the new one is simply not played.
        if (int(m_audioQueue.size()) >= kMaxAudioFrames) {
            ++m_nAudioDropped;
            return;
        }
        m_audioQueue.push_back(std::move(packet));
    }
    ++m_nAudioQueued;
    m_audioCond.notify_one();
}

SmartPlayerStats CSmartPlayer::Stats() const
{
    // The counters are read one after another, not as one snapshot, so they may be slightly out of
    // step while the threads run.
    SmartPlayerStats s;
    s.nVideoQueued = m_nVideoQueued;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        s.nVideoDropped = m_videoQueue.Dropped();
    }
    s.nVideoRejected = m_nVideoRejected;
    s.nPicturesDecoded = m_nPicturesDecoded;
    s.nPicturesPresented = m_nPicturesPresented;
    s.nAudioQueued = m_nAudioQueued;
    s.nAudioDropped = m_nAudioDropped;
    s.nAudioFramesDecoded = m_nAudioFramesDecoded;
    s.nAudioBytesPlayed = m_nAudioBytesPlayed;
    s.nAudioState = m_nAudioState;
    s.nPacketAllocations = m_videoPackets.Allocations() + m_audioPackets.Allocations();
    return s;
}

int64_t CSmartPlayer::NowMs() const
{
    // Read once, so the null test and the call use the same pointer.
    int64_t (*pClock)() = m_pClock;
    return pClock ? pClock() : SteadyMs();
}

bool CSmartPlayer::WaitIdle(int iTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    // Empty queues are not enough: the last packet has left its queue while it is still decoding,
    // which the busy flags show. Returns false if that has not ended within the timeout.
    return m_idleCond.wait_for(lock, std::chrono::milliseconds(iTimeoutMs), [this] {
        return m_videoQueue.Empty() && m_audioQueue.empty() && !m_bVideoBusy && !m_bAudioBusy;
    });
}

void CSmartPlayer::DecodeThread()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    while (true) {
        m_videoCond.wait(lock, [this] { return m_bStop || !m_videoQueue.Empty(); });
        if (m_bStop)
            break;
        AvPacketPtr packet = m_videoQueue.Pop(NowMs());
        if (packet) {
            // Set under the same lock as the Pop, so WaitIdle cannot find the queue empty and the
            // thread seemingly idle in between.
            m_bVideoBusy = true;
            lock.unlock();
            DecodeVideo(packet.get());
            m_videoPackets.Give(std::move(packet));
            lock.lock();
            m_bVideoBusy = false;
        }
        // Also reached when Pop gave no packet, since the queue may have become empty all the
        // same.
        m_idleCond.notify_all();
    }
}

void CSmartPlayer::AudioThread()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    while (true) {
        m_audioCond.wait(lock, [this] { return m_bStop || !m_audioQueue.empty(); });
        if (m_bStop)
            break;
        AvPacketPtr packet = std::move(m_audioQueue.front());
        m_audioQueue.pop_front();
        m_bAudioBusy = true;
        lock.unlock();
        DecodeAudio(packet.get());
        m_audioPackets.Give(std::move(packet));
        lock.lock();
        m_bAudioBusy = false;
        m_idleCond.notify_all();
    }
    // Released first, so that closing the sink does not block callers that need m_queueLock.
    lock.unlock();
    m_audio.reset(); // the sink's thread ends here, before the player goes
}

void CSmartPlayer::DecodeVideo(AVPacket* pPacket)
{
    const int rc = m_video->Decode(pPacket, *this);
    if (rc < 0) {
        ++m_nVideoRejected;
        WarnOnce(&m_bVideoFailing, "CSmartPlayer::DecodeThread", "Decode video failed", rc);
        return;
    }
    m_nPicturesDecoded += rc;
    m_bVideoFailing = false;
}

void CSmartPlayer::DecodeAudio(AVPacket* pPacket)
{
    if (!m_audio)
        m_audio = std::make_unique<AudioPart>(&m_nAudioBytesPlayed);
    // Opening is tried once: 0 is not yet tried, 1 is open, -1 is failed and stays so.
    if (m_nAudioState == 0)
        m_nAudioState = m_audio->out.Open() ? 1 : -1;
    // Decode appends, so the last frame's samples must go first; the vector keeps its capacity.
    m_audio->pcm.clear();
    // Without an open output the frames are still decoded and counted, with a default-constructed
    // format passed in.
    const QAudioFormat format = m_nAudioState == 1 ? m_audio->out.Format() : QAudioFormat();
    const int rc = m_audio->pipeline.Decode(pPacket, format, &m_audio->pcm);
    if (rc < 0) {
        WarnOnce(&m_bAudioFailing, "CSmartPlayer::DecodeAudio", "Decode audio failed", rc);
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
    // m_showLock is released between Place and Present, so the generation ties the two together.
    // Placed at 4, then SetShowRect makes it 5: Present and Draw see 4 against 5 and skip the
    // picture.
    m_nPlacedGen = m_nShowGen;
    return FitPicture(surface, m_rect, picture, sarNum, sarDen, pArea, pTarget);
}

void CSmartPlayer::Present(const VideoPicture& picture)
{
    std::lock_guard<std::mutex> guard(m_showLock);
    // Placed for a surface or rectangle that has changed since: the next picture will do.
    if (!m_link || m_nPlacedGen != m_nShowGen)
        return;
    // The surface is called with m_showLock held, so it must not call back into SetShowRect on
    // this thread, which would deadlock.
    if (m_link->With([&](VideoSurface& s) { s.PresentPicture(picture); }))
        ++m_nPicturesPresented;
}

bool CSmartPlayer::Draw(const VideoPicture& placement, const std::function<bool(QImage*)>& fill)
{
    std::lock_guard<std::mutex> guard(m_showLock);
    // On this path fill is not called, although the result is true.
    if (!m_link || m_nPlacedGen != m_nShowGen)
        return true; // nothing to show it on: as Present, the next picture will do
    bool bDrawn = false;
    bool bFilled = false;
    // Notes what fill returned, because DrawPicture's own result is kept apart from it. A picture
    // counts as presented when both succeed, while the caller is told just whether it was drawn.
    const std::function<bool(QImage*)> counted = [&](QImage* pImage) { return bFilled = fill(pImage); };
    m_link->With([&](VideoSurface& s) { bDrawn = s.DrawPicture(placement, counted); });
    if (bDrawn && bFilled)
        ++m_nPicturesPresented;
    return bDrawn;
}
