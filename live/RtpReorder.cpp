#include "live/RtpReorder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Jumps beyond these are the source starting over, not loss or lateness (the bounds
// of RFC 3550 A.1's sequence check).
constexpr int kMaxDropout = 3000;
// Wider than RFC 3550's 100: at a high rate a datagram kMaxWaitMs late lies some
// hundreds behind, and is late, not the source starting over.
constexpr int kMaxMisorder = 1000;
// The wait covers this many times the jitter estimate (the mean deviation: a uniform
// spread of ±s gives about 2s/3, and the latest datagram lags by up to 2s).
constexpr double kJitterFactor = 5.0;
// A gap that filled late keeps the wait above what it needed, halving every 2 s.
constexpr double kNeedHalfLifeMs = 2000.0;
constexpr int64_t kStartNeedMs = 80;
// Datagrams in a row from another source before the window follows it.
constexpr int kSsrcSwitchRun = 16;

} // namespace

CRtpReorder::CRtpReorder() : m_pStore(new uint8_t[static_cast<size_t>(kWindow) * kMaxDatagram]) {}

void CRtpReorder::Reset()
{
    for (Slot& slot : m_slots)
        slot.bUsed = false;
    m_nHeld = 0;
    m_bStarted = false;
    m_bGathering = false;
    m_nOtherRun = 0;
    m_givenUp.reset();
    m_bHaveTransit = false;
    m_dJitter = 0;
    PublishJitter();
    m_nNeedMs = 0;
}

void CRtpReorder::ResetCounters()
{
    m_nLost = 0;
    m_nLate = 0;
    m_nReordered = 0;
    m_nDropped = 0;
}

CRtpReorder::Verdict CRtpReorder::Judge(const uint8_t* pBuf, int iLen, uint16_t* pSeq, int64_t nowMs)
{
    // Not RTP, no payload, or too big to hold: the assembler deals with it.
    if (!pBuf || iLen <= 12 || iLen > kMaxDatagram || (pBuf[0] >> 6) != 2 || iLen <= 12 + 4 * (pBuf[0] & 0x0F))
        return Verdict::PassThrough;
    const uint16_t nSeq = static_cast<uint16_t>((pBuf[2] << 8) | pBuf[3]);
    const uint32_t nSsrc = (uint32_t(pBuf[8]) << 24) | (uint32_t(pBuf[9]) << 16) | (uint32_t(pBuf[10]) << 8) | pBuf[11];
    *pSeq = nSeq;
    if (!m_bStarted) {
        m_bStarted = true;
        m_bGathering = true;
        m_nStartMs = nowMs;
        // Nothing is known of the network yet: the wait starts as if a gap had needed
        // kStartNeedMs, and comes down by itself on a calm one.
        m_nNeedMs = kStartNeedMs;
        m_nNeedAtMs = nowMs;
        m_nSsrc = nSsrc;
        m_nNext = nSeq;
        return Verdict::Gather;
    }
    if (nSsrc != m_nSsrc) {
        m_nOtherRun = nSsrc == m_nOtherSsrc ? m_nOtherRun + 1 : 1;
        m_nOtherSsrc = nSsrc;
        if (m_nOtherRun < kSsrcSwitchRun)
            return Verdict::PassThrough;
        m_nSsrc = nSsrc;
        m_nOtherRun = 0;
        return Verdict::Resync;
    }
    m_nOtherRun = 0;
    const int d = static_cast<int16_t>(nSeq - m_nNext);
    if (m_bGathering && d > -kWindow / 2 && d < kWindow / 2) {
        if (d < 0)
            m_nNext = nSeq; // sent before the first that came: the stream starts here
        return Verdict::Gather;
    }
    if (d == 0)
        return Verdict::Deliver;
    if (d < -kMaxMisorder || d > kMaxDropout)
        return Verdict::Resync;
    if (d < 0) {
        if (m_givenUp.test(nSeq)) {
            // It did come: late, not lost. The wait was too short for this network.
            m_givenUp.reset(nSeq);
            --m_nLost;
            ++m_nLate;
            NoteNeed(WaitMs(nowMs) * 3 / 2, nowMs);
        } else {
            ++m_nDropped;
        }
        return Verdict::Drop;
    }
    return Verdict::Hold;
}

