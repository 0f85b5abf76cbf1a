// The reorder window in front of the assembler, and the assembler's picture ends: what
// a real network does to datagrams (swaps, duplicates, late arrivals, loss) and senders
// that leave the marker bit off.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "RtpBuild.h"
#include "live/PacketData.h"
#include "live/RtpReorder.h"

using mediakit::Cat;
using mediakit::Fill;
using mediakit::Rtp;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kSc = {0, 0, 0, 1};

uint16_t SeqOf(const uint8_t* p)
{
    return static_cast<uint16_t>((p[2] << 8) | p[3]);
}

// The stream under way: its start, gathered for the first wait, lies 20 s behind, long
// enough for the cautious first wait to have come down to 40 ms. Timestamps run with the
// arrivals (90 per millisecond), so the primer adds no jitter.
void Prime(CRtpReorder& reorder, uint16_t seq)
{
    Bytes first = Rtp(seq, static_cast<uint32_t>(90 * seq - 90 * 20000), false, {0x41, 1, 2, 3});
    reorder.Push(first.data(), int(first.size()), -20000, [](uint8_t*, int) {});
    reorder.Expire(-19000, [](uint8_t*, int) {});
}

struct Arrival {
    uint16_t seq;
    int64_t atMs;
};

struct ReorderCase {
    const char* name;
    std::vector<Arrival> in;
    int64_t endMs;                 // Expire is called then
    std::vector<uint16_t> out;     // the sequence numbers handed on, in order
    std::vector<uint16_t> outNow;  // of those, handed on as they arrived (by the arrival)
    int64_t lost, reordered, dropped, late;
};

const ReorderCase kReorderCases[] = {
    {"in order", {{1, 0}, {2, 1}, {3, 2}}, 10, {1, 2, 3}, {1, 2, 3}, 0, 0, 0, 0},
    {"adjacent swap", {{1, 0}, {3, 1}, {2, 2}, {4, 3}}, 10, {1, 2, 3, 4}, {1, 2, 4}, 0, 1, 0, 0},
    {"three reversed", {{10, 0}, {13, 1}, {12, 2}, {11, 3}}, 10, {10, 11, 12, 13}, {10, 11}, 0, 1, 0, 0},
    {"duplicate at once", {{1, 0}, {2, 1}, {2, 2}, {3, 3}}, 10, {1, 2, 3}, {1, 2, 3}, 0, 0, 1, 0},
    {"duplicate while held", {{1, 0}, {3, 1}, {3, 2}, {2, 3}}, 10, {1, 2, 3}, {1, 2}, 0, 1, 1, 0},
    {"late after its gap was given up", {{1, 0}, {3, 1}, {2, 50}}, 45, {1, 3}, {1}, 0, 0, 0, 1},
    {"loss given up after 40 ms", {{1, 0}, {3, 5}, {4, 6}}, 45, {1, 3, 4}, {1}, 1, 0, 0, 0},
    // 513 lies beyond the window: the gap at 1 is given up at once, the one before 513
    // only when its wait is over (longer than 40 ms: 513's timestamp is far off its
    // arrival, which reads as jitter).
    {"window full", {{0, 0}, {2, 1}, {3, 1}, {513, 2}, {514, 2}}, 250, {0, 2, 3, 513, 514}, {0}, 510, 0, 0, 0},
    {"wraps at 65535", {{65534, 0}, {0, 1}, {65535, 2}, {1, 3}}, 10, {65534, 65535, 0, 1}, {65534, 65535, 1}, 0, 1,
     0, 0},
    {"source starts over", {{5000, 0}, {5001, 1}, {7, 2}, {8, 3}}, 10, {5000, 5001, 7, 8}, {5000, 5001, 7, 8}, 0, 0,
     0, 0},
};

