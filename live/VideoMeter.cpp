/*
 * Gathers bytes and pictures over a period and turns them into rates once at least kPeriodMs has
 * passed. Reset opens the first period; Publish closes one and opens the next. Get reads atomics
 * alone, never the plain counters.
 */
#include "live/VideoMeter.h"

void CVideoMeter::Reset(int64_t nowMs)
{
    m_nPeriodStartMs = nowMs;
    m_nPeriodBytes = 0;
    m_nPeriodPictures = 0;
    m_nPresentedAtStart = -1;
    m_nMilliPicturesPerSec = 0;
    m_nBitsPerSec = 0;
    m_nLastPictureMs = -1;
    m_bStarted = true;
}

void CVideoMeter::Picture(int64_t nowMs)
{
    ++m_nPeriodPictures;
    m_nLastPictureMs = nowMs;
}

void CVideoMeter::Publish(int64_t nowMs, int64_t nPresented)
{
    const int64_t nElapsedMs = nowMs - m_nPeriodStartMs;
    if (nElapsedMs < kPeriodMs)
        return;
    // Pictures presented when the player can say, else the units it was given.
    const int64_t nPictures =
        nPresented >= 0 && m_nPresentedAtStart >= 0 ? nPresented - m_nPresentedAtStart : m_nPeriodPictures;
    // Stored even when -1, which makes the next period fall back to its own count.
    m_nPresentedAtStart = nPresented;
    // In thousandths: 25 pictures in 1250 ms give 20000, which Get turns into 20.0.
    m_nMilliPicturesPerSec = nPictures * 1000 * 1000 / nElapsedMs;
    m_nBitsPerSec = m_nPeriodBytes * 8 * 1000 / nElapsedMs;
    m_nPeriodStartMs = nowMs;
    m_nPeriodBytes = 0;
    m_nPeriodPictures = 0;
}

int CVideoMeter::Get(VideoFigures* pFigures, int64_t nowMs) const
{
    if (!pFigures || !m_bStarted)
        return -1;
    pFigures->dPicturesPerSec = static_cast<double>(m_nMilliPicturesPerSec) / 1000.0;
    pFigures->dKbitPerSec = static_cast<double>(m_nBitsPerSec) / 1000.0;
    // Loaded once, so the test and the subtraction use the same value.
    const int64_t nLastMs = m_nLastPictureMs;
    pFigures->nLastPictureAgeMs = nLastMs < 0 ? -1 : nowMs - nLastMs;
    return 0;
}
