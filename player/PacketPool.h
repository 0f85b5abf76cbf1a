#pragma once
// Packets that carry access units from the receive thread to a decode thread, reused:
// a packet the decoder has let go of goes back here, and the next unit is copied into its
// buffer, which grows to the largest unit seen. A steady stream allocates nothing. Any
// thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include "player/FfmpegHandles.h"

class CPacketPool
{
public:
    // Packets kept for reuse beyond this are freed.
    static constexpr size_t kMaxKept = 8;

    // A packet holding a copy of the bytes (with the decoder's padding); null on failure.
    AvPacketPtr Take(const uint8_t* pData, int iLen);
    // Back for reuse once the decoder is done with it.
    void Give(AvPacketPtr packet);
    // Buffers allocated or grown so far.
    int64_t Allocations() const;

private:
    void Counted();

    mutable std::mutex m_lock; // guards m_free and m_nAllocations
    std::vector<AvPacketPtr> m_free;
    int64_t m_nAllocations = 0;
};