TEST(RtpReorder, HandsDatagramsOnInSequence)
{
    for (const ReorderCase& c : kReorderCases) {
        SCOPED_TRACE(c.name);
        CRtpReorder reorder;
        Prime(reorder, static_cast<uint16_t>(c.in[0].seq - 1));
        std::vector<uint16_t> out;
        std::vector<uint16_t> outNow;
        for (const Arrival& a : c.in) {
            reorder.Expire(a.atMs, [&](uint8_t* p, int) { out.push_back(SeqOf(p)); });
            Bytes d = Rtp(a.seq, 90 * a.seq, false, {0x41, 1, 2, 3});
            reorder.Push(d.data(), int(d.size()), a.atMs, [&](uint8_t* p, int) {
                out.push_back(SeqOf(p));
                if (p == d.data())
                    outNow.push_back(SeqOf(p));
            });
        }
        reorder.Expire(c.endMs, [&](uint8_t* p, int) { out.push_back(SeqOf(p)); });
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(outNow, c.outNow);
        EXPECT_EQ(reorder.Lost(), c.lost);
        EXPECT_EQ(reorder.Reordered(), c.reordered);
        EXPECT_EQ(reorder.Dropped(), c.dropped);
        EXPECT_EQ(reorder.Late(), c.late);
        EXPECT_EQ(reorder.MsUntilExpiry(c.endMs), -1) << "nothing may stay held";
    }
}

// The first datagrams are gathered for the first wait (100 ms: nothing is known of the
// network yet): the stream starts at the first one sent, also when a later one came first.
TEST(RtpReorder, TheStreamStartsAtTheFirstDatagramSent)
{
    CRtpReorder reorder;
    std::vector<uint16_t> out;
    auto take = [&](uint8_t* p, int) { out.push_back(SeqOf(p)); };
    for (auto [seq, at] : std::vector<std::pair<uint16_t, int64_t>>{{12, 0}, {10, 5}, {13, 8}, {11, 20}}) {
        Bytes d = Rtp(seq, 0, false, {0x41, 1});
        reorder.Push(d.data(), int(d.size()), at, take);
    }
    EXPECT_EQ(reorder.MsUntilExpiry(30), 70);
    reorder.Expire(99, take);
    EXPECT_TRUE(out.empty());
    reorder.Expire(100, take);
    EXPECT_EQ(out, (std::vector<uint16_t>{10, 11, 12, 13}));
    EXPECT_EQ(reorder.Lost() + reorder.Dropped() + reorder.Late(), 0);
}

TEST(RtpReorder, HeldDatagramsExpireOnTime)
{
    CRtpReorder reorder;
    int n = 0;
    auto count = [&](uint8_t*, int) { ++n; };
    Prime(reorder, 0);
    Bytes a = Rtp(1, 0, false, {0x41, 1});
    Bytes b = Rtp(3, 0, false, {0x41, 1});
    reorder.Push(a.data(), int(a.size()), 100, count);
    reorder.Push(b.data(), int(b.size()), 110, count);
    EXPECT_EQ(reorder.MsUntilExpiry(120), 30);
    reorder.Expire(149, count);
    EXPECT_EQ(n, 1);
    reorder.Expire(150, count);
    EXPECT_EQ(n, 2);
}

// A network with 80 ± 20 ms of jitter (datagrams every 5 ms, each delayed on its own):
// the wait grows with RFC 3550's jitter estimate, so no datagram that comes is given up
// once the estimate has settled, and it comes back down to 40 ms when the jitter ends.
TEST(RtpReorder, TheWaitFollowsTheJitterAndNothingThatComesIsGivenUp)
{
    CRtpReorder reorder;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay(60, 100);
    struct Sent {
        int64_t arrivesMs;
        uint16_t seq;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 2000; ++i)
        sent.push_back({5 * i + delay(random), static_cast<uint16_t>(i)});
    std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.arrivesMs < b.arrivesMs; });
    std::vector<uint16_t> out;
    auto take = [&](uint8_t* p, int) { out.push_back(SeqOf(p)); };
    int64_t lateAfterSettling = -1;
    for (size_t k = 0; k < sent.size(); ++k) {
        reorder.Expire(sent[k].arrivesMs, take);
        Bytes d = Rtp(sent[k].seq, 450 * sent[k].seq, false, {0x41, 1});
        reorder.Push(d.data(), int(d.size()), sent[k].arrivesMs, take);
        if (k == 200)
            lateAfterSettling = reorder.Late() + reorder.Lost();
    }
    reorder.Expire(20000, take);
    EXPECT_EQ(reorder.Late() + reorder.Lost(), lateAfterSettling) << "given up after the estimate settled";
    EXPECT_GT(reorder.JitterMs(), 8.0);
    EXPECT_GT(reorder.WaitMs(20000), 40);
    EXPECT_LE(reorder.WaitMs(20000), CRtpReorder::kMaxWaitMs);
    EXPECT_EQ(out.size() + static_cast<size_t>(reorder.Lost()), sent.size());
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));

    // The jitter ends: within a few seconds the wait is back at its floor.
    int64_t t = 20000;
    for (int i = 2000; i < 3000; ++i, t += 5) {
        Bytes d = Rtp(static_cast<uint16_t>(i), 450 * i, false, {0x41, 1});
        reorder.Push(d.data(), int(d.size()), t, take);
    }
    EXPECT_LT(reorder.JitterMs(), 1.0);
    EXPECT_EQ(reorder.WaitMs(t), CRtpReorder::kMinWaitMs);
}

