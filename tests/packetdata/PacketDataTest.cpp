// The frame assembler on hand-built datagrams: the packet types of RFC 6184 it takes,
// the frame rules, the ADTS header and the SPS reader.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "PacketDataProbe.h"
#include "RtpBuild.h"
#include "base/Log.h"

using mediakit::Cat;
using mediakit::Fill;
using mediakit::Rtp;
using Bytes = std::vector<uint8_t>;

namespace {

// The H.264 start code that the assembler puts ahead of each unit. Datagrams don't carry it, so
// the expected frames below spell it out with Cat.
const Bytes kSc = {0, 0, 0, 1};

// The log lines written while one of these lives.
class LogCapture
{
public:
    // Remembers where the log ends now, so Text() returns what is written after this point. All
    // tests share one log file; declare the capture before the call under test or its lines are
    // missed.
    LogCapture()
    {
        // A function-local static is initialised once per process, so the log is opened by the
        // first capture and later captures reuse it. A null g_Logger short-circuits the call.
        static const bool opened = g_Logger && g_Logger->OpenLog("packetdata_test.log") != 1;
        (void)opened;
        m_start = Size();
    }
    // Opens the file afresh on each call and reads from the remembered offset to the end, which
    // leaves out the lines of earlier tests.
    std::string Text() const
    {
        std::ifstream in("packetdata_test.log", std::ios::binary);
        in.seekg(std::streamoff(m_start));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    // Opening with ios::ate puts the position at the end, so tellg is the size in bytes. A file
    // that can't be opened counts as 0.
    static size_t Size()
    {
        std::ifstream in("packetdata_test.log", std::ios::binary | std::ios::ate);
        return in ? size_t(in.tellg()) : 0;
    }
    size_t m_start = 0;
};

// Feeds datagrams as the media receiver does and returns the frames delivered.
std::vector<Bytes> FeedVideo(CPacketData& p, std::vector<Bytes> datagrams)
{
    // The datagrams are taken by value because PacketData gets a writable pointer and does change
    // fragments in place, as FirstFragmentGetsItsNalHeaderWrittenBack shows. The callers' bytes
    // stay as built.
    std::vector<Bytes> frames;
    for (Bytes& d : datagrams) {
        if (p.PacketData(d.data(), int(d.size()), 0)) {
            // The frame is copied out before nVideoLen is set to 0. The buffer belongs to the
            // assembler and is reused for the next frame; the zero marks this one as taken.
            frames.emplace_back(p.pVideoBuf.get(), p.pVideoBuf.get() + p.nVideoLen);
            p.nVideoLen = 0;
        }
    }
    return frames;
}

// Builds an FU-A payload. nri is already in place in bits 5 and 6, so Fu(0x60, true, false, 5,
// ...) starts with 0x7C (0x60 | 28) and 0x85 (start bit | 5). The assembler has to rebuild the NAL
// header 0x65 from the two. data must not include that header.
Bytes Fu(uint8_t nri, bool s, bool e, int type, const Bytes& data)
{
    Bytes fu = {uint8_t(nri | 28), uint8_t((s ? 0x80 : 0) | (e ? 0x40 : 0) | type)};
    fu.insert(fu.end(), data.begin(), data.end());
    return fu;
}

// Builds an SPS bit by bit; Finish() adds the stop bit and the emulation prevention bytes.
class SpsWriter
{
public:
    // Appends the low n bits of v, highest first, as H.264 reads them. With n = 0 nothing is
    // written, which Ue relies on for the value 0.
    void Bits(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            m_bits.push_back((v >> i) & 1);
    }
    // Unsigned Exp-Golomb code: v + 1 in binary behind as many zeros as it has bits after its
    // first. For v = 3, v + 1 is 100 in binary, len ends at 2 and the output is 00100; v = 0 gives
    // the single bit 1.
    void Ue(uint64_t v)
    {
        int len = 0;
        while ((v + 1) >> (len + 1))
            ++len;
        Bits(0, len);
        Bits(v + 1, len + 1);
    }
    // Call it once, as the last step: it appends the stop bit and the padding to m_bits itself, so
    // a second call would yield a different unit.
    Bytes Finish(uint8_t nalHeader = 0x67)
    {
        Bits(1, 1);
        // Padding to a whole byte keeps m_bits[i + k] in range in the packing loop below.
        while (m_bits.size() % 8)
            m_bits.push_back(0);
        Bytes out = {nalHeader};
        int zeros = 0;
        for (size_t i = 0; i < m_bits.size(); i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k)
                b = uint8_t((b << 1) | m_bits[i + k]);
            // After two zero bytes a byte of 0 to 3 would look like a start code or an escape, so
            // a 3 goes in between: 00 00 01 becomes 00 00 03 01. The zero count restarts after the
            // 3, and the byte itself is then counted.
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    // One element per bit, 0 or 1, without the NAL header byte.
    std::vector<int> m_bits;
};

// profile, level, id, then the fields up to the picture size in macroblocks.
Bytes MakeSps(int profile, int widthMbs, int heightMbs, int pocType = 2, bool scaling = false,
              uint64_t refOffset = 0)
{
    // The order of the writes is the syntax order of the standard. Most fields have variable
    // length, so one field missing or added shifts everything behind it, the picture size
    // included.
    SpsWriter w;
    w.Bits(profile, 8);
    w.Bits(0, 8);
    w.Bits(31, 8);
    w.Ue(0);
    // High profile carries chroma format, bit depths and scaling lists between the id and the
    // frame number length. Baseline (66) must not have them.
    if (profile == 100) {
        w.Ue(1);
        w.Ue(0);
        w.Ue(0);
        w.Bits(0, 1);
        w.Bits(scaling, 1);
        if (scaling) {
            // With 4:2:0 chroma there are eight lists, six of 16 entries and two of 64.
            for (int i = 0; i < 8; ++i) {
                w.Bits(1, 1);
                // deltas that walk the scale up and then end the list early (next scale 0)
                const int n = i < 6 ? 16 : 64;
                for (int j = 0; j < n / 2; ++j)
                    w.Ue(1); // +1
                // Even codes are negative deltas: code 2k means -k. A list starts from scale 8, so
                // after n / 2 steps of +1 a 16-entry list stands at 16 and gets code 32, which is
                // -16. A reader must then stop taking deltas for this list, or it loses its place
                // in the bits.
                w.Ue(2 * (8 + n / 2)); // back down to zero: the list ends early
            }
        }
    }
    w.Ue(0);
    w.Ue(pocType);
    // Type 2 has no fields of its own. Type 3 is outside the standard's range and also writes
    // none; PictureSizeInMacroblocks expects it to be refused.
    if (pocType == 0) {
        w.Ue(2);
    } else if (pocType == 1) {
        w.Bits(0, 1);
        // Two plain offsets, then a cycle length of 2 and so two cycle offsets, refOffset and 3. A
        // large refOffset yields long runs of zero bits.
        w.Ue(1);
        w.Ue(2);
        w.Ue(2);
        w.Ue(refOffset);
        w.Ue(3);
    }
    w.Ue(1);
    w.Bits(0, 1);
    // Sizes are stored less one, in macroblocks of 16 pixels: 80 by 45 stands for 1280 by 720.
    w.Ue(widthMbs - 1);
    w.Ue(heightMbs - 1);
    w.Bits(1, 1); // frame_mbs_only_flag
    // The 8x8 inference, cropping and VUI flags, all off. Without cropping the size is a multiple
    // of 16, as in 68 * 16 = 1088.
    w.Bits(0, 3);
    return w.Finish();
}

} // namespace

TEST(PacketDataVideo, SingleNalWithMarkerAndNewTimestampIsAFrameAtOnce)
{
    CPacketData p;
    Bytes d = Rtp(7, 3000, true, Cat({{0x41}, Fill(40, 1)}));
    // A result of 1 means that a finished frame lies in pVideoBuf, nVideoLen bytes long, start
    // codes included.
    ASSERT_EQ(p.PacketData(d.data(), int(d.size()), 0), 1);
    EXPECT_EQ(Bytes(p.pVideoBuf.get(), p.pVideoBuf.get() + p.nVideoLen), Cat({kSc, {0x41}, Fill(40, 1)}));
}

TEST(PacketDataVideo, SpsPpsAndFragmentedIdrMakeOneFrame)
{
    CPacketData p;
    const Bytes sps = MakeSps(66, 80, 45);
    const Bytes pps = {0x68, 0xce, 0x38, 0x80};
    std::vector<Bytes> in = {
        Rtp(100, 9000, false, sps),
        Rtp(101, 9000, false, pps),
        Rtp(102, 9000, false, Fu(0x60, true, false, 5, Fill(1000, 0))),
        Rtp(103, 9000, false, Fu(0x60, false, false, 5, Fill(1000, 10))),
        Rtp(104, 9000, true, Fu(0x60, false, true, 5, Fill(300, 20))),
    };
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    // The three fragments become one unit behind one start code. Its header 0x65 is joined from
    // the 0x60 of the indicator and type 5 of the FU header.
    EXPECT_EQ(frames[0], Cat({kSc, sps, kSc, pps, kSc, {0x65}, Fill(1000, 0), Fill(1000, 10), Fill(300, 20)}));
    EXPECT_EQ(p.nWidth, 1280);
    EXPECT_EQ(p.nHeight, 720);
}

TEST(PacketDataVideo, FirstFragmentGetsItsNalHeaderWrittenBack)
{
    CPacketData p;
    Bytes d = Rtp(1, 10, false, Fu(0x40, true, false, 1, Fill(20, 0)));
    p.PacketData(d.data(), int(d.size()), 0);
    // Byte 12 is the first behind the fixed RTP header. It arrived as the FU indicator 0x5C and
    // leaves as the NAL header 0x41, changed in the caller's own buffer.
    EXPECT_EQ(d[12], 0x41);
}

TEST(PacketDataVideo, MissingMiddleFragmentCostsTheFrameUntilTheNextStart)
{
    CPacketData p;
    std::vector<Bytes> in = {
        Rtp(200, 100, false, Fu(0x60, true, false, 1, Fill(500, 0))),
        // 201 lost
        Rtp(202, 100, false, Fu(0x60, false, false, 1, Fill(500, 1))),
        Rtp(203, 100, true, Fu(0x60, false, true, 1, Fill(500, 2))),
        Rtp(204, 200, true, Cat({{0x41}, Fill(30, 3)})),
    };
    // 202 does not follow 200, so the frame is given up. The marker on 203 must not deliver the
    // remainder; the whole unit in 204 starts anew.
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x41}, Fill(30, 3)}));
}

