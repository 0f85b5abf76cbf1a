// The player behind Smart_*: pictures on a recording surface placed with black bars,
// sized from the decoded picture, recovery from corrupt units, surfaces that go away,
// a full queue, and no audio device.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "MediaStream.h"
#include "RecordingSurface.h"
#include "base/Log.h"
#include "player/Player.h"
#include "player/PlayerStats.h"
#include "player/SmartPlayer.h"
#include "player/VideoPlacement.h"
#include "player/VideoQueue.h"

using mediakit::Bytes;

namespace {

constexpr char kLogPath[] = "player_test.log";

std::string LogText()
{
    std::ifstream in(kLogPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PlayerEnv : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "player_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        std::remove(kLogPath);
        if (g_Logger)
            g_Logger->OpenLog(kLogPath);
        Smart_SysInit();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new PlayerEnv);

// Access units as the assembler hands them over.
std::vector<Bytes> Units(const mediakit::VideoOptions& opt)
{
    std::vector<Bytes> out;
    for (const auto& au : mediakit::EncodeVideo(opt).aus)
        out.push_back(mediakit::WithFourByteStartCodes(au.data));
    return out;
}

mediakit::VideoOptions Small(int w, int h, int frames, int gop = 10)
{
    mediakit::VideoOptions o;
    o.width = w;
    o.height = h;
    o.frames = frames;
    o.gop = gop;
    o.bZeroLatency = true; // one picture out per unit in: counts line up
    return o;
}

// A player for one test, released at the end.
struct Player {
    int h = Smart_Init();
    ~Player() { Smart_UnInit(h); }
    void Feed(const std::vector<Bytes>& units, int w = 0, int hgt = 0)
    {
        for (const Bytes& u : units)
            Smart_SetVideoData(h, u.data(), int(u.size()), w, hgt);
    }
    // One unit at a time, so the queue can never overflow.
    void FeedPaced(const std::vector<Bytes>& units)
    {
        for (const Bytes& u : units) {
            Smart_SetVideoData(h, u.data(), int(u.size()), 0, 0);
            Smart_WaitIdle(h, 20000);
        }
    }
    SmartPlayerStats Stats()
    {
        SmartPlayerStats s;
        Smart_GetStats(h, &s);
        return s;
    }
    bool Idle() { return Smart_WaitIdle(h, 20000) == 0; }
};

std::atomic<int64_t> s_nowMs{0};
int64_t FrozenClock() { return 0; }
int64_t TestClock() { return s_nowMs; }

bool IsBlack(QRgb c) { return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8; }

// The mean difference of a channel between a 320x240 picture and the decoded planes
// converted as BT.601 limited range, computed here independently of the converters.
double MeanError(const mediakit::Picture& ref, const QImage& img)
{
    if (img.size() != QSize(320, 240) || ref.width != 320 || ref.height != 240)
        return 1e9;
    const uint8_t* Y = ref.planes.data();
    const uint8_t* U = Y + 320 * 240;
    const uint8_t* V = U + 160 * 120;
    double sum = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const double c = 1.164 * (Y[y * 320 + x] - 16);
            const double d = U[(y / 2) * 160 + x / 2] - 128;
            const double e = V[(y / 2) * 160 + x / 2] - 128;
            const double r = std::clamp(c + 1.596 * e, 0.0, 255.0);
            const double g = std::clamp(c - 0.391 * d - 0.813 * e, 0.0, 255.0);
            const double b = std::clamp(c + 2.018 * d, 0.0, 255.0);
            const QRgb px = img.pixel(x, y);
            sum += std::abs(qRed(px) - r) + std::abs(qGreen(px) - g) + std::abs(qBlue(px) - b);
        }
    }
    return sum / (320 * 240 * 3);
}

} // namespace