// A resync within a session keeps its counts; a new session starts them at 0.
TEST(RtpReorder, ResetKeepsTheCountsResetCountersClearsThem)
{
    CRtpReorder reorder;
    Prime(reorder, 0);
    auto ignore = [](uint8_t*, int) {};
    for (uint16_t seq : {1, 3, 2, 2}) {
        Bytes d = Rtp(seq, 0, false, {0x41, 1});
        reorder.Push(d.data(), int(d.size()), 0, ignore);
    }
    Bytes late = Rtp(10, 0, false, {0x41, 1});
    reorder.Push(late.data(), int(late.size()), 0, ignore);
    reorder.Expire(100, ignore);
    ASSERT_GT(reorder.Lost(), 0);
    ASSERT_GT(reorder.Reordered(), 0);
    ASSERT_GT(reorder.Dropped(), 0);
    const int64_t lost = reorder.Lost();
    reorder.Reset();
    EXPECT_EQ(reorder.Lost(), lost);
    reorder.ResetCounters();
    EXPECT_EQ(reorder.Lost() + reorder.Reordered() + reorder.Dropped(), 0);
}

// What is no RTP of the stream goes straight to the assembler, which judges it, and
// leaves the window alone: a stray datagram of another source, one without payload.
TEST(RtpReorder, ForeignDatagramsPassWithoutMovingTheWindow)
{
    CRtpReorder reorder;
    Prime(reorder, 99);
    std::vector<int> lens;
    auto note = [&](uint8_t*, int iLen) { lens.push_back(iLen); };
    Bytes a = Rtp(100, 0, false, {0x41, 1});
    Bytes other = Rtp(9, 0, false, {0x41, 1, 2});
    other[11] = 0x77; // another SSRC
    Bytes empty = Rtp(5000, 0, false, {});
    Bytes noise = {0x12, 0x34};
    Bytes b = Rtp(101, 0, false, {0x41, 1});
    for (Bytes* d : {&a, &other, &empty, &noise, &b})
        reorder.Push(d->data(), int(d->size()), 0, note);
    EXPECT_EQ(lens, (std::vector<int>{14, 15, 12, 2, 14}));
    EXPECT_EQ(reorder.Lost() + reorder.Dropped(), 0);
}

std::vector<Bytes> Feed(CPacketData& p, std::vector<Bytes> datagrams)
{
    std::vector<Bytes> frames;
    for (Bytes& d : datagrams) {
        if (!p.PacketData(d.data(), int(d.size()), 0))
            continue;
        do {
            frames.emplace_back(p.pVideoBuf.get(), p.pVideoBuf.get() + p.nVideoLen);
            p.nVideoLen = 0;
        } while (p.NextFrame());
    }
    return frames;
}

Bytes Fu(bool s, bool e, int type, const Bytes& data)
{
    Bytes fu = {uint8_t(0x60 | 28), uint8_t((s ? 0x80 : 0) | (e ? 0x40 : 0) | type)};
    fu.insert(fu.end(), data.begin(), data.end());
    return fu;
}

const Bytes kSps = {0x67, 0x42, 0x00, 0x1e, 0xab, 0x40, 0x50, 0x1e, 0xc8};
const Bytes kPps = {0x68, 0xce, 0x38, 0x80};