TEST(PacketDataVideo, FragmentStartOfANewPictureDiscardsTheFrameInProgress)
{
    CPacketData p;
    std::vector<Bytes> in = {
        Rtp(10, 100, false, Fu(0x40, true, false, 1, Fill(30, 0))), // a picture whose end never comes
        Rtp(11, 200, false, Fu(0x40, true, false, 1, Fill(50, 1))),
        Rtp(12, 200, true, Fu(0x40, false, true, 1, Fill(50, 2))),
    };
    // The sequence numbers have no gap here, so it is the start of a fragment under a new
    // timestamp that has to drop the 30 bytes already collected.
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x41}, Fill(50, 1), Fill(50, 2)}));
}

TEST(PacketDataVideo, SequenceNumbersWrapFrom65535To0)
{
    CPacketData p;
    std::vector<Bytes> in = {
        Rtp(65534, 7, false, Fu(0x60, true, false, 1, Fill(10, 0))),
        Rtp(65535, 7, false, Fu(0x60, false, false, 1, Fill(10, 1))),
        Rtp(0, 7, true, Fu(0x60, false, true, 1, Fill(10, 2))),
    };
    // The successor of a sequence number is taken modulo 65536. A comparison in plain int would
    // see 65536 against 0 and report a loss.
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x61}, Fill(10, 0), Fill(10, 1), Fill(10, 2)}));
}