TEST(FitPicture, KeepsTheAspectRatioInsideTheRectangle)
{
    struct Case {
        const char* name;
        QSize surface;
        RECT rect;
        QSize picture;
        int sarNum, sarDen;
        bool ok;
        QRect area, target;
    };
    const Case cases[] = {
        {"16:9 on a square surface: bars above and below", {400, 400}, {}, {320, 180}, 0, 1, true,
         {0, 0, 400, 400}, {0, 87, 400, 225}},
        {"4:3 in a wide area: bars left and right", {800, 300}, {}, {640, 480}, 1, 1, true, {0, 0, 800, 300},
         {200, 0, 400, 300}},
        {"a rectangle inside the surface", {1000, 1000}, {10, 20, 330, 260}, {1920, 1080}, 0, 0, true,
         {10, 20, 320, 240}, {10, 50, 320, 180}},
        {"same aspect: no bars", {640, 360}, {}, {1280, 720}, 1, 1, true, {0, 0, 640, 360}, {0, 0, 640, 360}},
        {"wide pixels (SAR 4:3) widen the picture", {640, 480}, {}, {480, 480}, 4, 3, true, {0, 0, 640, 480},
         {0, 0, 640, 480}},
        {"empty surface", {0, 0}, {}, {320, 240}, 1, 1, false, {}, {}},
        {"inverted rectangle", {640, 480}, {100, 100, 50, 200}, {320, 240}, 1, 1, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRect area, target;
        ASSERT_EQ(FitPicture(c.surface, c.rect, c.picture, c.sarNum, c.sarDen, &area, &target), c.ok);
        if (c.ok) {
            EXPECT_EQ(area, c.area);
            EXPECT_EQ(target, c.target);
        }
    }
}

TEST(Player, HandlesAreDistinctAndPositiveAndUnknownOnesAreRefused)
{
    const int a = Smart_Init();
    const int b = Smart_Init();
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(Smart_UnInit(a), 0);
    EXPECT_EQ(Smart_UnInit(a), -1);
    uint8_t x[4] = {0, 0, 0, 1};
    EXPECT_EQ(Smart_SetVideoData(a, x, 4, 0, 0), -1);
    EXPECT_EQ(Smart_SetShowRect(a, nullptr, RECT{}), -1);
    EXPECT_EQ(Smart_UnInit(b), 0);
}

// The size passed in is the assembler's (0, or whole macroblocks): the picture's own
// size decides, and an all-zero rectangle means the whole surface.
TEST(Player, PicturesFillTheSurfaceWithBlackBarsWhateverSizeTheCallerGives)
{
    RecordingSurface surface({400, 400});
    Player p;
    Smart_SetShowRect(p.h, &surface, RECT{});
    const auto units = Units(Small(320, 180, 8));
    p.FeedPaced(units);
    Smart_SetVideoData(p.h, units[0].data(), int(units[0].size()), 1920, 1088);
    ASSERT_TRUE(p.Idle());
    ASSERT_TRUE(p.Idle());

    const auto pictures = surface.Pictures();
    ASSERT_EQ(pictures.size(), units.size() + 1);
    for (const VideoPicture& pic : pictures) {
        EXPECT_EQ(pic.area, QRect(0, 0, 400, 400));
        EXPECT_EQ(pic.target, QRect(0, 87, 400, 225));
        EXPECT_EQ(pic.image.size(), QSize(400, 225));
        EXPECT_EQ(pic.image.format(), QImage::Format_RGB32);
    }
    const QImage shown = RecordingSurface::Compose({400, 400}, pictures.back());
    EXPECT_TRUE(IsBlack(shown.pixel(200, 10)));
    EXPECT_TRUE(IsBlack(shown.pixel(200, 390)));
    EXPECT_FALSE(IsBlack(shown.pixel(200, 200)));
}

TEST(Player, PictureAtItsOwnSizeHasTheDecodedColours)
{
    const mediakit::VideoOptions opt = Small(320, 240, 3);
    const auto units = Units(opt);
    const auto reference = mediakit::DecodeH264(units);
    ASSERT_EQ(reference.size(), units.size());

    RecordingSurface surface({320, 240});
    Player p;
    Smart_SetShowRect(p.h, &surface, RECT{});
    p.FeedPaced(units);
    const auto pictures = surface.Pictures();
    ASSERT_EQ(pictures.size(), reference.size());

    EXPECT_LT(MeanError(reference.back(), pictures.back().image), 3.0);
}

// Units are copied into reused buffers: a steady stream allocates only while its units
// grow, and a reused buffer never carries a byte of the unit before it.
TEST(Player, UnitBuffersAreReused)
{
    const mediakit::VideoOptions opt = Small(320, 240, 40, 40);
    const auto units = Units(opt);
    const auto reference = mediakit::DecodeH264(units);
    RecordingSurface surface({320, 240});
    Player p;
    Smart_SetShowRect(p.h, &surface, RECT{});
    p.FeedPaced(units);
    const SmartPlayerStats s = p.Stats();
    EXPECT_EQ(s.nVideoRejected, 0);
    EXPECT_EQ(s.nPicturesPresented, int64_t(units.size()));
    EXPECT_LE(s.nPacketAllocations, 4);
    // The key frame first, the smaller units after it in its buffer: still decoded exactly.
    const auto pictures = surface.Pictures();
    ASSERT_EQ(pictures.size(), reference.size());
    EXPECT_LT(MeanError(reference.back(), pictures.back().image), 3.0);
}

TEST(Player, CorruptAndTruncatedUnitsCostOnlyTheirFrames)
{
    const auto units = Units(Small(160, 120, 20, 5));
    RecordingSurface clean({160, 120});
    RecordingSurface hurt({160, 120});
    {
        Player p;
        Smart_SetShowRect(p.h, &clean, RECT{});
        p.FeedPaced(units);
        ASSERT_TRUE(p.Idle());
    }
    std::vector<Bytes> bad = units;
    bad[6].resize(bad[6].size() / 2);                     // truncated P picture
    for (size_t i = 20; i < bad[7].size(); i += 7)        // garbled P picture
        bad[7][i] ^= 0x5A;
    bad.insert(bad.begin() + 8, Bytes(3000, 0xFF));       // not H.264 at all
    bad.insert(bad.begin() + 9, Bytes{0, 0, 0, 1, 0x65}); // an IDR header and nothing else
    {
        Player p;
        Smart_SetShowRect(p.h, &hurt, RECT{});
        p.FeedPaced(bad);
        ASSERT_TRUE(p.Idle());
    }
    const auto good = clean.Pictures();
    const auto got = hurt.Pictures();
    ASSERT_EQ(good.size(), units.size());
    ASSERT_GE(got.size(), units.size() - 4);
    // From the next key frame (unit 10) on, every picture is exactly the clean one.
    for (size_t k = 1; k <= 10; ++k)
        EXPECT_TRUE(got[got.size() - k].image == good[good.size() - k].image) << "picture -" << k;
}

TEST(Player, NullWindowDetachesAtOnce)
{
    RecordingSurface surface({160, 120});
    Player p;
    // Every queued unit must be decoded: on a loaded machine a unit can wait past the age
    // bound, and the live-edge skip (tested on its own below) would drop it.
    Smart_SetClock(p.h, FrozenClock);
    Smart_SetShowRect(p.h, &surface, RECT{});
    const auto units = Units(Small(160, 120, 30));
    std::atomic<bool> bDone{false};
    std::thread feeder([&] {
        p.Feed(units);
        bDone = true;
    });
    while (surface.Count() < 3 && !bDone)
        std::this_thread::yield();
    Smart_SetShowRect(p.h, nullptr, RECT{});
    surface.Forbid();
    feeder.join();
    // More after the detach, whether or not the feeder was through before it: these are
    // decoded for no surface at all.
    p.FeedPaced(units);
    ASSERT_TRUE(p.Idle());
    EXPECT_EQ(surface.ForbiddenCalls(), 0);
    // Decoding went on without a surface (a fast feeder may overflow the queue).
    const SmartPlayerStats s = p.Stats();
    EXPECT_EQ(s.nPicturesDecoded, s.nVideoQueued);
    EXPECT_GT(s.nPicturesDecoded, s.nPicturesPresented);
}

TEST(Player, SwitchingSurfacesNeverCallsTheOldOneAgain)
{
    RecordingSurface first({160, 120});
    RecordingSurface second({320, 240});
    Player p;
    Smart_SetShowRect(p.h, &first, RECT{});
    const auto units = Units(Small(160, 120, 30));
    for (size_t i = 0; i < units.size(); ++i) {
        Smart_SetVideoData(p.h, units[i].data(), int(units[i].size()), 0, 0);
        if (i == 10) {
            Smart_SetShowRect(p.h, &second, RECT{0, 0, 160, 120});
            first.Forbid();
        }
    }
    ASSERT_TRUE(p.Idle());
    EXPECT_EQ(first.ForbiddenCalls(), 0);
    ASSERT_GT(second.Count(), 0u);
    EXPECT_EQ(second.Pictures().back().area, QRect(0, 0, 160, 120));
}

TEST(Player, SurfaceDestroyedWhilePicturesFlow)
{
    auto surface = std::make_unique<RecordingSurface>(QSize(160, 120));
    Player p;
    Smart_SetClock(p.h, FrozenClock); // no live-edge skip: every queued unit is decoded
    Smart_SetShowRect(p.h, surface.get(), RECT{});
    const auto units = Units(Small(160, 120, 40));
    std::atomic<bool> bDone{false};
    std::thread feeder([&] {
        p.Feed(units);
        bDone = true;
    });
    while (surface->Count() < 3 && !bDone)
        std::this_thread::yield();
    surface.reset(); // an AddressSanitizer build catches any later call
    const int64_t presented = p.Stats().nPicturesPresented;
    feeder.join();
    p.FeedPaced(units); // decoded with the surface gone, whatever the feeder's pace was
    ASSERT_TRUE(p.Idle());
    const SmartPlayerStats s = p.Stats();
    EXPECT_EQ(s.nPicturesPresented, presented);
    EXPECT_EQ(s.nPicturesDecoded, s.nVideoQueued);
    EXPECT_GT(s.nPicturesDecoded, presented);
}

// An ADTS frame as the assembler writes it (24 kHz, stereo, LC).
Bytes Adts(const Bytes& raw)
{
    const int L = int(raw.size()) + 7;
    Bytes adts(static_cast<size_t>(L));
    const uint8_t header[7] = {0xFF, 0xF1, 0x58, uint8_t(0x80 + ((L >> 11) & 3)), uint8_t(L >> 3),
                               uint8_t(((L & 7) << 5) + 1), uint8_t(0x8C + ((L / 1024) & 3))};
    std::copy(header, header + 7, adts.begin());
    std::copy(raw.begin(), raw.end(), adts.begin() + 7);
    return adts;
}

// A receive burst must never wait for the decoder: beyond the queue's bound units are
// dropped, and then everything up to the next key frame, so the decoder never sees a
// picture whose references are missing.
TEST(Player, FullQueueDropsUpToTheNextKeyFrame)
{
    const auto units = Units(Small(160, 120, 60, 10));
    RecordingSurface reference({160, 120});
    {
        Player p;
        Smart_SetShowRect(p.h, &reference, RECT{});
        p.FeedPaced(units);
        ASSERT_TRUE(p.Idle());
    }

    RecordingSurface surface({160, 120});
    Player p;
    Smart_SetClock(p.h, FrozenClock); // however long the hold lasts, nothing is too old
    Smart_SetShowRect(p.h, &surface, RECT{});
    surface.Hold();
    p.Feed({units[0]});
    ASSERT_TRUE(surface.WaitHeld());
    const size_t before = LogText().size();
    p.Feed(std::vector<Bytes>(units.begin() + 1, units.begin() + 46));
    surface.Release();
    ASSERT_TRUE(p.Idle());
    p.Feed(std::vector<Bytes>(units.begin() + 46, units.end()));
    ASSERT_TRUE(p.Idle());

    constexpr size_t kQueued = 1 + CVideoQueue::kMaxUnits;
    const SmartPlayerStats s = p.Stats();
    EXPECT_EQ(s.nVideoDropped, int64_t(50 - kQueued));
    const auto got = surface.Pictures();
    const auto want = reference.Pictures();
    ASSERT_EQ(want.size(), units.size());
    ASSERT_EQ(got.size(), kQueued + 10);
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t src = i < kQueued ? i : 50 + (i - kQueued);
        EXPECT_TRUE(got[i].image == want[src].image) << "picture " << i;
    }
    const std::string log = LogText().substr(before);
    EXPECT_NE(log.find("Video queue full"), std::string::npos);
}

