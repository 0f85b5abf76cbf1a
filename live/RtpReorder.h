#pragma once
// A reorder window in front of a frame assembler: RTP datagrams (RFC 3550) of one stream
// are handed on in sequence-number order. A datagram that arrives ahead of a gap waits
// until the gap fills, the window (kWindow datagrams) is full, or it has waited WaitMs();
// then the gap is given up. The wait follows the network: kMinWaitMs on a calm one, longer
// while the interarrival jitter (RFC 3550 A.8) or the gaps that filled late say so, up to
// kMaxWaitMs, and back down once the jitter is gone. A datagram that comes after its gap
// was given up is counted late, apart from the ones that never came. Duplicates are
// dropped. The next expected datagram passes at once, without a copy.
//
// Used by one thread; the counters may be read from any thread.

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

class CRtpReorder
{
public:
    static constexpr int kWindow = 512;
    static constexpr int64_t kMinWaitMs = 40;
    static constexpr int64_t kMaxWaitMs = 200;
    static constexpr int kMaxDatagram = 3000;

    CRtpReorder();
    // Forgets the stream (a new session follows): the next datagram starts it afresh.
    void Reset();
    // The RTP clock of the stream (90000 for video, the sample rate for audio), for the
    // jitter estimate; 0 or less keeps the one set.
    void SetClockRate(int nHz)
    {
        if (nHz > 0)
            m_nClockRate = nHz;
        PublishJitter();
    }

    // One datagram. deliver(pData, iLen) is called for it when it is next in sequence
    // (or is no RTP datagram of this stream: the assembler judges those) and then for
    // every held datagram that has come into sequence.
    template <class Deliver> void Push(uint8_t* pBuf, int iLen, int64_t nowMs, Deliver&& deliver);
    // Gives up the gap in front of datagrams that have waited WaitMs().
    template <class Deliver> void Expire(int64_t nowMs, Deliver&& deliver);
    // Milliseconds until Expire has something to do; -1 when nothing is held.
    int64_t MsUntilExpiry(int64_t nowMs) const;

    // How long a datagram waits for the gap in front of it now, in milliseconds.
    int64_t WaitMs(int64_t nowMs) const;
    // RFC 3550's interarrival jitter, in milliseconds; read from any thread.
    double JitterMs() const { return m_dJitterMs.load(std::memory_order_relaxed); }

    // The counts below, read from any thread, back to 0 (Reset keeps them).
    void ResetCounters();
    int64_t Lost() const { return m_nLost; }           // given up and never came
    int64_t Late() const { return m_nLate; }           // came after their gap was given up
    int64_t Reordered() const { return m_nReordered; } // arrived late and put back in order
    int64_t Dropped() const { return m_nDropped; }     // duplicates and datagrams too old

private:
    // Gather: the stream's first datagrams are all held for the first wait, so that the
    // stream starts at the first one sent, not at the first to arrive (which, with
    // jitter, may lie behind the key frame's start).
    enum class Verdict { Deliver, Hold, Drop, PassThrough, Resync, Gather };

    struct Slot {
        bool bUsed = false;
        uint16_t nSeq = 0;
        int nLen = 0;
        int64_t nArrivedMs = 0;
    };

    // What becomes of a datagram, judged by its sequence number against the window.
    Verdict Judge(const uint8_t* pBuf, int iLen, uint16_t* pSeq, int64_t nowMs);
    void Hold(const uint8_t* pBuf, int iLen, uint16_t nSeq, int64_t nowMs);
    void PublishJitter() { m_dJitterMs.store(m_dJitter * 1000.0 / m_nClockRate, std::memory_order_relaxed); }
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
    // The interarrival jitter with this datagram (RFC 3550 A.8).
    void NoteTransit(const uint8_t* pBuf, int64_t nowMs);
    // Sequence numbers given up: a later arrival is late, not lost. Each mark is cleared
    // half the number space later, before the numbers come round again.
    void GiveUp(uint16_t nFirst, uint16_t nCount);
    void Passed(uint16_t nSeq) { m_givenUp.reset(static_cast<uint16_t>(nSeq + 0x8000)); }
    // A gap filled after the oldest held datagram had waited nWaitedMs: the wait needed.
    void NoteNeed(int64_t nWaitedMs, int64_t nowMs);

    std::unique_ptr<uint8_t[]> m_pStore; // kWindow datagrams, allocated once
    Slot m_slots[kWindow];
    int m_nHeld = 0;
    bool m_bStarted = false;
    bool m_bGathering = false;
    int64_t m_nStartMs = 0; // the first datagram's arrival
    uint32_t m_nSsrc = 0;
    uint32_t m_nOtherSsrc = 0; // a different source seen in a row, m_nOtherRun times
    int m_nOtherRun = 0;
    uint16_t m_nNext = 0; // the sequence number handed on next
    std::bitset<65536> m_givenUp;
    int m_nClockRate = 90000;
    bool m_bHaveTransit = false;
    int64_t m_nLastTransit = 0; // in RTP clock units
    double m_dJitter = 0;       // in RTP clock units
    std::atomic<double> m_dJitterMs{0}; // the same in milliseconds, for other threads
    int64_t m_nNeedMs = 0;      // the longest wait a late gap needed lately
    int64_t m_nNeedAtMs = 0;    // when it was needed
    std::atomic<int64_t> m_nLost{0};
    std::atomic<int64_t> m_nLate{0};
    std::atomic<int64_t> m_nReordered{0};
    std::atomic<int64_t> m_nDropped{0};
};

template <class Deliver> void CRtpReorder::Push(uint8_t* pBuf, int iLen, int64_t nowMs, Deliver&& deliver)
{
    if (m_bGathering && nowMs - m_nStartMs >= WaitMs(m_nStartMs)) {
        m_bGathering = false;
        Drain(deliver);
    }
    uint16_t nSeq = 0;
    const Verdict verdict = Judge(pBuf, iLen, &nSeq, nowMs);
    if (verdict != Verdict::PassThrough)
        NoteTransit(pBuf, nowMs);
    switch (verdict) {
    case Verdict::PassThrough:
        deliver(pBuf, iLen);
        return;
    case Verdict::Drop:
        return;
    case Verdict::Gather:
        Hold(pBuf, iLen, nSeq, nowMs);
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
                GiveUp(m_nNext, static_cast<uint16_t>(nSeq - m_nNext));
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
        if (m_nHeld > 0) {
            ++m_nReordered;
            NoteNeed(nowMs - OldestArrival(), nowMs);
        }
        break;
    }
    Passed(m_nNext++);
    deliver(pBuf, iLen);
    Drain(deliver);
}

template <class Deliver> void CRtpReorder::Expire(int64_t nowMs, Deliver&& deliver)
{
    if (m_bGathering) {
        if (nowMs - m_nStartMs < WaitMs(m_nStartMs))
            return;
        m_bGathering = false;
        Drain(deliver);
    }
    while (m_nHeld > 0 && nowMs - OldestArrival() >= WaitMs(nowMs)) {
        SkipToFirstHeld();
        Drain(deliver);
    }
}

template <class Deliver> void CRtpReorder::Drain(Deliver&& deliver)
{
    for (int i = ReadySlot(); i >= 0; i = ReadySlot()) {
        m_slots[i].bUsed = false;
        --m_nHeld;
        Passed(m_nNext++);
        deliver(SlotData(i), m_slots[i].nLen);
    }
}