// Slices of one picture share its timestamp; only the marker bit ends the access unit,
// so a fragmented slice that is not the picture's last one does not end the frame.
TEST(PacketDataVideo, FragmentedSlicesOfOnePictureStayOneAccessUnit)
{
    CPacketData p;
    std::vector<Bytes> in = {
        Rtp(50, 900, false, Fu(0x40, true, false, 1, Fill(100, 0))),
        Rtp(51, 900, false, Fu(0x40, false, true, 1, Fill(100, 1))),
        Rtp(52, 900, false, Cat({{0x41}, Fill(20, 2)})),
        Rtp(53, 900, false, Fu(0x40, true, false, 1, Fill(100, 3))),
        Rtp(54, 900, true, Fu(0x40, false, true, 1, Fill(100, 4))),
    };
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x41}, Fill(100, 0), Fill(100, 1), kSc, {0x41}, Fill(20, 2), kSc, {0x41},
                              Fill(100, 3), Fill(100, 4)}));
}

TEST(PacketDataVideo, FragmentedParameterSetsAreReassembledNotPassedAsType28)
{
    CPacketData p;
    const Bytes sps = MakeSps(66, 20, 15);
    // A fragmented unit travels without its NAL header, whose bits sit in the FU bytes. The first
    // SPS byte, 0x67, is left out here and must come back as 0x60 | 7.
    const Bytes spsBody(sps.begin() + 1, sps.end());
    const size_t half = spsBody.size() / 2;
    std::vector<Bytes> in = {
        Rtp(1, 50, false, Fu(0x60, true, false, 7, Bytes(spsBody.begin(), spsBody.begin() + long(half)))),
        Rtp(2, 50, false, Fu(0x60, false, true, 7, Bytes(spsBody.begin() + long(half), spsBody.end()))),
        Rtp(3, 50, false, Fu(0x60, true, false, 8, {0xce, 0x38})),
        Rtp(4, 50, false, Fu(0x60, false, true, 8, {0x80})),
        Rtp(5, 50, true, Cat({{0x65}, Fill(40, 0)})),
    };
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, sps, kSc, {0x68, 0xce, 0x38, 0x80}, kSc, {0x65}, Fill(40, 0)}));
}

