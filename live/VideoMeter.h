#pragma once
// The live video's figures: counted by the media-receive thread, published once a
// period as atomics, read from any thread.

#include <atomic>
#include <cstdint>

#include "platform/LinkState.h"

class CVideoMeter
{
public:
    static constexpr int64_t kPeriodMs = 1000;

    // The receive thread's calls.
    void Reset(int64_t nowMs);
    void Payload(int nBytes) { m_nPeriodBytes += nBytes; }
    void Picture(int64_t nowMs);
    // Publishes the rates once a period has passed, and the datagram counts always.
    void Publish(int64_t nowMs, int64_t nLost, int64_t nReordered);

    // Any thread. 0, or -1 while no session has started.
    int Get(VideoFigures* pFigures, int64_t nowMs) const;

private:
    // The receive thread's own.
    int64_t m_nPeriodStartMs = 0;
    int64_t m_nPeriodBytes = 0;
    int64_t m_nPeriodPictures = 0;

    std::atomic<bool> m_bStarted{false};
    std::atomic<int64_t> m_nMilliPicturesPerSec{0};
    std::atomic<int64_t> m_nBitsPerSec{0};
    std::atomic<int64_t> m_nLost{0};
    std::atomic<int64_t> m_nReordered{0};
    std::atomic<int64_t> m_nLastPictureMs{-1};
};
