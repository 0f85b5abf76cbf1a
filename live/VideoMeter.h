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
    // An access unit handed to the player.
    void Picture(int64_t nowMs);
    // Whether a period has passed: Publish then takes the player's presented count.
    bool PeriodDue(int64_t nowMs) const { return nowMs - m_nPeriodStartMs >= kPeriodMs; }
    // Publishes the rates of the period that has passed (nPresented: the pictures the
    // player has presented in all, -1 when unknown).
    void Publish(int64_t nowMs, int64_t nPresented);

    // Any thread: the rates and the picture age (the datagram counts are the reorder
    // windows'). 0, or -1 while no session has started.
    int Get(VideoFigures* pFigures, int64_t nowMs) const;

private:
    // The receive thread's own.
    int64_t m_nPeriodStartMs = 0;
    int64_t m_nPeriodBytes = 0;
    int64_t m_nPeriodPictures = 0;
    int64_t m_nPresentedAtStart = -1;

    std::atomic<bool> m_bStarted{false};
    std::atomic<int64_t> m_nMilliPicturesPerSec{0};
    std::atomic<int64_t> m_nBitsPerSec{0};
    std::atomic<int64_t> m_nLastPictureMs{-1}; // the last access unit handed on
};