TEST(Player, WithoutAnAudioDeviceOneWarningAndTheVideoGoesOn)
{
    RecordingSurface surface({160, 120});
    Player p;
    Smart_SetShowRect(p.h, &surface, RECT{});
    const auto units = Units(Small(160, 120, 10));
    mediakit::AudioOptions ao;
    const auto audio = mediakit::EncodeAudio(ao);
    const size_t before = LogText().size();
    for (size_t i = 0; i < units.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            const Bytes adts = Adts(audio.aus[2 * i + size_t(k)].data);
            Smart_SetAudioData(p.h, adts.data(), int(adts.size()), 48000);
        }
        Smart_SetVideoData(p.h, units[i].data(), int(units[i].size()), 0, 0);
    }
    ASSERT_TRUE(p.Idle());
    const SmartPlayerStats s = p.Stats();
    EXPECT_EQ(s.nAudioState, -1);
    EXPECT_EQ(s.nPicturesPresented, int64_t(units.size()));
    const std::string log = LogText().substr(before);
    size_t n = 0;
    for (size_t pos = 0; (pos = log.find("No audio output", pos)) != std::string::npos; ++pos)
        ++n;
    EXPECT_EQ(n, 1u) << log;
    EXPECT_NE(log.find("-WARN-"), std::string::npos);
}

