#pragma once
// The access units waiting for the video decoder, bounded by age as well as by size.
// A unit that has waited longer than kMaxAgeMs means decoding has fallen behind the
// live edge: everything before the newest key frame waiting goes, so the picture jumps
// to now instead of showing the past late. (Units of a live stream without B-frames are all
// references, so there is nothing smaller to drop.) Not thread-safe: the player holds
// its queue lock around every call.

#include <cstdint>
#include <deque>

#include "player/FfmpegHandles.h"

class CVideoQueue
{
public:
    static constexpr int64_t kMaxAgeMs = 200;
    // A burst beyond these is dropped rather than waited for: the caller is the receive
    // thread, and stalling it would lose datagrams instead.
    static constexpr int kMaxUnits = 32;
    static constexpr int64_t kMaxBytes = 16 * 1024 * 1024;

    // True when the Annex-B access unit holds an IDR slice or an SPS: a point the
    // decoder can start again from.
    static bool IsKeyFrame(const uint8_t* p, int n);
    // The coded slices (NAL types 1 to 5) in the Annex-B access unit; the whole unit is
    // scanned.
    static int SliceCount(const uint8_t* p, int n);

    // Takes the unit unless it must be dropped (a full queue, or waiting for a key
    // frame after a drop); false when dropped.
    bool Push(AvPacketPtr packet, bool bKey, int64_t nowMs);
    // The next unit to decode (null when none), after dropping what a newer key frame
    // makes unnecessary when the oldest has waited too long.
    AvPacketPtr Pop(int64_t nowMs);

    bool Empty() const { return m_units.empty(); }
    int Size() const { return int(m_units.size()); }
    // Units dropped so far, by either rule.
    int64_t Dropped() const { return m_nDropped; }

private:
    struct Unit {
        AvPacketPtr packet;
        bool bKey = false;
        int64_t arrivedMs = 0;
    };
    std::deque<Unit> m_units;
    int64_t m_nBytes = 0;
    int64_t m_nDropped = 0;
    bool m_bSkipToKeyFrame = false;
};
