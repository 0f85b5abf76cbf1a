#pragma once
// A small reorder window in front of a frame assembler: RTP datagrams (RFC 3550) of one
// stream are handed on in sequence-number order. A datagram that arrives ahead of a gap
// waits until the gap fills, the window (kWindow datagrams) is full, or it has waited
// kMaxWaitMs; then the gap is given up as lost. Duplicates and datagrams older than the
// window are dropped. The next expected datagram passes at once, without a copy.
//
// Used by one thread; the counters may be read from any thread.

#include <atomic>
#include <cstdint>
#include <memory>

class CRtpReorder
{
public:
    static constexpr int kWindow = 32;
    static constexpr int64_t kMaxWaitMs = 40;
    static constexpr int kMaxDatagram = 3000;

    CRtpReorder();
    // Forgets the stream (a new session follows): the next datagram starts it afresh.
    void Reset();

    // One datagram. deliver(pData, iLen) is called for it when it is next in sequence
    // (or is no RTP datagram of this stream: the assembler judges those) and then for
    // every held datagram that has come into sequence.
    template <class Deliver> void Push(uint8_t* pBuf, int iLen, int64_t nowMs, Deliver&& deliver);
    // Gives up the gap in front of datagrams that have waited kMaxWaitMs.
    template <class Deliver> void Expire(int64_t nowMs, Deliver&& deliver);
    // Milliseconds until Expire has something to do; -1 when nothing is held.
    int64_t MsUntilExpiry(int64_t nowMs) const;

    // The counts below, read from any thread, back to 0 (Reset keeps them).
    void ResetCounters();
    int64_t Lost() const { return m_nLost; }           // sequence numbers given up
    int64_t Reordered() const { return m_nReordered; } // arrived late and put back in order
    int64_t Dropped() const { return m_nDropped; }     // duplicates and datagrams too late

private:
    enum class Verdict { Deliver, Hold, Drop, PassThrough, Resync };

    struct Slot {
        bool bUsed = false;
        uint16_t nSeq = 0;
        int nLen = 0;
        int64_t nArrivedMs = 0;
    };

    // What becomes of a datagram, judged by its sequence number against the window.
    Verdict Judge(const uint8_t* pBuf, int iLen, uint16_t* pSeq);
    void Hold(const uint8_t* pBuf, int iLen, uint16_t nSeq, int64_t nowMs);
    // Hands on the held datagrams that are now in sequence.
    template <class Deliver> void Drain(Deliver&& deliver);
    uint8_t* SlotData(int i) { return m_pStore.get() + static_cast<size_t>(i) * kMaxDatagram; }
    static int SlotOf(uint16_t nSeq) { return nSeq % kWindow; }
    // The held datagram with the next sequence number, or -1.
    int ReadySlot() const;
    // Gives up the sequence numbers in front of the first held datagram; false when
    // nothing is held.
    bool SkipToFirstHeld();
    int64_t OldestArrival() const;

    std::unique_ptr<uint8_t[]> m_pStore; // kWindow datagrams, allocated once
    Slot m_slots[kWindow];
    int m_nHeld = 0;
    bool m_bStarted = false;
    uint32_t m_nSsrc = 0;
    uint32_t m_nOtherSsrc = 0; // a different source seen in a row, m_nOtherRun times
    int m_nOtherRun = 0;
    uint16_t m_nNext = 0; // the sequence number handed on next
    std::atomic<int64_t> m_nLost{0};
    std::atomic<int64_t> m_nReordered{0};
    std::atomic<int64_t> m_nDropped{0};
};

template <class Deliver> void CRtpReorder::Push(uint8_t* pBuf, int iLen, int64_t nowMs, Deliver&& deliver)
{
    uint16_t nSeq = 0;
    switch (Judge(pBuf, iLen, &nSeq)) {
    case Verdict::PassThrough:
        deliver(pBuf, iLen);
        return;
    case Verdict::Drop:
        return;
    case Verdict::Resync:
        // The source started over: what was held goes first, in its order.
        while (SkipToFirstHeld())
            Drain(deliver);
        m_nNext = nSeq;
        break;
    case Verdict::Hold:
        // Beyond the window: give the gaps up until it fits.
        while (static_cast<uint16_t>(nSeq - m_nNext) >= kWindow) {
            if (!SkipToFirstHeld()) {
                m_nLost += static_cast<uint16_t>(nSeq - m_nNext);
                m_nNext = nSeq;
                break;
            }
            Drain(deliver);
        }
        if (nSeq != m_nNext) {
            Hold(pBuf, iLen, nSeq, nowMs);
            return;
        }
        break;
    case Verdict::Deliver:
        if (m_nHeld > 0)
            ++m_nReordered;
        break;
    }
    ++m_nNext;
    deliver(pBuf, iLen);
    Drain(deliver);
}

template <class Deliver> void CRtpReorder::Expire(int64_t nowMs, Deliver&& deliver)
{
    while (m_nHeld > 0 && nowMs - OldestArrival() >= kMaxWaitMs) {
        SkipToFirstHeld();
        Drain(deliver);
    }
}

template <class Deliver> void CRtpReorder::Drain(Deliver&& deliver)
{
    for (int i = ReadySlot(); i >= 0; i = ReadySlot()) {
        m_slots[i].bUsed = false;
        --m_nHeld;
        ++m_nNext;
        deliver(SlotData(i), m_slots[i].nLen);
    }
}