// Decoding that falls behind catches up with the live edge: units that waited longer
// than the age bound go, up to the next key frame, instead of being shown late.
TEST(Player, VideoBehindTheLiveEdgeSkipsToTheNextKeyFrame)
{
    const auto units = Units(Small(160, 120, 30, 10)); // key frames at 0, 10, 20
    RecordingSurface reference({160, 120});
    {
        Player p;
        Smart_SetShowRect(p.h, &reference, RECT{});
        p.FeedPaced(units);
    }
    const auto want = reference.Pictures();
    ASSERT_EQ(want.size(), units.size());

    s_nowMs = 1000;
    RecordingSurface surface({160, 120});
    Player p;
    Smart_SetClock(p.h, TestClock);
    Smart_SetShowRect(p.h, &surface, RECT{});
    surface.Hold();
    p.Feed({units[0]});
    ASSERT_TRUE(surface.WaitHeld()); // the decoder is busy with picture 0
    const size_t before = LogText().size();
    p.Feed(std::vector<Bytes>(units.begin() + 1, units.begin() + 15));
    s_nowMs += CVideoQueue::kMaxAgeMs + 1; // units 1..14 have waited too long
    surface.Release();
    ASSERT_TRUE(p.Idle());
    // A fresh unit after the drop decodes at once: the decoder restarted at picture 10.
    p.Feed({units[15]});
    ASSERT_TRUE(p.Idle());

    const auto got = surface.Pictures();
    ASSERT_EQ(got.size(), size_t(1 + 5 + 1)); // 0, then 10..14, then 15
    EXPECT_TRUE(got[0].image == want[0].image);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_TRUE(got[i].image == want[9 + i].image) << "picture " << i;
    EXPECT_EQ(p.Stats().nVideoDropped, 9);
    EXPECT_NE(LogText().substr(before).find("dropping 9 units to the next key frame"), std::string::npos);
}