// SPS, PPS, then an IDR in fragments whose last has E set and no marker: the picture
// is handed on when the next picture's first datagram comes, and that one begins the
// next frame.
TEST(PacketDataPictureEnd, IdrWithoutMarkerEndsAtTheNextTimestamp)
{
    CPacketData p;
    const auto frames = Feed(p, {
                                    Rtp(1, 3000, false, kSps),
                                    Rtp(2, 3000, false, kPps),
                                    Rtp(3, 3000, false, Fu(true, false, 5, Fill(800, 0))),
                                    Rtp(4, 3000, false, Fu(false, true, 5, Fill(300, 1))),
                                    Rtp(5, 6000, false, Fu(true, false, 1, Fill(500, 2))),
                                    Rtp(6, 6000, false, Fu(false, true, 1, Fill(100, 3))),
                                    Rtp(7, 9000, true, Cat({{0x41}, Fill(20, 4)})),
                                });
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], Cat({kSc, kSps, kSc, kPps, kSc, {0x65}, Fill(800, 0), Fill(300, 1)}));
    EXPECT_EQ(frames[1], Cat({kSc, {0x61}, Fill(500, 2), Fill(100, 3)}));
    EXPECT_EQ(frames[2], Cat({kSc, {0x41}, Fill(20, 4)}));
}

// Slices of one picture share its timestamp: a slice's clean end is no picture end,
// with or without markers anywhere.
TEST(PacketDataPictureEnd, FragmentedSlicesWithoutMarkersStayOneAccessUnit)
{
    CPacketData p;
    const auto frames = Feed(p, {
                                    Rtp(50, 900, false, Fu(true, false, 1, Fill(100, 0))),
                                    Rtp(51, 900, false, Fu(false, true, 1, Fill(100, 1))),
                                    Rtp(52, 900, false, Fu(true, false, 1, Fill(100, 2))),
                                    Rtp(53, 900, false, Fu(false, true, 1, Fill(100, 3))),
                                    Rtp(54, 1800, false, Fu(true, false, 1, Fill(10, 4))),
                                });
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x61}, Fill(100, 0), Fill(100, 1), kSc, {0x61}, Fill(100, 2), Fill(100, 3)}));
}

// A fragment whose end never came is no clean end: the next timestamp discards it.
// A picture of one datagram with the marker after an unmarked one gives both.
TEST(PacketDataPictureEnd, OnlyCleanEndsCountAndTwoPicturesMayEndAtOnce)
{
    CPacketData p;
    const auto frames = Feed(p, {
                                    Rtp(1, 100, false, Fu(true, false, 1, Fill(30, 0))),
                                    Rtp(2, 200, false, Cat({{0x41}, Fill(20, 1)})),
                                    Rtp(3, 300, true, Cat({{0x41}, Fill(20, 2)})),
                                });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x41}, Fill(20, 1)}));
    EXPECT_EQ(frames[1], Cat({kSc, {0x41}, Fill(20, 2)}));
}

// The window and the assembler together, as the receiver runs them: every picture of a
// stream with swapped and duplicated datagrams comes through whole.
TEST(PacketDataPictureEnd, SwapsAndDuplicatesCostNoPicture)
{
    std::vector<Bytes> in;
    uint16_t seq = 0;
    for (int f = 0; f < 20; ++f) {
        const uint32_t ts = 3000 * uint32_t(f + 1);
        in.push_back(Rtp(seq++, ts, false, Fu(true, false, 1, Fill(200, uint8_t(f)))));
        in.push_back(Rtp(seq++, ts, false, Fu(false, false, 1, Fill(200, uint8_t(f + 1)))));
        in.push_back(Rtp(seq++, ts, true, Fu(false, true, 1, Fill(200, uint8_t(f + 2)))));
    }
    // Swap every 5th pair, duplicate every 7th datagram.
    std::vector<Bytes> net;
    for (size_t i = 0; i < in.size(); ++i) {
        if (i % 5 == 1 && i + 1 < in.size()) {
            net.push_back(in[i + 1]);
            net.push_back(in[i]);
            ++i;
        } else {
            net.push_back(in[i]);
        }
        if (i % 7 == 3)
            net.push_back(net.back());
    }
    CPacketData p;
    CRtpReorder reorder;
    int nFrames = 0;
    int64_t nowMs = 0;
    auto take = [&](uint8_t* pData, int iLen) {
        if (p.PacketData(pData, iLen, 0)) {
            EXPECT_EQ(p.nVideoLen, 4 + 1 + 3 * 200);
            ++nFrames;
            p.nVideoLen = 0;
        }
    };
    for (Bytes& d : net) {
        reorder.Push(d.data(), int(d.size()), nowMs, take);
        nowMs += 5;
    }
    reorder.Expire(nowMs + 1000, take);
    EXPECT_EQ(nFrames, 20);
    EXPECT_GT(reorder.Reordered(), 0);
    EXPECT_GT(reorder.Dropped(), 0);
}

} // namespace
