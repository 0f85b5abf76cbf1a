#include "player/VideoQueue.h"

#include "base/Log.h"

#include <cstring>

namespace {

// Calls fn(type) for each NAL unit of an Annex-B access unit (after each start code, RFC
// 6184's byte stream form), until fn returns false.
template <class Fn> void ForEachNal(const uint8_t* p, int n, Fn&& fn)
{
    static constexpr uint8_t kStartCode[3] = {0, 0, 1};
    const uint8_t* const end = p + n;
    // memmem: a unit is mostly slice data, scanned far faster than byte by byte.
    for (const void* at; end - p > 3 && (at = memmem(p, size_t(end - p - 1), kStartCode, 3));) {
        p = static_cast<const uint8_t*>(at) + 3;
        if (!fn(*p & 0x1F))
            return;
    }
}

bool IsSlice(int type) { return type >= 1 && type <= 5; }

} // namespace

bool CVideoQueue::IsKeyFrame(const uint8_t* p, int n)
{
    bool bKey = false;
    ForEachNal(p, n, [&](int type) {
        if (type == 7) { // SPS
            bKey = true;
            return false;
        }
        // The first slice says it: parameter sets only come before the slices, so the
        // rest of a picture (nearly all its bytes) need not be scanned.
        if (IsSlice(type)) {
            bKey = type == 5;
            return false;
        }
        return true;
    });
    return bKey;
}

int CVideoQueue::SliceCount(const uint8_t* p, int n)
{
    int nSlices = 0;
    ForEachNal(p, n, [&](int type) {
        nSlices += IsSlice(type) ? 1 : 0;
        return true;
    });
    return nSlices;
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
