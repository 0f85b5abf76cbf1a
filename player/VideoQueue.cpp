#include "player/VideoQueue.h"

#include "base/Log.h"

bool CVideoQueue::IsKeyFrame(const uint8_t* p, int n)
{
    for (int i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int type = p[i + 3] & 0x1F;
            if (type == 7) // SPS
                return true;
            // The first slice says it: parameter sets only come before the slices, so
            // the rest of a picture (nearly all its bytes) need not be scanned.
            if (type >= 1 && type <= 5)
                return type == 5;
            i += 2;
        }
    }
    return false;
}

bool CVideoQueue::Push(AvPacketPtr packet, bool bKey, int64_t nowMs)
{
    if (m_bSkipToKeyFrame && !bKey) {
        ++m_nDropped;
        return false;
    }
    m_bSkipToKeyFrame = false;
    if (int(m_units.size()) >= kMaxUnits || m_nBytes + packet->size > kMaxBytes) {
        // Dropping one unit would leave later pictures referring to a picture the
        // decoder never saw: skip to the next key frame instead.
        m_bSkipToKeyFrame = true;
        ++m_nDropped;
        LOGW("CSmartPlayer::PushVideo", "Video queue full (%d units), skipping to the next key frame",
             int(m_units.size()));
        return false;
    }
    m_nBytes += packet->size;
    m_units.push_back(Unit{std::move(packet), bKey, nowMs});
    return true;
}

AvPacketPtr CVideoQueue::Pop(int64_t nowMs)
{
    if (m_units.empty())
        return nullptr;
    if (nowMs - m_units.front().arrivedMs > kMaxAgeMs) {
        // Behind: start again at the newest key frame waiting. With none waiting, go on
        // decoding (dropping now would only freeze the picture until one comes); the
        // next one that arrives while still behind is jumped to.
        size_t key = m_units.size();
        while (--key > 0 && !m_units[key].bKey) {
        }
        if (key > 0) {
            LOGW("CSmartPlayer::DecodeThread", "Video %lld ms behind, dropping %d units to the next key frame",
                 static_cast<long long>(nowMs - m_units.front().arrivedMs), int(key));
            for (size_t i = 0; i < key; ++i) {
                m_nBytes -= m_units.front().packet->size;
                m_units.pop_front();
            }
            m_nDropped += int64_t(key);
        }
    }
    AvPacketPtr packet = std::move(m_units.front().packet);
    m_units.pop_front();
    m_nBytes -= packet->size;
    return packet;
}
