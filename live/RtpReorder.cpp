#include "live/RtpReorder.h"

#include <cstring>

namespace {

// Jumps beyond these are the source starting over, not loss or lateness (the bounds
// of RFC 3550 A.1's sequence check).
constexpr int kMaxDropout = 3000;
constexpr int kMaxMisorder = 100;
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
    m_nOtherRun = 0;
}

void CRtpReorder::ResetCounters()
{
    m_nLost = 0;
    m_nReordered = 0;
    m_nDropped = 0;
}

CRtpReorder::Verdict CRtpReorder::Judge(const uint8_t* pBuf, int iLen, uint16_t* pSeq)
{
    // Not RTP, no payload, or too big to hold: the assembler deals with it.
    if (!pBuf || iLen <= 12 || iLen > kMaxDatagram || (pBuf[0] >> 6) != 2 || iLen <= 12 + 4 * (pBuf[0] & 0x0F))
        return Verdict::PassThrough;
    const uint16_t nSeq = static_cast<uint16_t>((pBuf[2] << 8) | pBuf[3]);
    const uint32_t nSsrc = (uint32_t(pBuf[8]) << 24) | (uint32_t(pBuf[9]) << 16) | (uint32_t(pBuf[10]) << 8) | pBuf[11];
    *pSeq = nSeq;
    if (!m_bStarted) {
        m_bStarted = true;
        m_nSsrc = nSsrc;
        m_nNext = nSeq;
        return Verdict::Deliver;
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
    if (d == 0)
        return Verdict::Deliver;
    if (d < -kMaxMisorder || d > kMaxDropout)
        return Verdict::Resync;
    if (d < 0) {
        ++m_nDropped;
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
    m_nLost += nBestDistance;
    m_nNext = m_slots[nBest].nSeq;
    return true;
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
    const int64_t nLeft = OldestArrival() + kMaxWaitMs - nowMs;
    return nLeft > 0 ? nLeft : 0;
}