// Sound never waits behind pictures: with the video decoder stuck on a picture, the
// audio frames are decoded all the same.
TEST(Player, AudioIsDecodedWhileTheVideoIsHeldUp)
{
    RecordingSurface surface({160, 120});
    Player p;
    Smart_SetShowRect(p.h, &surface, RECT{});
    const auto units = Units(Small(160, 120, 3));
    const auto audio = mediakit::EncodeAudio(mediakit::AudioOptions{});
    surface.Hold();
    p.Feed({units[0]});
    ASSERT_TRUE(surface.WaitHeld());
    p.Feed({units[1], units[2]});
    for (int k = 0; k < 10; ++k) {
        const Bytes adts = Adts(audio.aus[size_t(k)].data);
        Smart_SetAudioData(p.h, adts.data(), int(adts.size()), 48000);
    }
    // The AAC decoder holds back its first frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.Stats().nAudioFramesDecoded < 9 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(p.Stats().nAudioFramesDecoded, 9);
    EXPECT_EQ(p.Stats().nPicturesPresented, 0);
    surface.Release();
    ASSERT_TRUE(p.Idle());
    EXPECT_EQ(p.Stats().nPicturesPresented, 3);
}

// Behind with no key frame waiting: decoding goes on (dropping would only freeze the
// picture), and the next key frame that comes while still behind is jumped to.
TEST(VideoQueue, BehindWithoutAKeyFrameJumpsToTheNextOne)
{
    CVideoQueue q;
    const auto unit = [] { return MakePacket(reinterpret_cast<const uint8_t*>("\0\0\1\x41"), 4); };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(q.Push(unit(), false, i * 10));
    const int64_t late = CVideoQueue::kMaxAgeMs + 50;
    EXPECT_NE(q.Pop(late), nullptr);
    EXPECT_EQ(q.Dropped(), 0);
    EXPECT_TRUE(q.Push(unit(), true, late));
    EXPECT_TRUE(q.Push(unit(), false, late + 10));
    EXPECT_NE(q.Pop(late + 10), nullptr); // the key frame: the two still waiting before it are gone
    EXPECT_EQ(q.Dropped(), 2);
    EXPECT_EQ(q.Size(), 1);
    // In time again: nothing more is dropped.
    EXPECT_NE(q.Pop(late + 20), nullptr);
    EXPECT_EQ(q.Dropped(), 2);
}

// A point the decoder can start from: an IDR slice or an SPS, judged at the first slice.
TEST(VideoQueue, KeyFramesAreTheUnitsWithAnIdrSliceOrAnSps)
{
    const struct {
        const char* name;
        std::string unit;
        bool bKey;
    } cases[] = {
        {"IDR", std::string("\0\0\0\1\x65\x88\x84", 7), true},
        {"SPS, PPS, IDR", std::string("\0\0\0\1\x67\x42\0\0\0\1\x68\xce\0\0\0\1\x65\x88", 18), true},
        {"SPS alone", std::string("\0\0\1\x67\x42", 5), true},
        {"P slice", std::string("\0\0\0\1\x41\x9a", 6), false},
        {"SEI, then a P slice", std::string("\0\0\0\1\x06\x05\0\0\0\1\x41\x9a", 12), false},
        {"P slice whose data holds 00 00 01 65", std::string("\0\0\0\1\x41\0\0\1\x65", 9), false},
        {"nothing", std::string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVideoQueue::IsKeyFrame(reinterpret_cast<const uint8_t*>(c.unit.data()), int(c.unit.size())), c.bKey)
            << c.name;
}