void CRtpReorder::Hold(const uint8_t* pBuf, int iLen, uint16_t nSeq, int64_t nowMs)
{
    const int i = SlotOf(nSeq);
    if (m_slots[i].bUsed) {
        ++m_nDropped; // the same sequence number again
        return;
    }
    std::memcpy(SlotData(i), pBuf, static_cast<size_t>(iLen));
    m_slots[i] = {true, nSeq, iLen, nowMs};
    ++m_nHeld;
}

int CRtpReorder::ReadySlot() const
{
    const int i = SlotOf(m_nNext);
    return m_slots[i].bUsed && m_slots[i].nSeq == m_nNext ? i : -1;
}

bool CRtpReorder::SkipToFirstHeld()
{
    int nBest = -1;
    uint16_t nBestDistance = 0;
    for (int i = 0; i < kWindow; ++i) {
        if (!m_slots[i].bUsed)
            continue;
        const uint16_t nDistance = static_cast<uint16_t>(m_slots[i].nSeq - m_nNext);
        if (nBest < 0 || nDistance < nBestDistance) {
            nBest = i;
            nBestDistance = nDistance;
        }
    }
    if (nBest < 0)
        return false;
    GiveUp(m_nNext, nBestDistance);
    m_nNext = m_slots[nBest].nSeq;
    return true;
}

void CRtpReorder::GiveUp(uint16_t nFirst, uint16_t nCount)
{
    m_nLost += nCount;
    for (uint16_t k = 0; k < nCount; ++k) {
        const uint16_t nSeq = static_cast<uint16_t>(nFirst + k);
        m_givenUp.set(nSeq);
        Passed(nSeq);
    }
}

// RFC 3550 A.8: D is the change in transit time between two datagrams, in RTP clock
// units; J += (|D| - J) / 16.
void CRtpReorder::NoteTransit(const uint8_t* pBuf, int64_t nowMs)
{
    const uint32_t nTimestamp = (uint32_t(pBuf[4]) << 24) | (uint32_t(pBuf[5]) << 16) | (uint32_t(pBuf[6]) << 8) | pBuf[7];
    const int64_t nArrival = nowMs * m_nClockRate / 1000;
    const int64_t nTransit = static_cast<int64_t>(static_cast<uint32_t>(nArrival) - nTimestamp);
    if (m_bHaveTransit) {
        // The difference of two 32-bit transits, taken modulo 2^32.
        const int64_t nD = static_cast<int32_t>(static_cast<uint32_t>(nTransit - m_nLastTransit));
        m_dJitter += (static_cast<double>(std::llabs(nD)) - m_dJitter) / 16.0;
        PublishJitter();
    }
    m_bHaveTransit = true;
    m_nLastTransit = nTransit;
}

void CRtpReorder::NoteNeed(int64_t nWaitedMs, int64_t nowMs)
{
    const int64_t nNow = static_cast<int64_t>(std::lround(static_cast<double>(m_nNeedMs) *
                                                          std::exp2(-(nowMs - m_nNeedAtMs) / kNeedHalfLifeMs)));
    m_nNeedMs = std::max(nNow, nWaitedMs);
    m_nNeedAtMs = nowMs;
}

int64_t CRtpReorder::WaitMs(int64_t nowMs) const
{
    const double dNeed = static_cast<double>(m_nNeedMs) * 1.25 * std::exp2(-(nowMs - m_nNeedAtMs) / kNeedHalfLifeMs);
    const double dWait = std::max(kJitterFactor * JitterMs(), dNeed);
    return std::clamp(static_cast<int64_t>(std::lround(dWait)), kMinWaitMs, kMaxWaitMs);
}

int64_t CRtpReorder::OldestArrival() const
{
    int64_t nOldest = INT64_MAX;
    for (const Slot& slot : m_slots) {
        if (slot.bUsed && slot.nArrivedMs < nOldest)
            nOldest = slot.nArrivedMs;
    }
    return nOldest;
}

int64_t CRtpReorder::MsUntilExpiry(int64_t nowMs) const
{
    if (m_nHeld == 0)
        return -1;
    if (m_bGathering)
        return std::max<int64_t>(m_nStartMs + WaitMs(m_nStartMs) - nowMs, 0);
    const int64_t nLeft = OldestArrival() + WaitMs(nowMs) - nowMs;
    return nLeft > 0 ? nLeft : 0;
}