TEST(PacketDataVideo, AggregationPackets)
{
    struct Case {
        const char* name;
        Bytes payload;
        int expectResult;
        Bytes expectFrame;
    };
    // The sizes in the payloads below are 16 bits, high byte first, and count the unit with its
    // header: a has 1 + 4 = 5 bytes, b has 1 + 6 = 7.
    const Bytes a = Cat({{0x67}, Fill(4, 1)});
    const Bytes b = Cat({{0x68}, Fill(6, 9)});
    const Case cases[] = {
        {"STAP-A 5 + 7", Cat({{24, 0, 5}, a, {0, 7}, b}), 1, Cat({kSc, a, kSc, b})},
        {"STAP-B skips the decoding order number", Cat({{25, 0x12, 0x34, 0, 5}, a, {0, 7}, b}), 1,
         Cat({kSc, a, kSc, b})},
        {"a size past the end stops the list", Cat({{24, 0, 5}, a, {0, 99}, b}), 1, Cat({kSc, a})},
        {"one byte left over is no size", Cat({{24, 0, 5}, a, {0}}), 1, Cat({kSc, a})},
        {"an invalid first size gives nothing", Cat({{24, 0, 0}, a}), 0, {}},
        {"STAP-B without room for its number", {25, 0x12}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new assembler for each case, since all of them reuse sequence number 9 and timestamp
        // 4500.
        CPacketData p;
        Bytes d = Rtp(9, 4500, true, c.payload);
        ASSERT_EQ(p.PacketData(d.data(), int(d.size()), 0), c.expectResult);
        if (c.expectResult) {
            EXPECT_EQ(Bytes(p.pVideoBuf.get(), p.pVideoBuf.get() + p.nVideoLen), c.expectFrame);
        }
    }
}

TEST(PacketDataVideo, RejectedDatagramsAndTheirLogLines)
{
    struct Case {
        const char* name;
        Bytes datagram;
        int type;
        const char* logText; // nullptr: no line at all
    };
    // In the CSRC case 0x8F announces version 2 and 15 entries, which makes a header of 12 + 15 *
    // 4 = 72 bytes in a datagram of 16. In the FU-A case 0x7C 0x85 is a valid start of a type 5
    // unit with no data behind it.
    const Case cases[] = {
        {"type 9", Rtp(1, 1, true, {0x09, 0x10}), 0, "the nalu type(9), can not process."},
        {"FU-B", Rtp(1, 1, true, {0x1d, 0x81, 0}), 0, "the nalu type(29), can not process."},
        {"header only", Rtp(1, 1, true, {}), 0, "Nalu header is NULL or the rtp len is too short, drop it"},
        {"CSRC list past the end", Bytes{0x8F, 0xE0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x41, 0, 0, 0}, 0,
         "Nalu header is NULL or the rtp len is too short, drop it"},
        {"fewer than 12 bytes", {0x80, 0x60, 0, 1}, 0, "Nalu header is NULL or the rtp len is too short, drop it"},
        {"RTP version 1", Bytes{0x40, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x41, 0}, 0, nullptr},
        {"FU-A without a payload byte", Rtp(1, 1, true, {0x7c, 0x85}), 0, nullptr},
        {"kind 2", Rtp(1, 1, true, {0x41, 0}), 2, "ProcessRecvBuf function param is error."},
        {"audio shorter than its AU header section", Rtp(1, 1, true, {0, 0x10, 0}), 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPacketData p;
        LogCapture log;
        Bytes d = c.datagram;
        EXPECT_EQ(p.PacketData(d.data(), int(d.size()), c.type), 0);
        // A refused datagram must leave both lengths at 0, or the receiver could take leftovers
        // for a frame.
        EXPECT_EQ(p.nVideoLen, 0);
        EXPECT_EQ(p.nAudioLen, 0);
        if (c.logText)
            EXPECT_NE(log.Text().find(c.logText), std::string::npos) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
    }
}

TEST(PacketDataVideo, NullBufferAndEmptyDatagramAreParameterErrors)
{
    CPacketData p;
    LogCapture log;
    uint8_t b[1] = {0x80};
    EXPECT_EQ(p.PacketData(nullptr, 100, 0), 0);
    EXPECT_EQ(p.PacketData(b, 0, 1), 0);
    EXPECT_NE(log.Text().find("pBuf(0) iLen(100) iType(0)"), std::string::npos) << log.Text();
    // This search starts at iLen because the pointer is not null here and its printed value
    // differs from run to run.
    EXPECT_NE(log.Text().find("iLen(0) iType(1)"), std::string::npos);
}

TEST(PacketDataVideo, FrameThatOutgrowsTheBufferIsKeptAsItWas)
{
    CPacketData p;
    LogCapture log;
    uint16_t seq = 1;
    Bytes first = Rtp(seq, 1, false, Fu(0x40, true, false, 1, Fill(1400, 0)));
    p.PacketData(first.data(), int(first.size()), 0);
    int before = p.nVideoLen;
    // Feeds consecutive middle fragments until one no longer adds anything. The first leaves 4 + 1
    // + 1400 = 1405 bytes and each later one adds 1400, so a buffer of 5242880 bytes takes 3743
    // more and stops at 5241605. The sequence number stays far below its wrap.
    while (true) {
        ++seq;
        Bytes d = Rtp(seq, 1, false, Fu(0x40, false, false, 1, Fill(1400, 0)));
        p.PacketData(d.data(), int(d.size()), 0);
        if (p.nVideoLen == before)
            break;
        before = p.nVideoLen;
    }
    EXPECT_LE(p.nVideoLen, CPacketData::kBufSize);
    // Shows that the loop ended because the buffer was full: one more fragment would not have
    // fitted. A fragment dropped for another reason would end the loop much earlier.
    EXPECT_GT(p.nVideoLen + 1400, CPacketData::kBufSize);
    EXPECT_NE(log.Text().find("HD DataFrame Buffer Overflow 5242880"), std::string::npos);
}

TEST(PacketDataVideo, UnitLargerThanTheUnitLimitIsDropped)
{
    CPacketData p;
    LogCapture log;
    Bytes d = Rtp(1, 1, true, Cat({{0x41}, Fill(CPacketData::kMaxUnitSize, 0)}));
    EXPECT_EQ(p.PacketData(d.data(), int(d.size()), 0), 0);
    EXPECT_NE(log.Text().find("HD DataFrame Buffer Overflow 10240"), std::string::npos);
    // Start code, header and data come to 4 + 1 + (kMaxUnitSize - 5), exactly the limit. It also
    // shows that the unit dropped before doesn't hinder the next one.
    Bytes fits = Rtp(2, 2, true, Cat({{0x41}, Fill(CPacketData::kMaxUnitSize - 5, 0)}));
    EXPECT_EQ(p.PacketData(fits.data(), int(fits.size()), 0), 1);
    EXPECT_EQ(p.nVideoLen, CPacketData::kMaxUnitSize);
}

TEST(PacketDataVideo, ResetForgetsFrameAndSizeButKeepsTheSampleRate)
{
    CPacketData p;
    p.nSampleRate = 48000;
    // Sent without the marker, so the access unit is still open when Reset comes. The SPS also
    // sets the size that Reset has to clear.
    Bytes sps = Rtp(1, 1, false, MakeSps(66, 80, 45));
    p.PacketData(sps.data(), int(sps.size()), 0);
    ASSERT_EQ(p.nWidth, 1280);
    p.Reset();
    EXPECT_EQ(p.nVideoLen, 0);
    EXPECT_EQ(p.nWidth, 0);
    EXPECT_EQ(p.nHeight, 0);
    EXPECT_EQ(p.nLastTimestamp, 0u);
    EXPECT_EQ(p.nLastSeq, 0);
    // The sample rate is set from outside and not learned from the stream, so nothing would
    // restore it after a Reset.
    EXPECT_EQ(p.nSampleRate, 48000);
}

TEST(PacketDataAudio, HundredBytePayloadGivesA107ByteAdtsFrame)
{
    CPacketData p;
    p.nSampleRate = 48000;
    Bytes d = Rtp(1, 1, true, Cat({{0x00, 0x10, 0x0c, 0x80}, Fill(100, 5)}));
    ASSERT_EQ(p.PacketData(d.data(), int(d.size()), 1), 1);
    ASSERT_EQ(p.nAudioLen, 107);
    const uint8_t* a = p.pAudioBuf.get();
    // L = 107: 0x80 + (107 >> 11 & 3), 107 >> 3, (107 & 7) << 5 | 1, 0x8C + (107 / 1024 & 3)
    EXPECT_EQ(Bytes(a, a + 7), (Bytes{0xFF, 0xF1, 0x58, 0x80, 0x0D, 0x61, 0x8C}));
    EXPECT_EQ(Bytes(a + 7, a + 107), Fill(100, 5));
}

TEST(PacketDataAudio, CsrcListMovesThePayloadAndLargeFramesSetTheHighLengthBits)
{
    CPacketData p;
    p.nSampleRate = 16000; // 8000 -> index 11
    // The size field of the AU header is zero here, yet 2100 bytes are expected: the frame length
    // follows from the size of the datagram, less the RTP header with its CSRC list and the 4-byte
    // AU section.
    Bytes d = Rtp(1, 1, true, Cat({{0x00, 0x10, 0, 0}, Fill(2100, 0)}), 2);
    ASSERT_EQ(p.PacketData(d.data(), int(d.size()), 1), 1);
    const int L = 2107;
    ASSERT_EQ(p.nAudioLen, L);
    const uint8_t* a = p.pAudioBuf.get();
    EXPECT_EQ(a[2], 0x40 + 4 * 11);
    // The 13-bit length is spread over three bytes. For 2107, L >> 11 is 1, so this byte is 0x81;
    // the next holds 263 & 0xFF = 7.
    EXPECT_EQ(a[3], 0x80 + ((L >> 11) & 3));
    EXPECT_EQ(a[4], (L >> 3) & 0xFF);
    EXPECT_EQ(a[6], 0x8C + ((L / 1024) & 3));
    EXPECT_EQ(Bytes(a + 7, a + L), Fill(2100, 0));
}

TEST(PacketDataAudio, SampleRateIndexTable)
{
    // The first twelve rates have the indices 0 to 11. The others, 7350, 0 and -1, fall back to 4,
    // the index of 44100.
    const std::pair<int, int> cases[] = {{96000, 0}, {88200, 1}, {64000, 2}, {48000, 3}, {44100, 4},
                                         {32000, 5}, {24000, 6}, {22050, 7}, {16000, 8}, {12000, 9},
                                         {11025, 10}, {8000, 11}, {7350, 4}, {0, 4}, {-1, 4}};
    for (auto [rate, index] : cases)
        EXPECT_EQ(CPacketDataTest::GetSampleRateIndex(rate), index) << rate;
}

TEST(PacketDataSps, PictureSizeInMacroblocks)
{
    struct Case {
        const char* name;
        Bytes unit;
        int result;
        int width;
        int height;
    };
    const Bytes sps720 = MakeSps(66, 80, 45);
    // Results are 0 for a size read, -1 for a unit that can't be read and -2 for another unit
    // type. The unit may come bare or behind a four-byte start code; three bytes are not accepted.
    // On failure width and height stay 0.
    const Case cases[] = {
        {"baseline 1280x720 behind a start code", Cat({kSc, sps720}), 0, 1280, 720},
        {"baseline without a start code", sps720, 0, 1280, 720},
        {"high profile with scaling lists", MakeSps(100, 120, 68, 0, true), 0, 1920, 1088},
        {"picture order type 1 across an emulation prevention byte", MakeSps(66, 80, 45, 1, false, 1u << 24), 0,
         1280, 720},
        {"picture order type 3", MakeSps(66, 80, 45, 3), -1, 0, 0},
        {"not an SPS", Cat({kSc, {0x68, 0xce, 0x38, 0x80}}), -2, 0, 0},
        {"three-byte start code", Cat({{0, 0, 1}, sps720}), -1, 0, 0},
        {"truncated", Bytes(sps720.begin(), sps720.begin() + 5), -1, 0, 0},
        {"one byte", {0x67}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPacketData p;
        EXPECT_EQ(CPacketDataTest::ParseSps(p, c.unit.data(), int(c.unit.size())), c.result);
        EXPECT_EQ(p.nWidth, c.width);
        EXPECT_EQ(p.nHeight, c.height);
    }
}

TEST(PacketDataSps, EmulationPreventionByteIsInTheTestUnit)
{
    // The same unit as in the picture order type 1 case above. The offset 1 << 24 is coded as 24
    // zeros, a 1, 23 zeros and a 1, which gives 00 00 01 at byte boundaries, so Finish has to
    // insert a 3. If a change to MakeSps shifted this away, that case would pass without testing
    // the removal.
    const Bytes sps = MakeSps(66, 80, 45, 1, false, 1u << 24);
    bool found = false;
    for (size_t i = 2; i < sps.size(); ++i)
        found |= sps[i - 2] == 0 && sps[i - 1] == 0 && sps[i] == 3;
    EXPECT_TRUE(found);
}

TEST(PacketDataSps, OnlyALoneSpsIsReadAndOnlyWhileTheSizeIsUnknown)
{
    CPacketData p;
    const Bytes small = MakeSps(66, 20, 15);
    // The high size byte is fixed at 0, so the SPS has to stay below 256 bytes.
    Bytes inStap = Rtp(1, 1, false, Cat({{24, 0, uint8_t(small.size())}, small}));
    p.PacketData(inStap.data(), int(inStap.size()), 0);
    EXPECT_EQ(p.nWidth, 0);
    Bytes alone = Rtp(2, 2, false, small);
    p.PacketData(alone.data(), int(alone.size()), 0);
    EXPECT_EQ(p.nWidth, 320);
    Bytes other = Rtp(3, 3, false, MakeSps(66, 80, 45));
    p.PacketData(other.data(), int(other.size()), 0);
    // The second lone SPS says 1280, but the width already known, 20 * 16 = 320, is kept.
    EXPECT_EQ(p.nWidth, 320);
}

// Found by fuzzing: a late fragment whose sequence number follows a frame start that a
// whole-frame unit has since replaced would have been delivered on its own, without a
// start code.
TEST(PacketDataVideo, LateFragmentOfAReplacedFrameIsNotAFrame)
{
    CPacketData p;
    std::vector<Bytes> in = {
        Rtp(100, 1, false, Fu(0x40, true, false, 1, Fill(30, 0))),
        Rtp(200, 2, true, Cat({{0x41}, Fill(10, 1)})),
        Rtp(101, 1, true, Fu(0x40, false, true, 1, Fill(30, 2))),
    };
    // 101 does follow 100, so the number alone would let it through. It must be judged against the
    // frame now in progress, and the unit in 200 has replaced the one it belongs to.
    const auto frames = FeedVideo(p, in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kSc, {0x41}, Fill(10, 1)}));
}

namespace {

// The second field of statm counts resident pages, so it is scaled by the page size: 4 KiB pages
// give 4 KiB each.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    std::ifstream in("/proc/self/statm");
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

// A session holds two assemblers, 20 MiB of zero-filled frame buffers; only the pages a
// frame reaches may take memory, not the whole of them from the start.
TEST(PacketDataBuffers, StartZeroAndTakeNoMemoryUntilUsed)
{
    const long before = ResidentKiB();
    auto audio = std::make_unique<CPacketData>();
    auto video = std::make_unique<CPacketData>();
    // Taken before the loop below reads the buffers, since touching their pages could raise the
    // figure. The attribute is for ThreadSanitizer builds, where the check that uses the value is
    // compiled out.
    [[maybe_unused]] const long grownKiB = ResidentKiB() - before;
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's calloc writes the zeros itself.
    EXPECT_LT(grownKiB, 6 * 1024) << "the buffers were written at construction";
#endif
    for (const CPacketData* p : {audio.get(), video.get()}) {
        // The first, middle and last byte stand for the whole buffer, so few pages are touched.
        for (size_t at : {size_t(0), size_t(CPacketData::kBufSize / 2), size_t(CPacketData::kBufSize - 1)}) {
            EXPECT_EQ(p->pVideoBuf[at], 0) << at;
            EXPECT_EQ(p->pAudioBuf[at], 0) << at;
        }
    }
}
